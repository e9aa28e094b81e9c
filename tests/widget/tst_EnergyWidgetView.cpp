/*
 * Feeds hand-made entries to the energy widget's view and compares the text of its labels, found
 * by object name, with the expected German rows. A table varies the snapshot, the entry's date and
 * the widget size; further tests cover the entry without a snapshot and show real windows to check
 * that the rows fit and to save pictures. All variants start from base(), which is fresh at m_at,
 * and change only what the case is about.
 */
#include "SnapshotFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "widget/views/EnergyWidgetView.h"
#include "widget/views/WidgetWindow.h"

#include <QLabel>
#include <QTest>

// Lets addColumn and QFETCH carry the optional snapshot as a column of the test table.
Q_DECLARE_METATYPE(std::optional<PowerSnapshot>)

namespace {

// Every row's text by its name; "" for a row that is not shown.
QString row(const QWidget* view, const char* name)
{
    // findChild searches all descendants and gives null when no label has the name, so an absent
    // row and an empty label both read as an empty string.
    const auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

// The glance judges freshness at the entry's date and shows every missing
// value in a form of its own.
class EnergyWidgetViewTest : public QObject
{
    Q_OBJECT

    const QDateTime m_at = SnapshotFiles::at("2025-03-14T12:00:00Z");

    // Generated at 11:59:30 UTC with PV measured at 11:50:00. Both ages still count as fresh at
    // m_at, and the state row shows 12:59 in Brussels because the seconds are cut off, not
    // rounded.
    PowerSnapshot base() const
    {
        PowerSnapshot snapshot = SnapshotFiles::full(m_at.addSecs(-30));
        snapshot.pvMeasured = m_at.addSecs(-600);
        return snapshot;
    }

private slots:
    // With an American default locale, the expected 1.234,6 depends on the view choosing German
    // formatting by itself.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void rows_data()
    {
        QTest::addColumn<std::optional<PowerSnapshot>>("snapshot");
        // Seconds between m_at and the entry's date; the snapshot itself does not move.
        QTest::addColumn<int>("later");
        QTest::addColumn<bool>("medium");
        // The order must match the list built in rows(), since the two are compared position by
        // position.
        QTest::addColumn<QStringList>("texts"); // power, yield, day, buffer, last reading, state

        // 12:00 UTC is 13:00 in Brussels (07:00 in the suite's machine zone).
        QTest::newRow("fresh") << std::optional(base()) << 0 << false << QStringList{"2.500 W",
                                                                                     "Ertrag: 12,3 kWh *",
                                                                                     "Tag: 14.03.2025",
                                                                                     "Puffer: 1.234,6 kWh",
                                                                                     "",
                                                                                     "Stand 12:59"};
        // The snapshot is 30 + 180 = 210 s old at this entry, which is too old. Only the power is
        // withdrawn and the state text changes; yield, day and buffer stay.
        QTest::newRow("second entry") << std::optional(base()) << 180 << false
                                      << QStringList{"PV —",
                                                     "Ertrag: 12,3 kWh *",
                                                     "Tag: 14.03.2025",
                                                     "Puffer: 1.234,6 kWh",
                                                     "",
                                                     "Veraltet / unvollständig · 12:59"};
        // The snapshot is generated at the very date of the entry, so its own age is 0 and the PV
        // reading's 1860 s alone make the power stale.
        PowerSnapshot oldPv = base();
        oldPv.generated = m_at;
        oldPv.pvMeasured = m_at.addSecs(-31 * 60);
        QTest::newRow("PV 31 min old") << std::optional(oldPv) << 0 << false
                                       << QStringList{"PV —",
                                                      "Ertrag: 12,3 kWh *",
                                                      "Tag: 14.03.2025",
                                                      "Puffer: 1.234,6 kWh",
                                                      "",
                                                      "Veraltet / unvollständig · 13:00"};
        // Missing values do not make a snapshot stale: the state stays "Stand 12:59", and an
        // absent power reads "—" where a stale one reads "PV —". A day that cannot be parsed is
        // shown as it is stored.
        PowerSnapshot bare = base();
        bare.pvWatts.reset();
        bare.todayKWh.reset();
        bare.bufferKWh.reset();
        bare.meterDay.reset();
        bare.day = QStringLiteral("kaputt");
        QTest::newRow("values missing, medium")
            << std::optional(bare) << 0 << true
            << QStringList{
                   "—",          "Ertrag: — *", "Tag: kaputt", "Puffer: —", "Letzte Ablesung: unbekannt",
                   "Stand 12:59"};
        // A complete day loses the asterisk behind the yield. The medium size also fills the last
        // reading, which is empty in the small rows.
        PowerSnapshot complete = base();
        complete.todayComplete = true;
        QTest::newRow("complete, medium")
            << std::optional(complete) << 0 << true << QStringList{"2.500 W",
                                                                   "Ertrag: 12,3 kWh",
                                                                   "Tag: 14.03.2025",
                                                                   "Puffer: 1.234,6 kWh",
                                                                   "Letzte Ablesung: 10.03.2025",
                                                                   "Stand 12:59"};
        // Without a measurement time the age of the PV value is unknown, so it is treated as stale
        // although the snapshot is only 30 s old.
        PowerSnapshot noMeasurement = base();
        noMeasurement.pvMeasured.reset();
        QTest::newRow("no measurement time") << std::optional(noMeasurement) << 0 << false
                                             << QStringList{"PV —",
                                                            "Ertrag: 12,3 kWh *",
                                                            "Tag: 14.03.2025",
                                                            "Puffer: 1.234,6 kWh",
                                                            "",
                                                            "Veraltet / unvollständig · 12:59"};
    }

    void rows()
    {
        QFETCH(std::optional<PowerSnapshot>, snapshot);
        QFETCH(int, later);
        QFETCH(bool, medium);
        QFETCH(QStringList, texts);
        EnergyWidgetView view(medium ? WidgetFamily::medium : WidgetFamily::small, nullptr);
        view.setEntry(EnergyEntry{m_at.addSecs(later), snapshot});
        const QStringList shown{row(&view, "power"),  row(&view, "yield"),       row(&view, "day"),
                                row(&view, "buffer"), row(&view, "lastReading"), row(&view, "state")};
        QCOMPARE(shown, texts);
        // The hint and the rows exclude each other: with a snapshot set, the hint has no text.
        QVERIFY(row(&view, "emptyText").isEmpty());
    }

    void withoutASnapshotOnlyTheHint()
    {
        EnergyWidgetView view(WidgetFamily::medium, nullptr);
        // The reverse case: no snapshot leaves the title and the hint, and the value rows have no
        // text.
        view.setEntry(EnergyEntry{m_at, std::nullopt});
        QCOMPARE(row(&view, "brandTitle"), QStringLiteral("Enlumo"));
        QCOMPARE(row(&view, "emptyText"), QStringLiteral("Enlumo öffnen, um Messwerte bereitzustellen."));
        QVERIFY(row(&view, "power").isEmpty());
        QVERIFY(row(&view, "state").isEmpty());
    }

    void rendersEveryForm()
    {
        const QList<std::pair<QString, EnergyEntry>> forms{
            {QStringLiteral("fresh"), EnergyEntry{m_at, base()}},
            {QStringLiteral("stale"), EnergyEntry{m_at.addSecs(180), base()}},
            {QStringLiteral("empty"), EnergyEntry{m_at, std::nullopt}},
        };
        for (WidgetFamily family : {WidgetFamily::small, WidgetFamily::medium}) {
            for (const auto& [name, entry] : forms) {
                WidgetWindow window(Placement{QStringLiteral("EnlumoEnergy"), family, QPoint(0, 0)});
                window.view()->setEntry(entry);
                window.show();
                // The window has to be on screen before its size is compared and its picture
                // taken.
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QCOMPARE(window.size(), WidgetCatalogue::size(family));
                // Every row fits the fixed size.
                QVERIFY(window.view()->sizeHint().height() <= window.height() - 24);
                // Family and form both go into the file name, so the two sizes times three forms
                // do not overwrite one another.
                SnapshotFiles::savePng(
                    &window,
                    QStringLiteral("widget-energy-%1-%2.png").arg(WidgetCatalogue::name(family), name));
            }
        }
    }
};

ENLUMO_TEST(EnergyWidgetViewTest)
#include "tst_EnergyWidgetView.moc"
