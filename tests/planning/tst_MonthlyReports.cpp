/*
 * Tests monthly reports at two levels. Most tests build a World, let its PlanningStore make or
 * catch up on reports, and compare message, busy signals, list and file; the others call
 * MonthlyReport::lines with hand-made inputs or render a fixed summary as text and HTML. The
 * store's tasks are asynchronous and are awaited before results are read. A month counts as
 * completed by the World's clock, which stands in December 2026 unless a test moves it.
 */
#include "PlanningFixtures.h"
#include "ReportFixtures.h"
#include "core/NumberText.h"
#include "planning/MonthlyReport.h"
#include "supply/TariffMath.h"
#include "support/Await.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <optional>

using namespace ReportFixtures;

namespace {

const QString runningMonth = QStringLiteral("Monatsberichte werden nur für abgeschlossene Monate erstellt.");
const QString costPrefix =
    QStringLiteral("Monatliche Kostenindikation (keine jährliche Kompensationsabrechnung): ");
// A no-break space joins amount and sign; an ordinary space would look the same but fail the
// comparison.
const QString euroSign = QStringLiteral("\u00A0€");

// Mid-December 2026 in Brussels: every month of the fixtures is completed.
const QDateTime december = brussels(QDate(2026, 12, 10), 12);

// April complete, March with two house days missing, both with readings at
// their boundaries; the dryer runs on two days of each month.
Data springData()
{
    // The meter rises by 100 kWh in March and by 50 in April. The payments sit on both sides of
    // each month boundary, so a boundary that is off by one day changes a sum.
    Data data;
    data.house = everyDay(QDate(2026, 3, 1), QDate(2026, 4, 30), 10.5);
    data.house.remove(QDate(2026, 3, 10));
    data.house.remove(QDate(2026, 3, 11));
    data.studio = everyDay(QDate(2026, 3, 1), QDate(2026, 4, 30), 2.0);
    data.sessions = {{QDate(2026, 4, 5), 12.3}, {QDate(2026, 4, 20), 7.7}};
    data.readings = {MeterReading{QStringLiteral("2026-03-01"), 5000, {}, false},
                     MeterReading{QStringLiteral("2026-04-01"), 5100, {}, false},
                     MeterReading{QStringLiteral("2026-05-01"), 5150, {}, false}};
    // 29 March is the day summer time begins; the dryer's run from 10:00 comes after the clock
    // change and is still two hours long.
    data.dryerDays = {QDate(2026, 3, 29), QDate(2026, 3, 30), QDate(2026, 4, 7), QDate(2026, 4, 8)};
    data.payments = {payment(QStringLiteral("2026-03-31"), 40), payment(QStringLiteral("2026-04-01"), 95),
                     payment(QStringLiteral("2026-04-30"), 5.5), payment(QStringLiteral("2026-05-01"), 70)};
    return data;
}

// Traced from springData: 30 × 10.5 = 315 and 30 × 2 = 60; adding the meter's 50 gives 425. The
// dryer's 2 × 1.2 = 2.4 kWh cover 4 of 720 hours, or 0.6 %. The cost is 50 × 0.30 = 15.00, and the
// payments of 1 and 30 April add up to 95 + 5.5 = 100.50.
QStringList aprilLines()
{
    return {QStringLiteral("PV Haus: 315,00 kWh aus 30/30 Tagen."),
            QStringLiteral("PV Atelier: 60,00 kWh aus 30/30 Tagen."),
            QStringLiteral("Wallboxen: 20,00 kWh dokumentierte Sitzungen; Zuordnung zum Starttag."),
            QStringLiteral("Hausverbrauch inkl. Wallbox: 425,00 kWh (PV plus Zähleränderung)."),
            QStringLiteral("Eindeutig zugeordnete Gerätemessungen: 2,40 kWh; Teilmessungen, nicht zusätzlich "
                           "zum Hausverbrauch addieren."),
            QStringLiteral("Trockner: 2,40 kWh · Zeitabdeckung 0,6 %."),
            costPrefix + QStringLiteral("15,00") + euroSign + QStringLiteral(". "),
            QStringLiteral("Erfasste Vorauszahlungen: 100,50") + euroSign,
            QStringLiteral("Datenqualität: 0 Historien-Lesefehler. Fehlende Werte werden nicht als Nullwerte "
                           "behandelt. Prognosen sind keine Messwerte.")};
}

// The creation time is stored in UTC, so the renderings must convert it back to local time. The
// second line carries the characters that matter for HTML escaping.
MonthlySummary fixtureReport()
{
    return {QStringLiteral("2026-04"),
            brussels(QDate(2026, 5, 2), 9, 5).toUTC(),
            {QStringLiteral("PV Haus: 1,00 kWh"), QStringLiteral("Kosten <offen> & \"geprüft\" 'ja'")}};
}

QStringList months(const QList<MonthlySummary>& reports)
{
    QStringList result;
    for (const MonthlySummary& report : reports)
        result << report.month;
    return result;
}

// A missing file and an empty one both give no bytes, so before and after can be compared even
// when no report was ever saved.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Profiles that name the same consumer form a group; an empty consumer leaves the device on its
// own.
DeviceProfile profile(const QString& id, const QString& name, const QString& consumer = {})
{
    DeviceProfile result(id, name);
    result.consumer = consumer;
    return result;
}

} // namespace

