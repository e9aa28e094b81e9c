/*
 * Checks how a chosen period turns into the rows and buckets on display. OverviewRows::bounds
 * gives optional lower and upper instants, prepare filters the daily rows by them and groups the
 * result, and caption describes what is left. OverviewState holds the choices, runs that
 * preparation when they change and announces the result through its prepared signal, so its test
 * has to wait in the event loop. Days are counted on the Brussels calendar, whatever zone the
 * given instants use.
 */
#include "OverviewFixtures.h"
#include "core/Dates.h"
#include "overview/OverviewRows.h"
#include "overview/OverviewState.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using OverviewFixtures::day;

namespace {

// An offset in the text is respected, so inputs ending in +01:00 or +02:00 work as well as those
// ending in Z.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Converts to UTC before printing, so the expected texts do not depend on the zone the instant
// carries. An open bound becomes "none".
QString iso(const std::optional<QDateTime>& instant)
{
    return instant ? instant->toUTC().toString(Qt::ISODate) : QStringLiteral("none");
}

QStringList keys(const QList<EnergyRow>& rows)
{
    QStringList result;
    for (const EnergyRow& row : rows)
        result << Dates::key(row.date);
    return result;
}

} // namespace

class OverviewRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void boundsOnTheBrusselsCalendar_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        // A filler for periods that take their bounds from year and month, or have none.
        const QDateTime any = utc("2025-06-01T12:00:00Z");
        QTest::newRow("all") << int(Period::all) << 2025 << 3 << any << any << "none"
                             << "none";
        // The lower bound is the first midnight of the period and the upper one the midnight after
        // its last day. Brussels is one hour ahead of UTC in winter, so 1 January starts at 23:00Z
        // on 31 December. The month of 3 has no influence here.
        QTest::newRow("year") << int(Period::year) << 2025 << 3 << any << any << "2024-12-31T23:00:00Z"
                              << "2025-12-31T23:00:00Z";
        QTest::newRow("leap February")
            << int(Period::month) << 2024 << 2 << any << any << "2024-01-31T23:00:00Z"
            << "2024-02-29T23:00:00Z";
        // The two ends have different offsets, +1 and +2 hours, so this month lasts 743 hours
        // instead of 744. Adding a fixed number of hours to the start would miss the upper bound.
        QTest::newRow("March into summer time")
            << int(Period::month) << 2025 << 3 << any << any << "2025-02-28T23:00:00Z"
            << "2025-03-31T22:00:00Z";
        // The opposite change: from +2 to +1 hours, which makes the month 745 hours long.
        QTest::newRow("October out of summer time")
            << int(Period::month) << 2024 << 10 << any << any << "2024-09-30T22:00:00Z"
            << "2024-10-31T23:00:00Z";
        // The month after December has to roll over into January of the next year.
        QTest::newRow("December over the year end")
            << int(Period::month) << 2025 << 12 << any << any << "2025-11-30T23:00:00Z"
            << "2025-12-31T23:00:00Z";
        // 23:30 UTC is already the next day in Brussels (and still the same
        // one in New York, where the tests run).
        QTest::newRow("custom, Brussels days")
            << int(Period::custom) << 2025 << 3 << utc("2025-03-29T23:30:00Z") << utc("2025-03-30T23:30:00Z")
            << "2025-03-29T23:00:00Z"
            << "2025-03-31T22:00:00Z";
        // The end day counts in full: an end at 10:00Z on 1 January puts the upper bound at
        // Brussels midnight on 2 January, which is 23:00Z on the 1st.
        QTest::newRow("custom over the year end")
            << int(Period::custom) << 2025 << 3 << utc("2025-12-31T10:00:00Z") << utc("2026-01-01T10:00:00Z")
            << "2025-12-30T23:00:00Z"
            << "2026-01-01T23:00:00Z";
    }
    void boundsOnTheBrusselsCalendar()
    {
        QFETCH(int, period);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const auto bounds = OverviewRows::bounds(Period::Value(period), year, month, start, end);
        QTEST(iso(bounds.lower), "lower");
        QTEST(iso(bounds.upper), "upper");
    }

    void prepareKeepsTheDaysOfThePeriod()
    {
        // The rows reach two days beyond 2024 on each side, so a filter that is off by one day at
        // either end changes the counts below.
        const QList<EnergyRow> rows = OverviewFixtures::household(QDate(2023, 12, 30), QDate(2025, 1, 2));
        const QDateTime any = utc("2024-06-01T12:00:00Z");

        const auto year = OverviewRows::prepare(rows, OverviewRows::bounds(Period::year, 2024, 1, any, any),
                                                Resolution::month);
        QCOMPARE(year.filtered.size(), 366);
        QCOMPARE(year.filtered.first().date, QDate(2024, 1, 1));
        QCOMPARE(year.filtered.last().date, QDate(2024, 12, 31));
        QCOMPARE(year.buckets.size(), 12);
        QCOMPARE(year.buckets[1].days, 29);

        const auto february = OverviewRows::prepare(
            rows, OverviewRows::bounds(Period::month, 2024, 2, any, any), Resolution::day);
        QCOMPARE(february.filtered.size(), 29);
        // At day resolution, grouping leaves the single-day rows as they are.
        QCOMPARE(february.buckets, february.filtered);

        // Same day at different times of day: exactly that day.
        const auto oneDay = OverviewRows::prepare(rows,
                                                  OverviewRows::bounds(Period::custom, 2024, 1,
                                                                       utc("2024-03-31T00:10:00+01:00"),
                                                                       utc("2024-03-31T23:50:00+02:00")),
                                                  Resolution::day);
        // The clocks go forward on this date, so the day has 23 hours. A bound set 24 hours after
        // its start would lie at 01:00 on 1 April.
        QCOMPARE(keys(oneDay.filtered), QStringList{"2024-03-31"});

        // A start after the end is not swapped: the range from 10 May to 1 May simply matches no
        // day, and the caption says so.
        const auto reversed =
            OverviewRows::prepare(rows,
                                  OverviewRows::bounds(Period::custom, 2024, 1, utc("2024-05-10T12:00:00Z"),
                                                       utc("2024-05-01T12:00:00Z")),
                                  Resolution::day);
        QVERIFY(reversed.filtered.isEmpty());
        QCOMPARE(OverviewRows::caption(reversed.filtered), QString("Keine Daten im gewählten Zeitraum"));

        // Default bounds are open on both sides, so every row passes.
        const auto all = OverviewRows::prepare(rows, {}, Resolution::year);
        QCOMPARE(all.filtered, rows);
        QCOMPARE(keys(all.buckets), (QStringList{"2023-01-01", "2024-01-01", "2025-01-01"}));
        QCOMPARE(all.buckets[0].days, 2); // edge periods hold only the given days
    }

    void filterKeyNamesEveryInput()
    {
        const QDateTime start = utc("2025-02-10T08:30:00.250Z");
        const QDateTime end = utc("2025-03-10T08:30:00Z");
        // The key joins the data revision with all the choices. Instants are written as seconds
        // since the epoch with their fraction, so two that differ by a quarter of a second get
        // different keys.
        QCOMPARE(OverviewRows::filterKey(7, Period::year, 2025, 3, start, end, Resolution::month),
                 QString("7|Jahr|2025|3|1739176200.25|1741595400.0|Monat"));
        // A part the period does not use still counts.
        QVERIFY(OverviewRows::filterKey(7, Period::year, 2025, 4, start, end, Resolution::month) !=
                OverviewRows::filterKey(7, Period::year, 2025, 3, start, end, Resolution::month));
    }

    void yearsAndCaption()
    {
        const QList<EnergyRow> rows{day(QDate(2024, 12, 31), 1, 1, 0), day(QDate(2025, 1, 1), 1, 1, 0)};
        // The given year is added even without rows, the list runs from newest to oldest, each
        // year appears once and the gap at 2026 is not filled.
        QCOMPARE(OverviewRows::years(rows, 2027), (QList<int>{2027, 2025, 2024}));
        QCOMPARE(OverviewRows::years({}, 2026), QList<int>{2026});

        const QList<EnergyRow> march{day(QDate(2026, 3, 1), 1, 1, 0), day(QDate(2026, 3, 2), 1, 1, 0),
                                     day(QDate(2026, 3, 3), 1, 1, 0)};
        // Both end days count, so 1 to 3 March are 3 days and a single day is 1.
        QCOMPARE(OverviewRows::caption(march), QString("1. März 2026 – 3. März 2026 · 3 Kalendertage"));
        QCOMPARE(OverviewRows::caption({day(QDate(2026, 1, 5), 1, 1, 0)}),
                 QString("5. Jan. 2026 – 5. Jan. 2026 · 1 Kalendertage"));
    }

    void stateStartsFromTheBrusselsClock()
    {
        // New Year's Eve in New York is already 2026 in Brussels.
        OverviewState state(utc("2025-12-31T23:30:00Z"));
        // 23:30Z is 00:30 on 1 January in Brussels, so year, month and the end of the default
        // range must all come from that date.
        QCOMPARE(state.year(), 2026);
        QCOMPARE(state.month(), 1);
        // QCOMPARE needs the same type on both sides, so the enumerator is wrapped in its class.
        QCOMPARE(state.period(), Period(Period::all));
        QCOMPARE(state.resolution(), Resolution(Resolution::month));
        QVERIFY(state.reverse());
        QCOMPARE(Dates::key(state.start()), QString("2025-12-01"));
        QCOMPARE(Dates::key(state.end()), QString("2026-01-01"));
    }

    void periodChoiceResetsTheResolution()
    {
        OverviewState state(utc("2025-06-15T10:00:00Z"));
        state.setPeriod(Period::month);
        QCOMPARE(state.resolution(), Resolution(Resolution::day));
        state.setResolution(Resolution::quarter); // the user's choice stays until the next period
        // A change of year leaves the resolution alone; setPeriod is what replaces it: day for a
        // month or custom range, month for a year.
        state.setYear(2024);
        QCOMPARE(state.resolution(), Resolution(Resolution::quarter));
        state.setPeriod(Period::year);
        QCOMPARE(state.resolution(), Resolution(Resolution::month));
        state.setPeriod(Period::custom);
        QCOMPARE(state.resolution(), Resolution(Resolution::day));
        // The end still stands at 15 June from the constructor. Moving the start past it is
        // accepted and reported as reversed, without correcting either date.
        state.setStart(utc("2025-06-20T10:00:00Z"));
        QVERIFY(state.customRangeReversed());
        // With no rows the list holds just the chosen year, 2024, not the 2025 of the clock.
        QCOMPARE(state.years(), QList<int>{2024});
    }

    void preparationRunsOffTheGuiThreadAndDropsStaleResults()
    {
        OverviewState state(utc("2025-06-15T10:00:00Z"));
        QSignalSpy prepared(&state, &OverviewState::prepared);
        // The three setters follow each other without returning to the event loop, so no result
        // can be delivered between them. One signal, for the last choice, is expected.
        state.setRows(OverviewFixtures::household(QDate(2024, 1, 1), QDate(2025, 6, 14)), 1);
        // Changed again before the first run could deliver.
        state.setPeriod(Period::year);
        state.setYear(2024);
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty(), 20000);
        // Keeps the event loop running a little longer, so that a late signal from an outdated run
        // would show up in the count.
        QTest::qWait(50);
        QCOMPARE(prepared.count(), 1);
        // The counts belong to the year 2024 alone: the rows run on into June 2025, and a result
        // for all of them would be longer.
        QCOMPARE(state.filtered().size(), 366);
        QCOMPARE(state.buckets().size(), 12);
        QCOMPARE(state.caption(), QString("1. Jan. 2024 – 31. Dez. 2024 · 366 Kalendertage"));

        // The same key prepares nothing; a new revision of the same rows does.
        state.setRows(state.rows(), 1);
        QTest::qWait(50);
        QCOMPARE(prepared.count(), 1);
        state.setRows(state.rows(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty(), 20000);
    }
};

ENLUMO_TEST(OverviewRowsTest)
#include "tst_OverviewRows.moc"
