/*
 * Drives the statistics box through its child widgets, found by object name, so renaming one in
 * the view breaks these tests. Records come from a fixture file or from a fetch at the peer, and
 * the box shows the one that fits the store's device id and the chosen year and month. The current
 * time is passed in as a function, which makes the starting year predictable. The box is not shown
 * on screen, hence the checks with isVisibleTo.
 */
#include "TuyaViewFixture.h"
#include "platform/ChartSettings.h"
#include "sources/tuya/views/TuyaHistoryView.h"
#include "support/FileSizeLimit.h"
#include "support/TestRegistry.h"

#include <QBarSeries>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

using namespace TuyaViewFixture;
using TestSupport::wait;

// 00:30 on 1 January 2027 in Brussels, still 2026 in UTC.
const QDateTime newYear(QDate(2026, 12, 31), QTime(23, 30), Qt::UTC);
// The half second tells the two exports apart: the CSV cuts it off, the JSON keeps it.
const QDateTime fetched(QDate(2026, 3, 31), QTime(18, 5, 9, 500), Qt::UTC);

TuyaStatistics record(const QString& device, const QString& period, const QString& kind,
                      QMap<QString, double> values = {})
{
    return TuyaStatistics{device, period, kind, std::move(values), fetched};
}

// Index 0 of the month box stands for the whole year and 1 to 12 for a month: 2026 with 3 selects
// the period 202603 and the kind days.
void choose(TuyaHistoryView& box, int year, int month)
{
    box.findChild<QSpinBox*>(QStringLiteral("tuyaHistoryYear"))->setValue(year);
    box.findChild<QComboBox*>(QStringLiteral("tuyaHistoryMonth"))->setCurrentIndex(month);
}

} // namespace

