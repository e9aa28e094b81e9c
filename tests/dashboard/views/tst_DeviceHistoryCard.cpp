/*
 * Checks the card that shows seven days of observed device energy as a table and a chart. card()
 * builds it from a fixed week of device days and pins its clock to 28 October 2026, so that
 * labels, gaps and coverage can be compared exactly. The week holds a day without data and a
 * Sunday of 25 hours, and the tests follow these into the table rows and the chart series. Others
 * hand in new data or move the clock past midnight and check what is redrawn.
 */
#include "core/Dates.h"
#include "dashboard/views/DashboardDeviceHistory.h"
#include "platform/ChartSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Icons.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QTest>

namespace {

// Wednesday 28 October 2026, noon in Brussels: the week holds the long
// Sunday of the clock change.
QDateTime noon()
{
    // The zone is given explicitly, so the result does not depend on the zone of the machine.
    return QDateTime(QDate(2026, 10, 28), QTime(12, 0), Dates::timeZone());
}

// The day goes in without padding, so it needs two digits: 22 gives 2026-10-22, but 5 would give
// 2026-10-5.
DeviceDay record(const QString& device, int day, double kWh, double seconds)
{
    return DeviceDay{device, QStringLiteral("2026-10-%1").arg(day), kWh, seconds};
}

// One id appears twice, and the tests expect "Trockner" for it, so a lookup by id must take the
// first match.
const QList<DeviceProfile> profiles{DeviceProfile("Tapo:2", "Waschmaschine"),
                                    DeviceProfile("Tapo:1", "Trockner"),
                                    DeviceProfile("Tapo:1", "Zweitname")};

// Data on the 22nd and 23rd, none on the 24th, data from the 25th to today.
QList<DeviceDay> week()
{
    // The last number is the measured time in seconds: 86400 covers a normal day, 90000 the 25
    // hours of the 25th. The 24th has no record at all, which differs from a record of 0 kWh.
    return {record("Tapo:1", 22, 0.8, 86400), record("Tapo:2", 22, 0.2, 43200),
            record("Tapo:1", 23, 1.0, 86400), record("Tapo:1", 25, 1.25, 90000),
            record("Tapo:1", 26, 0.5, 3600),  record("Tapo:1", 27, 0.5, 3600),
            record("Tapo:1", 28, 1.2, 43200), record("Tapo:2", 28, 0.3, 21600)};
}

std::unique_ptr<DashboardDeviceHistory> card(const QSet<QString>& selected,
                                             const QList<DeviceDay>& days = week())
{
    auto result = std::make_unique<DashboardDeviceHistory>(days, profiles, selected);
    // With the real clock the seven days would end at the actual date and miss the October
    // records.
    result->setClock([] { return noon(); });
    return result;
}

QStringList lines(const QChartView* view)
{
    QStringList result;
    for (QAbstractSeries* series : view->chart()->series()) {
        // A spline series is a QLineSeries by inheritance too, so the type is checked beside the
        // cast. Each line gives one string of x positions, and a broken line therefore shows as
        // several entries.
        if (auto* line = qobject_cast<QLineSeries*>(series);
            line && series->type() == QAbstractSeries::SeriesTypeLine) {
            QStringList xs;
            for (const QPointF& point : line->points())
                xs << QString::number(point.x());
            result << xs.join(",");
        }
    }
    return result;
}

} // namespace

class DeviceHistoryCardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }
    // Runs before each test, so no test starts from files that another one left in its home.
    void init() { TestSupport::useFreshHome(); }

    void withoutSelectionOnlyTheHint()
    {
        auto shown = card({});
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QCOMPARE(visibleTexts(shown.get()),
                 (QStringList{"Beobachtete Geräteenergie · letzte 7 Tage",
                              "Geräte: ", "Keine Geräte für die Auswertung ausgewählt."}));
        QVERIFY(!shown->tools()->isVisible());
    }

    void deviceLineNamesSortedIds()
    {
        // A QSet has no order of its own, so sorting by id keeps the line stable. An id without a
        // profile is shown as it is.
        QCOMPARE(DashboardDeviceHistory::deviceLine(profiles, {"Tapo:2", "Tapo:1", "Matter:9"}),
                 "Geräte: Matter:9, Trockner, Waschmaschine");
    }

    void tableTellsEnergyDevicesAndCoverage()
    {
        // The third id has neither record nor profile, yet it counts in the denominators of the
        // device count and the coverage.
        auto shown = card({"Tapo:1", "Tapo:2", "Tapo:3"});
        QCOMPARE(shown->tableRow(0), (QStringList{"Datum", "kWh erfasst", "Geräte", "Abdeckung"}));
        const QString nbsp(QChar(0x00A0));
        // 0.8 kWh over 86 400 s plus 0.2 kWh over 43 200 s of three devices' 259 200 s.
        QCOMPARE(shown->tableRow(1), (QStringList{"22. Okt.", "1,000", "2/3", "50,0" + nbsp + "%"}));
        // Row 0 is the heading, so row n is day 21 + n. Without records energy and coverage are
        // dashes, while the device count still reads 0/3.
        QCOMPARE(shown->tableRow(3), (QStringList{"24. Okt.", "—", "0/3", "—"}));
        // The long Sunday has 25 hours.
        QCOMPARE(shown->tableRow(4), (QStringList{"25. Okt.", "1,250", "1/3", "33,3" + nbsp + "%"}));
        // Today counts up to noon: 64 800 of 129 600 s.
        QCOMPARE(shown->tableRow(7), (QStringList{"28. Okt.", "1,500", "2/3", "50,0" + nbsp + "%"}));
        QVERIFY(showsText(shown.get(), "— bedeutet keine Messdaten, nicht Null."));
        QCOMPARE(shown->tools()->title(), "Beobachtete Geräteenergie");
        QCOMPARE(shown->tools()->subtitle(),
                 "Letzte 7 Tage · Summe der ausgewählten Geräte · Messlücken bleiben offen");
    }

    void lineStopsAtADayWithoutData()
    {
        ChartSettings::setPresentation("Linie");
        auto shown = card({"Tapo:1", "Tapo:2"});
        // A point's x is the place of its day in the week: 0 and 1 are the 22nd and 23rd, 3 to 6
        // the 25th to the 28th. Place 2 has no point, and two separate lines keep the gap open.
        QCOMPARE(lines(shown->view()), (QStringList{"0,1", "3,4,5,6"}));
        auto* axis = qobject_cast<QCategoryAxis*>(shown->view()->chart()->axes(Qt::Horizontal).value(0));
        QCOMPARE(axis->categoriesLabels(), (QStringList{"22. Okt.", "23. Okt.", "24. Okt.", "25. Okt.",
                                                        "26. Okt.", "27. Okt.", "28. Okt."}));
        QVERIFY(shown->view()->accessibleDescription().contains("1 fehlende Werte"));

        // The card already exists here, so it has to follow a setting changed after it was built.
        ChartSettings::setPresentation("Balken");
        ChartSettings::setBarWidth(0.4);
        QVERIFY(lines(shown->view()).isEmpty());
        QBarSeries* bars = nullptr;
        for (QAbstractSeries* series : shown->view()->chart()->series())
            bars = bars ? bars : qobject_cast<QBarSeries*>(series);
        QVERIFY(bars);
        QCOMPARE(bars->barWidth(), 0.4);
        // The set keeps seven places even though the 24th has no value; with six, later bars would
        // slip to the wrong day.
        QCOMPARE(bars->barSets().at(0)->count(), 7);
    }

    // The page hands the same data again on every redraw: that keeps the
    // table; another day of data redraws it.
    void equalDataKeepsTheTableAndNewDataRedrawsIt()
    {
        const QSet<QString> selected{"Tapo:1", "Tapo:2"};
        auto shown = card(selected);
        // A QPointer turns null when its label is deleted, so checking it again after setData
        // shows that the table was not rebuilt.
        QPointer<QLabel> cell = shown->findChild<QWidget*>("deviceHistoryTable")->findChild<QLabel*>();
        QVERIFY(cell);
        shown->setData(week(), profiles, selected);
        QVERIFY(cell);
        QCOMPARE(shown->tableRow(3), (QStringList{"24. Okt.", "—", "0/2", "—"}));
        QVERIFY(shown->view()->accessibleDescription().contains("1 fehlende Werte"));

        QList<DeviceDay> more = week();
        more.append(record("Tapo:2", 24, 0.4, 3600));
        shown->setData(more, profiles, selected);
        QCOMPARE(shown->tableRow(3).mid(0, 3), (QStringList{"24. Okt.", "0,400", "1/2"}));
        // The leading blank keeps a count such as 10 from matching.
        QVERIFY(shown->view()->accessibleDescription().contains(" 0 fehlende Werte"));
    }

    void rowsMoveOnAtMidnight()
    {
        // Declared before the card, because the card's clock reads it by reference and the card
        // must be destroyed first. 200 ms before midnight keeps the wait short.
        QDateTime now(QDate(2026, 10, 28), QTime(23, 59, 59, 800), Dates::timeZone());
        DashboardDeviceHistory shown(week(), profiles, {"Tapo:1"});
        shown.setClock([&now] { return now; });
        QCOMPARE(Dates::key(shown.shownDays().last().date), "2026-10-28");
        // The clock is moved by hand; the card must then notice the new day itself while the event
        // loop runs, as nothing calls setData.
        now = QDateTime(QDate(2026, 10, 29), QTime(0, 0, 1), Dates::timeZone());
        QTRY_COMPARE_WITH_TIMEOUT(Dates::key(shown.shownDays().last().date), QString("2026-10-29"), 4000);
        QCOMPARE(shown.tableRow(7).value(0), "29. Okt.");
    }
};

ENLUMO_TEST(DeviceHistoryCardTest)
#include "tst_DeviceHistoryCard.moc"