// The report's lines, the store's making and catching up, and the renderings.
class MonthlyReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void aCompleteMonthGivesTheNineLines()
    {
        World world(springData(), december);
        QSignalSpy busy(world.planning.get(), &PlanningStore::busyChanged);
        // Any day of the month selects it; the 17th stands for April as a whole.
        TestSupport::wait(world.planning->makeReport(QDate(2026, 4, 17), world.sources()));
        QCOMPARE(world.planning->message(),
                 QStringLiteral("Monatsbericht 2026-04 gespeichert; HTML, PDF und JSON exportierbar."));
        // One signal for turning busy and one for becoming idle again.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!world.planning->busy());
        QCOMPARE(world.planning->reports().size(), 1);
        const MonthlySummary& report = world.planning->reports().first();
        QCOMPARE(report.month, QStringLiteral("2026-04"));
        QCOMPARE(report.created, december);
        QCOMPARE(report.lines, aprilLines());
        // The file holds what the store shows.
        QCOMPARE(MonthlySummary::decodeList(bytesOf(world.reportsFile())), world.planning->reports());
    }

    void marchShowsGapsAndItsRealLength()
    {
        World world(springData(), december);
        TestSupport::wait(world.planning->makeReport(QDate(2026, 3, 1), world.sources()));
        const QStringList lines = world.planning->reports().first().lines;
        // Two of the 31 days are missing, so 29 × 10.5 = 304.5; the gap lowers the day count and
        // is not filled in.
        QCOMPARE(lines[0], QStringLiteral("PV Haus: 304,50 kWh aus 29/31 Tagen."));
        QCOMPARE(lines[1], QStringLiteral("PV Atelier: 62,00 kWh aus 31/31 Tagen."));
        // No sessions in March, though the wallboxes cover it.
        QCOMPARE(lines[2],
                 QStringLiteral("Wallboxen: 0,00 kWh dokumentierte Sitzungen; Zuordnung zum Starttag."));
        // Both boundary readings exist, yet the balance adds PV to the meter's change, so two
        // unknown PV days are enough to leave it open.
        QCOMPARE(lines[3],
                 QStringLiteral(
                     "Hausbilanz nicht vollständig berechenbar: 2 fehlende PV-Tage oder Zählerwechsel."));
        // 2 × 2 h of 743 h.
        QCOMPARE(lines[5], QStringLiteral("Trockner: 2,40 kWh · Zeitabdeckung 0,5 %."));
        // The cost depends on the meter alone, so it stays complete in spite of the PV gap: 100 ×
        // 0.30 = 30.00.
        QCOMPARE(lines[6], costPrefix + QStringLiteral("30,00") + euroSign + QStringLiteral(". "));
        // The payment of 31 March counts and that of 1 April belongs to the next month.
        QCOMPARE(lines[7], QStringLiteral("Erfasste Vorauszahlungen: 40,00") + euroSign);
    }

    void boundaryReadingsAndMeterChange_data()
    {
        QTest::addColumn<QList<MeterReading>>("readings");
        QTest::addColumn<QString>("house");
        const QString open =
            QStringLiteral("Hausbilanz offen: Zählerstände an beiden Monatsgrenzen erforderlich.");
        // April ends at the start of 1 May, so a reading on 30 April does not serve as its closing
        // boundary.
        QTest::newRow("no reading on the next month's first day")
            << QList<MeterReading>{{"2026-04-01", 5100, {}, false}, {"2026-04-30", 5140, {}, false}} << open;
        QTest::newRow("no reading on the first day")
            << QList<MeterReading>{{"2026-04-02", 5100, {}, false}, {"2026-05-01", 5150, {}, false}} << open;
        // The fall from 5100 to 0 is a change of meter, so the boundary readings cannot simply be
        // subtracted. April has all its PV days, hence the count of 0: the meter alone leaves the
        // balance open.
        QTest::newRow("a new meter inside the month")
            << QList<MeterReading>{{"2026-04-01", 5100, {}, false},
                                   {"2026-04-15", 0, {}, true},
                                   {"2026-05-01", 30, {}, false}}
            << QStringLiteral(
                   "Hausbilanz nicht vollständig berechenbar: 0 fehlende PV-Tage oder Zählerwechsel.");
    }
    void boundaryReadingsAndMeterChange()
    {
        QFETCH(QList<MeterReading>, readings);
        QFETCH(QString, house);
        Data data = springData();
        // Everything else stays as in springData, so the balance line varies with the readings
        // alone.
        data.readings = readings;
        World world(data, december);
        TestSupport::wait(world.planning->makeReport(QDate(2026, 4, 1), world.sources()));
        QCOMPARE(world.planning->reports().first().lines[3], house);
    }

    void theRunningMonthIsRefused()
    {
        World world(springData(), december);
        const QByteArray before = bytesOf(world.reportsFile());
        QSignalSpy busy(world.planning.get(), &PlanningStore::busyChanged);
        TestSupport::wait(world.planning->makeReport(QDate(2026, 12, 1), world.sources()));
        QCOMPARE(world.planning->message(), runningMonth);
        // A refused month still turns the store busy and idle again, unlike a store that is not
        // loaded or not writable, which emits nothing.
        QCOMPARE(busy.size(), 2);
        QVERIFY(world.planning->reports().isEmpty());
        QCOMPARE(bytesOf(world.reportsFile()), before);
    }

    void aMonthEndingNowIsCompleted()
    {
        // The last moment of November refuses it; midnight of December 1 completes it.
        World world(springData(), brussels(QDate(2026, 12, 1)).addMSecs(-1));
        // One millisecond before midnight November is still running, although the day asked for is
        // its last.
        TestSupport::wait(world.planning->makeReport(QDate(2026, 11, 30), world.sources()));
        QCOMPARE(world.planning->message(), runningMonth);
        // The store's clock reads this member on each call, so the same store now sees the new
        // time.
        world.now = brussels(QDate(2026, 12, 1));
        TestSupport::wait(world.planning->makeReport(QDate(2026, 11, 30), world.sources()));
        QCOMPARE(months(world.planning->reports()), QStringList{"2026-11"});
        // In New York it is still November 30th.
        QCOMPARE(world.now.toTimeZone(QTimeZone("America/New_York")).date(), QDate(2026, 11, 30));
    }

    void remakingAMonthReplacesItInPlace()
    {
        World world(springData(), december);
        // Made out of order on purpose: the list must come out newest first whatever the order of
        // making.
        for (QDate month : {QDate(2026, 3, 5), QDate(2026, 5, 5), QDate(2026, 4, 5)})
            TestSupport::wait(world.planning->makeReport(month, world.sources()));
        QCOMPARE(months(world.planning->reports()), (QStringList{"2026-05", "2026-04", "2026-03"}));
        // The later clock tells a remade report from the old one. Only April's creation time
        // moves; May keeps its own.
        world.now = december.addSecs(3600);
        TestSupport::wait(world.planning->makeReport(QDate(2026, 4, 30), world.sources()));
        QCOMPARE(months(world.planning->reports()), (QStringList{"2026-05", "2026-04", "2026-03"}));
        QCOMPARE(world.planning->reports()[1].created, december.addSecs(3600));
        QCOMPARE(world.planning->reports()[0].created, december);
    }

    void aFailedWriteKeepsFileAndList()
    {
        World world(springData(), december);
        TestSupport::wait(world.planning->makeReport(QDate(2026, 3, 1), world.sources()));
        const QByteArray before = bytesOf(world.reportsFile());
        const QList<MonthlySummary> shown = world.planning->reports();
        {
            // The inner block limits the read-only state to the one call that has to fail.
            const TestSupport::ReadOnlyFolder readOnly(world.root);
            // Some accounts, such as root, can write in spite of the permissions; the save would
            // then succeed and the test would check nothing.
            QVERIFY2(readOnly.active(), qPrintable(readOnly.failure()));
            TestSupport::wait(world.planning->makeReport(QDate(2026, 4, 1), world.sources()));
        }
        QVERIFY(!world.planning->message().isEmpty());
        // The success message and the refusal of a running month both begin with this word, so the
        // message must be about something else: the failed write.
        QVERIFY(!world.planning->message().startsWith(QStringLiteral("Monatsbericht")));
        QVERIFY(!world.planning->busy());
        // The list is unchanged too, so the store does not show a report that never reached the
        // disk.
        QCOMPARE(world.planning->reports(), shown);
        QCOMPARE(bytesOf(world.reportsFile()), before);
    }

    void anUnreadablePlanningFileRefusesSilently()
    {
        World world(springData(), december);
        // The World's own store has already loaded the valid file, so a second store is created
        // below to meet the damaged one.
        AtomicFile::write(world.root + QStringLiteral("/planning.json"), "{kaputt");
        PlanningStore store(world.root);
        store.setClock([] { return december; });
        TestSupport::wait(store.load());
        QVERIFY(!store.writable());
        // The load has left its own message, and the refused report must not replace it.
        const QString message = store.message();
        QSignalSpy busy(&store, &PlanningStore::busyChanged);
        TestSupport::wait(store.makeReport(QDate(2026, 4, 1), world.sources()));
        QCOMPARE(store.message(), message);
        // The refusal comes before the store turns busy, so a view sees no flicker.
        QCOMPARE(busy.size(), 0);
        QVERIFY(!QFile::exists(world.reportsFile()));
    }

    void nothingIsWrittenBeforeTheLoad()
    {
        World world(springData(), december);
        // A stored March report gives the test something to lose: a store that wrote before
        // loading would save its still empty list plus April, and March would be gone.
        TestSupport::wait(world.planning->makeReport(QDate(2026, 3, 1), world.sources()));
        const QByteArray stored = bytesOf(world.reportsFile());
        PlanningStore early(world.root);
        early.setClock([] { return december; });
        QSignalSpy busy(&early, &PlanningStore::busyChanged);
        // Called without a load on purpose; the request has to end without signal, message or
        // write.
        TestSupport::wait(early.makeReport(QDate(2026, 4, 1), world.sources()));
        QCOMPARE(busy.size(), 0);
        QVERIFY(early.message().isEmpty());
        QCOMPARE(bytesOf(world.reportsFile()), stored);
    }

    void catchUpMakesTheMissingMonthsOldestFirst()
    {
        Data data;
        // The data begins on 20 September, so September is the first month to report; December is
        // still running and is left out.
        data.house = everyDay(QDate(2026, 9, 20), QDate(2026, 12, 9), 3.0);
        data.monthlyReports = true;
        World world(data, december);
        QStringList made;
        connect(world.planning.get(), &PlanningStore::messageChanged, this,
                [&] { made << world.planning->message().mid(14, 7); });
        // Already stored months are left alone.
        TestSupport::wait(world.planning->makeReport(QDate(2026, 10, 1), world.sources()));
        // Drops the entry of the October report made by hand, so that only the catch-up's own
        // messages remain.
        made.clear();
        TestSupport::wait(world.planning->catchUpReports(world.sources()));
        // Making runs from oldest to newest while the list shows the newest first; October is
        // skipped because it exists.
        QCOMPARE(made, (QStringList{"2026-09", "2026-11"}));
        QCOMPARE(months(world.planning->reports()), (QStringList{"2026-11", "2026-10", "2026-09"}));
        QCOMPARE(world.planning->message(),
                 QStringLiteral("Monatsbericht 2026-11 gespeichert; HTML, PDF und JSON exportierbar."));
        // 20 to 30 September are 11 days: 11 × 3.0 = 33.00, set against the full 30 days of the
        // month.
        QCOMPARE(world.planning->reports().last().lines[0],
                 QStringLiteral("PV Haus: 33,00 kWh aus 11/30 Tagen."));
    }

    void catchUpFromAnEmptyListMakesThreeMonths()
    {
        Data data;
        data.house = everyDay(QDate(2026, 9, 20), QDate(2026, 12, 9), 3.0);
        data.monthlyReports = true;
        World world(data, december);
        QStringList made;
        connect(world.planning.get(), &PlanningStore::messageChanged, this,
                [&] { made << world.planning->message().mid(14, 7); });
        TestSupport::wait(world.planning->catchUpReports(world.sources()));
        // With nothing stored, October is made as well, between its neighbours.
        QCOMPARE(made, (QStringList{"2026-09", "2026-10", "2026-11"}));
        QCOMPARE(world.planning->message(),
                 QStringLiteral("Monatsbericht 2026-11 gespeichert; HTML, PDF und JSON exportierbar."));
    }

    void catchUpReachesTwelveMonthsBack()
    {
        Data data;
        // Just two rows, almost three years apart. The months between them have no data of their
        // own and are still reported, but the reach ends twelve months back, at December 2025.
        data.house = {{QDate(2024, 2, 1), 1.0}, {QDate(2026, 12, 1), 1.0}};
        data.monthlyReports = true;
        World world(data, december);
        TestSupport::wait(world.planning->catchUpReports(world.sources()));
        const QStringList shown = months(world.planning->reports());
        QCOMPARE(shown.size(), 12);
        QCOMPARE(shown.first(), QStringLiteral("2026-11"));
        QCOMPARE(shown.last(), QStringLiteral("2025-12"));
    }

    void catchUpNeedsTheSwitchAndRows()
    {
        Data data;
        data.house = everyDay(QDate(2026, 10, 1), QDate(2026, 10, 3), 3.0);
        // monthlyReports keeps its default of false, so the rows alone must not start a catch-up.
        World off(data, december);
        TestSupport::wait(off.planning->catchUpReports(off.sources()));
        QVERIFY(off.planning->reports().isEmpty());
        QVERIFY(!QFile::exists(off.reportsFile()));

        // The second World would otherwise find the files of the first in the same folder.
        TestSupport::useFreshHome();
        Data empty;
        empty.monthlyReports = true;
        World noRows(empty, december);
        // Confirms the precondition: the switch is on, and the missing rows are the only reason
        // for making nothing.
        QVERIFY(noRows.feeds->rows().isEmpty());
        TestSupport::wait(noRows.planning->catchUpReports(noRows.sources()));
        QVERIFY(noRows.planning->reports().isEmpty());
    }

    void aMonthRefusedWhileBusyStaysMissing()
    {
        Data data;
        data.house = everyDay(QDate(2026, 10, 1), QDate(2026, 11, 30), 3.0);
        data.monthlyReports = true;
        World world(data, december);
        // A report on request holds the store while the catch-up runs. The
        // catch-up starts the moment the store turns busy: the write may end
        // before makeReport returns.
        std::optional<QCoro::Task<void>> catchingUp;
        // The callback runs as soon as the store reports itself busy and starts the catch-up
        // inside the other report's work. The task goes into an optional because it does not exist
        // until then.
        TestSupport::whenRunning(
            world.planning.get(), &PlanningStore::busyChanged, [&] { return world.planning->busy(); },
            [&] { catchingUp.emplace(world.planning->catchUpReports(world.sources())); });
        TestSupport::wait(world.planning->makeReport(QDate(2026, 10, 1), world.sources()));
        // Without this check a callback that never ran would leave an empty optional to be
        // dereferenced below.
        QVERIFY(catchingUp);
        TestSupport::wait(std::move(*catchingUp));
        // The catch-up ended without waiting for the store or trying again, so November is still
        // missing.
        QCOMPARE(months(world.planning->reports()), QStringList{"2026-10"});
        // Once the store is idle, a further catch-up finds the gap and fills it.
        TestSupport::wait(world.planning->catchUpReports(world.sources()));
        QCOMPARE(months(world.planning->reports()), (QStringList{"2026-11", "2026-10"}));
    }

    void deviceCoverageUsesTheRealMonthLength_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("hours");
        // 31 × 24 = 744 hours, less the one skipped in March; October gains one and has 745.
        QTest::newRow("March, summer time begins") << QDate(2026, 3, 1) << 743;
        QTest::newRow("October, summer time ends") << QDate(2026, 10, 1) << 745;
        QTest::newRow("June") << QDate(2026, 6, 1) << 720;
    }
    void deviceCoverageUsesTheRealMonthLength()
    {
        QFETCH(QDate, month);
        QFETCH(int, hours);
        // Any day inside the month gives the same period, so the 15th is passed here; start and
        // end are real instants and their distance includes the clock change.
        const MonthlyReport::Month period = MonthlyReport::month(month.addDays(14));
        QCOMPARE(period.start.secsTo(period.end), qint64(hours) * 3600);
        MonthlyReportInputs inputs;
        inputs.profiles = {profile(QStringLiteral("a"), QStringLiteral("Wärmepumpe"))};
        inputs.selectedIDs = {QStringLiteral("a")};
        // Half the month, split over two days: any other length is off by 0,1 %.
        const double half = hours * 3600 / 2.0;
        inputs.days = {DeviceDay{QStringLiteral("a"), period.startKey, 1.25, half / 2},
                       DeviceDay{QStringLiteral("a"), Dates::key(month.addDays(1)), 1.25, half / 2}};
        const QStringList lines = MonthlyReport::lines(period, inputs);
        QCOMPARE(lines[5], QStringLiteral("Wärmepumpe: 2,50 kWh · Zeitabdeckung 50,0 %."));
    }

    void devicesOnlyWhenAloneInTheirGroupAndEvenWithoutDays()
    {
        const MonthlyReport::Month april = MonthlyReport::month(QDate(2026, 4, 1));
        MonthlyReportInputs inputs;
        // m1 and m2 share the consumer Haus and neither is selected, so the 5 kWh of m1 must not
        // enter the sum.
        inputs.profiles = {profile("b", "Kühlschrank"), profile("m1", "Zähler 1", "Haus"),
                           profile("m2", "Zähler 2", "Haus"), profile("c", "Herd")};
        inputs.selectedIDs = {QStringLiteral("b"), QStringLiteral("c")};
        // The days just outside April, 31 March and 1 May, must be ignored; only 1 kWh of b
        // remains.
        inputs.days = {DeviceDay{"b", "2026-03-31", 9, 3600}, DeviceDay{"b", "2026-04-01", 1, 3600},
                       DeviceDay{"m1", "2026-04-02", 5, 3600}, DeviceDay{"c", "2026-05-01", 7, 3600}};
        inputs.historyErrors = 2;
        const QStringList lines = MonthlyReport::lines(april, inputs);
        // Eight lines are fixed and each listed device adds one, so two devices make ten.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[4],
                 QStringLiteral("Eindeutig zugeordnete Gerätemessungen: 1,00 kWh; Teilmessungen, nicht "
                                "zusätzlich zum Hausverbrauch addieren."));
        // One covered hour of 720 is 0.14 %, rounded to 0,1.
        QCOMPARE(lines[5], QStringLiteral("Kühlschrank: 1,00 kWh · Zeitabdeckung 0,1 %."));
        // The only day of this device lies in May, yet it keeps its line with zeros, so a selected
        // device does not vanish from the report.
        QCOMPARE(lines[6], QStringLiteral("Herd: 0,00 kWh · Zeitabdeckung 0,0 %."));
        QVERIFY(lines[9].startsWith(QStringLiteral("Datenqualität: 2 Historien-Lesefehler.")));
    }

    void costIssuesAreClippedToThree()
    {
        const MonthlyReport::Month april = MonthlyReport::month(QDate(2026, 4, 1));
        MonthlyReportInputs inputs;
        inputs.supply = contract2026();
        // Four rates that begin only in June.
        SupplyComponent open = inputs.supply.contracts[0].components[0];
        open.from = QStringLiteral("2026-06-01");
        inputs.supply.contracts[0].components.clear();
        for (const QString& code : {"a", "b", "c", "d"}) {
            open.code = code;
            open.name = code;
            // Copies of the template would share its id, so each rate gets one of its own.
            open.id = QUuid::createUuid();
            inputs.supply.contracts[0].components.append(open);
        }
        inputs.readings = {MeterReading{"2026-04-01", 100, {}, false},
                           MeterReading{"2026-05-01", 200, {}, false}};
        // The expected issues come from the tariff calculation itself, so this test checks the
        // clipping and does not repeat the wording of each issue.
        const QStringList issues =
            TariffMath::calculate(april.startKey, april.endKey, inputs.readings, inputs.supply, {},
                                  SupplyAllocation::profile, std::nullopt)
                .issues;
        // With three issues or fewer nothing would be cut off and the comparison below would prove
        // little.
        QVERIFY2(issues.size() > 3, qPrintable(issues.join(" | ")));
        const QStringList lines = MonthlyReport::lines(april, inputs);
        // The cost is at index 5 here, one earlier than in the full April report, because there is
        // no device line before it.
        QCOMPARE(lines[5],
                 costPrefix + QStringLiteral("offen. ") + issues.mid(0, 3).join(QStringLiteral("; ")));

        // Without readings: one issue, and the amount is open.
        inputs.readings.clear();
        const QString single = MonthlyReport::lines(april, inputs)[5];
        QCOMPARE(single, costPrefix + QStringLiteral("offen. Zählerstände an Anfang und Ende fehlen."));
    }

    void textOfAFixtureReport()
    {
        // Created at 07:05 UTC and shown as 09:05 in Brussels summer time. Plain text keeps the
        // special characters as they are.
        QCOMPARE(fixtureReport().text(),
                 QStringLiteral("Enlumo · Monatsbericht 2026-04\n\nErstellt: 02.05.2026, 09:05\n\n"
                                "PV Haus: 1,00 kWh\n\nKosten <offen> & \"geprüft\" 'ja'"));
        MonthlySummary empty = fixtureReport();
        // Without lines the text ends right after the creation time, with no blank lines trailing.
        empty.lines.clear();
        QCOMPARE(empty.text(),
                 QStringLiteral("Enlumo · Monatsbericht 2026-04\n\nErstellt: 02.05.2026, 09:05"));
    }

    void htmlOfAFixtureReport()
    {
        // Angle brackets, ampersand and double quotes are escaped while the apostrophe stays; each
        // line becomes a paragraph of its own. The comparison is exact, so any change to the style
        // sheet or markup has to be made here too.
        QCOMPARE(fixtureReport().html(),
                 QStringLiteral(
                     "<!doctype html><html lang='de'><meta charset='utf-8'><title>Enlumo "
                     "Monatsbericht</title><style>body{font:17px system-ui;max-width:900px;margin:50px "
                     "auto;color:#173023}h1{color:#197444}p{line-height:1.6;border-bottom:1px solid "
                     "#ddd;padding-bottom:12px}</style><h1>Enlumo · 2026-04</h1><p>PV Haus: 1,00 "
                     "kWh</p><p>Kosten &lt;offen&gt; &amp; &quot;geprüft&quot; 'ja'</p><footer>Erstellt: "
                     "02.05.2026, 09:05</footer></html>"));
    }
};

// The include below brings in the meta-object code, which is needed because the Q_OBJECT class is
// defined in a source file and not in a header.
ENLUMO_TEST(MonthlyReportsTest)
#include "tst_MonthlyReports.moc"