// The statistics box over a store with a fixture statistics file.
class TuyaHistoryViewTest : public QObject
{
    Q_OBJECT

private slots:
    void selectsTheFirstRecordOfTheChoice()
    {
        // A record has to match in device, period and kind. The file starts with two near misses,
        // one with the wrong kind and one of another device. year and second both match, and the
        // earlier one in the file wins.
        const TuyaStatistics year = record("bf12ab", "2026", "months", {{"202601", 12.25}, {"202602", 1.5}});
        const TuyaStatistics march = record("bf12ab", "202603", "days", {{"20260301", 0.5}});
        const TuyaStatistics second = record("bf12ab", "2026", "months", {{"202601", 99}});
        Fixture f({},
                  {record("bf12ab", "2026", "days"), record("other", "2026", "months"), year, march, second});
        f.store->setDeviceID(QStringLiteral("bf12ab"));
        TuyaHistoryView box(*f.store, nullptr, [] { return newYear; });
        QCOMPARE(box.year(), 2027); // the Brussels year
        QVERIFY(!box.snapshot());
        QVERIFY(box.findChild<QLabel*>(QStringLiteral("tuyaHistoryNone"))->isVisibleTo(&box));
        // The button does not exist without a record, it is not merely hidden or disabled. It
        // appears once a choice has one.
        QVERIFY(!box.findChild<QPushButton*>(QStringLiteral("tuyaHistoryExport")));

        choose(box, 2026, 0);
        QCOMPARE(box.snapshot(), year);
        QVERIFY(box.findChild<QPushButton*>(QStringLiteral("tuyaHistoryExport")));
        // One value label for each entry of the record, here January and February.
        QCOMPARE(box.findChildren<QLabel*>(QStringLiteral("tuyaHistoryValue")).size(), 2);
        choose(box, 2026, 3);
        QCOMPARE(box.snapshot(), march);
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("tuyaHistorySubtitle"))->text(),
                 QStringLiteral("bf12ab · 202603 · kWh laut Tuya"));
        f.store->setDeviceID(QStringLiteral("other"));
        QVERIFY(!box.snapshot());

        QSpinBox* stepper = box.findChild<QSpinBox*>(QStringLiteral("tuyaHistoryYear"));
        // Years outside 2000 to 2100 are moved to the nearest limit, not refused.
        stepper->setValue(1999);
        QCOMPARE(stepper->value(), 2000);
        stepper->setValue(2101);
        QCOMPARE(stepper->value(), 2100);
        QCOMPARE(stepper->text(), QStringLiteral("Jahr: 2100"));
    }

    void fetchAsksTheStoreForTheChoice()
    {
        Fixture f;
        f.cloud.addSocket(
            FakeTuya::Socket{QStringLiteral("bf12ab"), QStringLiteral("Atelier"), true, 100, 2300, 100});
        TuyaHistoryView box(*f.store, nullptr, [] { return newYear; });
        QPushButton* fetch = box.findChild<QPushButton*>(QStringLiteral("tuyaHistoryFetch"));
        f.store->setDeviceID(QStringLiteral("bf12ab"));
        // Fetching needs both an account and a device id. The steps add the account, then take the
        // id away, and the button has to follow each change of the store at once.
        QVERIFY(!fetch->isEnabled()); // no account
        f.typeAccount();
        QVERIFY(fetch->isEnabled());
        f.store->setDeviceID(QString());
        QVERIFY(!fetch->isEnabled());
        f.store->setDeviceID(QStringLiteral("bf12ab"));

        choose(box, 2024, 0);
        fetch->click();
        // The click returns before the answer is there. The button is disabled meanwhile, so a
        // second fetch cannot be started.
        QVERIFY(!fetch->isEnabled()); // busy
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
        // Month 0 asks for the whole year, January to December, and the query names are in
        // alphabetical order.
        QCOMPARE(f.cloud.targets().last(),
                 QStringLiteral("/v1.0/devices/bf12ab/statistics/months?code=add_ele&"
                                "end_month=202412&start_month=202401"));
        QVERIFY(box.snapshot());
        QCOMPARE(box.snapshot()->values.value("202401"), 12.5);

        choose(box, 2024, 2);
        fetch->click();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->busy(), 30000);
        // The end is the real last day of the month: February 2024 ends on the 29th.
        QVERIFY(f.cloud.targets().last().contains(QStringLiteral("end_day=20240229&start_day=20240201")));
        QCOMPARE(box.snapshot()->kind, QStringLiteral("days"));
    }

    void chartFollowsThePresentation()
    {
        Fixture f({}, {record("bf12ab", "2026", "months", {{"202601", 12.25}, {"202602", 1.5}})});
        f.store->setDeviceID(QStringLiteral("bf12ab"));
        // A presentation the chart does not know falls back to the line.
        ChartSettings::setPresentation(QStringLiteral("Irgendwas"));
        TuyaHistoryView box(*f.store, nullptr, [] { return fetched; });
        box.resize(700, 900);
        QChart* chart = box.chartView()->chart();
        QCOMPARE(chart->series().size(), 1);
        QVERIFY(qobject_cast<QLineSeries*>(chart->series().first()));
        // The open box follows the settings without being rebuilt. The old series must go when the
        // new one comes, so there is still exactly one. The chart object stays the same, which
        // keeps the pointer above valid.
        ChartSettings::setPresentation(QStringLiteral("Balken"));
        ChartSettings::setBarWidth(0.5);
        QCOMPARE(chart->series().size(), 1);
        auto* bars = qobject_cast<QBarSeries*>(chart->series().first());
        QVERIFY(bars);
        QCOMPARE(bars->barWidth(), 0.5);
        saveScreenshot(&box, QStringLiteral("tuya-history.png"));
        // The settings are shared, so they are put back for other tests; the box returns to the
        // line as well.
        ChartSettings::reset();
        QVERIFY(qobject_cast<QLineSeries*>(box.chartView()->chart()->series().first()));
    }

    void exportBytes()
    {
        const TuyaStatistics year = record("bf12ab", "2026", "months", {{"202601", 12.25}, {"202602", 1.5}});
        // Six decimals with a comma, one row per entry, and no line break after the last row. With
        // no entries the header alone keeps its line break.
        QCOMPARE(TuyaHistoryView::csv(year), QByteArray("Zeitraum;Geräte-ID;kWh laut Tuya;Cloud-Abruf\n"
                                                        "202601;bf12ab;12,250000;2026-03-31T18:05:09Z\n"
                                                        "202602;bf12ab;1,500000;2026-03-31T18:05:09Z"));
        QCOMPARE(TuyaHistoryView::csv(record("bf12ab", "2026", "months")),
                 QByteArray("Zeitraum;Geräte-ID;kWh laut Tuya;Cloud-Abruf\n"));
        const QByteArray json = TuyaHistoryView::json(year);
        // A line break inside shows that the JSON is indented, not compact.
        QVERIFY(json.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.keys(), (QStringList{"device", "kind", "period", "received", "values"}));
        // Seconds since 1 January 2001 UTC, with the half second kept.
        QCOMPARE(object.value("received").toDouble(), 796673109.5);
        QVERIFY(json.indexOf("\"device\"") < json.indexOf("\"kind\""));

        // Through the dialog: the bytes unchanged, a failure in the box.
        Fixture f({}, {year});
        f.store->setDeviceID(QStringLiteral("bf12ab"));
        TuyaHistoryView box(*f.store, nullptr, [] { return fetched; });
        choose(box, 2026, 0);
        // Index 1 is JSON; the suggested file name must take the matching ending.
        box.findChild<QComboBox*>(QStringLiteral("tuyaHistoryFormat"))->setCurrentIndex(1);
        box.findChild<QPushButton*>(QStringLiteral("tuyaHistoryExport"))->click();
        QFileDialog* open = box.window()->findChild<QFileDialog*>(QStringLiteral("tuyaHistoryDialog"));
        QVERIFY(open);
        QCOMPARE(open->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                 QStringLiteral("Enlumo-Tuya-Historie.json"));
        const QString path = TestSupport::sandboxRoot() + QStringLiteral("/historie.json");
        // The signal stands in for the user's choice and is what starts the export. Rejecting the
        // dialog afterwards just closes it and must not cancel the write.
        emit open->fileSelected(path);
        QMetaObject::invokeMethod(open, "reject");
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(AtomicFile::read(path), json);

        // Wait until the first dialog is gone, or the search below could find it again instead of
        // the new one.
        QTRY_VERIFY(!box.exportDialog());
        box.findChild<QPushButton*>(QStringLiteral("tuyaHistoryExport"))->click();
        open = box.window()->findChild<QFileDialog*>(QStringLiteral("tuyaHistoryDialog"));
        {
            // The export is longer than the limit of 20 bytes, so writing fails. The limit must
            // stay in force until the error has arrived, because the write runs after the signal
            // returns; leaving the block lifts it.
            const TestSupport::FileSizeLimit limit(20);
            emit open->fileSelected(path);
            QMetaObject::invokeMethod(open, "reject");
            QTRY_VERIFY(f.store->statisticsError().has_value());
        }
        // The failed export leaves the earlier file complete, not cut short.
        QCOMPARE(AtomicFile::read(path), json);
        QVERIFY(box.findChild<QLabel*>(QStringLiteral("tuyaHistoryError"))->isVisibleTo(&box));
    }
};

ENLUMO_TEST(TuyaHistoryViewTest)
#include "tst_TuyaHistoryView.moc"
