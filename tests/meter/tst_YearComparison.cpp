/*
 * Checks the month values that YearComparisonMath works out from two sources: pv() sums daily
 * energy rows, saldo() subtracts meter readings taken on the first of a month. The _data slots
 * supply input and expected text, the slot of the same name runs once per row, and lines() turns
 * each month into one short string so that whole lists compare at once. A month has a full value,
 * a partial sum or neither. Both functions take a cut-off day: pv() shortens a running month's
 * expected days to it, while saldo() keeps the full month length and still accepts a reading from
 * the day after.
 */
#include "MeterFixtures.h"
#include "meter/YearComparison.h"
#include "support/TestRegistry.h"

#include <QTest>

using MeterFixtures::reading;
using Readings = QList<MeterReading>;
using Rows = QList<EnergyRow>;
using OptionalKey = std::optional<QString>;

// The optional key travels as a test column, which takes a metatype. The macro has to stand at
// global scope, so it stays outside the namespace below.
Q_DECLARE_METATYPE(OptionalKey)

namespace {

// "2024-3 v=31 31/31", "2024-4 p=12 12/30", "2024-5 - 0/31".
QStringList lines(const QList<YearMonthValue>& values)
{
    QStringList result;
    for (const YearMonthValue& v : values) {
        QString amount = QStringLiteral("-");
        if (v.value)
            amount = QStringLiteral("v=") + QString::number(*v.value);
        else if (v.partial)
            amount = QStringLiteral("p=") + QString::number(*v.partial);
        // The two texts go in with one arg() call, so a percent sign in either is not taken for a
        // place marker. QString::number() writes 31.0 as "31" and keeps six significant digits.
        result.append(QStringLiteral("%1 %2 %3/%4").arg(v.id(), amount).arg(v.knownDays).arg(v.expectedDays));
    }
    return result;
}

// One row per day from `first` to `last`, both included.
Rows days(QDate first, QDate last, std::optional<double> house, std::optional<double> studio = std::nullopt)
{
    Rows rows;
    // A span that ends before it starts gives no rows. Each day gets the same amounts, so an
    // expected sum is days times amount; the last two fields are 1 or 0 as house and studio are
    // given or not.
    for (QDate day = first; day <= last; day = day.addDays(1))
        rows.append(EnergyRow{day, house, studio, std::nullopt, 1, house ? 1 : 0, studio ? 1 : 0});
    return rows;
}

QDate d(int year, int month, int day)
{
    return QDate(year, month, day);
}

} // namespace

class YearComparisonTest : public QObject
{
    Q_OBJECT

private slots:
    void pvMonths_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("metric");
        QTest::addColumn<QDate>("through");
        QTest::addColumn<OptionalKey>("commissioned");
        QTest::addColumn<QStringList>("expected");

        const auto house = int(YearComparisonMetric::house);
        const auto studio = int(YearComparisonMetric::studio);
        const auto total = int(YearComparisonMetric::total);

        // February's rows run to the 20th, but the cut-off leaves ten days at 1.0. All ten
        // expected days are known, and the sum is still partial because the month has not ended by
        // the cut-off.
        QTest::newRow("finished month complete, running month partial, later rows ignored")
            << days(d(2024, 1, 1), d(2024, 2, 20), 1.0) << house << d(2024, 2, 10) << OptionalKey()
            << QStringList{"2024-1 v=31 31/31", "2024-2 p=10 10/10"};
        QTest::newRow("on the 1st the old month is complete and the new one absent")
            << days(d(2024, 1, 1), d(2024, 2, 1), 1.0) << house << d(2024, 1, 31) << OptionalKey()
            << QStringList{"2024-1 v=31 31/31"};
        QTest::newRow("a finished month with one day missing")
            << days(d(2023, 1, 1), d(2023, 1, 14), 2.0) + days(d(2023, 1, 16), d(2023, 1, 31), 2.0) << house
            << d(2023, 6, 1) << OptionalKey() << QStringList{"2023-1 p=60 30/31"};
        // Only the studio has values, so the house has no known day: the month is listed with
        // neither value nor partial, not with a sum of 0.
        QTest::newRow("rows without the metric's value still give the month")
            << days(d(2023, 5, 1), d(2023, 5, 31), std::nullopt, 3.0) << house << d(2023, 6, 1)
            << OptionalKey() << QStringList{"2023-5 - 0/31"};
        // The rows come in as 2024, 2023, 2024 and leave in calendar order. April to September
        // 2024 have no rows and get no entry, unlike the gaps in saldoMonths_data().
        QTest::newRow("leap February, DST March and October on the Brussels calendar")
            << days(d(2024, 2, 1), d(2024, 3, 31), 1.0) + days(d(2023, 2, 1), d(2023, 2, 28), 1.0) +
                   days(d(2024, 10, 1), d(2024, 10, 31), 1.0)
            << house << d(2024, 12, 31) << OptionalKey()
            << QStringList{"2023-2 v=28 28/28", "2024-2 v=29 29/29", "2024-3 v=31 31/31",
                           "2024-10 v=31 31/31"};
        QTest::newRow("month ending on the cut-off day is complete")
            << days(d(2024, 3, 1), d(2024, 3, 31), 1.0) << house << d(2024, 3, 31) << OptionalKey()
            << QStringList{"2024-3 v=31 31/31"};

        // House 1.0 throughout, studio 2.0 from 10 August. For August the studio gives 22 × 2 =
        // 44, and the total is 9 × 1 + 22 × 3 = 75.
        const Rows commissioning =
            days(d(2024, 7, 1), d(2024, 8, 9), 1.0) + days(d(2024, 8, 10), d(2024, 8, 31), 1.0, 2.0);
        QTest::newRow("studio counts from its commissioning day")
            << commissioning << studio << d(2024, 9, 30) << OptionalKey("2024-08-10")
            << QStringList{"2024-8 v=44 22/22"};
        QTest::newRow("total counts the house alone before commissioning")
            << commissioning << total << d(2024, 9, 30) << OptionalKey("2024-08-10")
            << QStringList{"2024-7 v=31 31/31", "2024-8 v=75 31/31"};
        // The studio has 2.0 on all 31 days, yet the nine days before the 10th drop out of both
        // the sum and the expected days: 44 instead of 62.
        QTest::newRow("studio value before commissioning is not counted")
            << days(d(2024, 8, 1), d(2024, 8, 31), 1.0, 2.0) << studio << d(2024, 9, 30)
            << OptionalKey("2024-08-10") << QStringList{"2024-8 v=44 22/22"};
        // 31 July has no studio value, so the day is left out whole, its house value included: 30
        // × 2 = 60, not 61.
        QTest::newRow("total without a commissioning day needs both plants")
            << days(d(2024, 7, 1), d(2024, 7, 30), 1.0, 1.0) + days(d(2024, 7, 31), d(2024, 7, 31), 1.0)
            << total << d(2024, 9, 30) << OptionalKey() << QStringList{"2024-7 p=60 30/31"};
        QTest::newRow("studio commissioned on the 1st expects the whole month")
            << days(d(2024, 8, 1), d(2024, 8, 31), 1.0, 2.0) << studio << d(2024, 9, 30)
            << OptionalKey("2024-08-01") << QStringList{"2024-8 v=62 31/31"};
        // Both ends are cut: 10, 11 and 12 August remain, 3 × 2 = 6, in a month that is still
        // open.
        QTest::newRow("running month of commissioning counts from that day to the cut-off")
            << days(d(2024, 8, 1), d(2024, 8, 15), 1.0, 2.0) << studio << d(2024, 8, 12)
            << OptionalKey("2024-08-10") << QStringList{"2024-8 p=6 3/3"};
        QTest::newRow("commissioned after the cut-off: no studio month")
            << days(d(2024, 8, 1), d(2024, 8, 15), 1.0, 2.0) << studio << d(2024, 8, 8)
            << OptionalKey("2024-08-10") << QStringList{};
        QTest::newRow("unsorted rows come out by year and month")
            << days(d(2025, 1, 1), d(2025, 1, 2), 1.0) + days(d(2024, 12, 1), d(2024, 12, 2), 1.0) << house
            << d(2025, 3, 1) << OptionalKey() << QStringList{"2024-12 p=2 2/31", "2025-1 p=2 2/31"};
        QTest::newRow("no rows") << Rows() << house << d(2025, 3, 1) << OptionalKey() << QStringList{};
    }

    void pvMonths()
    {
        QFETCH(Rows, rows);
        QFETCH(int, metric);
        QFETCH(QDate, through);
        QFETCH(OptionalKey, commissioned);
        QFETCH(QStringList, expected);

        const auto values =
            YearComparisonMath::pv(rows, YearComparisonMetric::Value(metric), through, commissioned);
        QCOMPARE(lines(values), expected);
        // lines() prints a full value first and would hide a partial sum beside it, so this is
        // checked apart.
        for (const YearMonthValue& v : values)
            QVERIFY(!(v.value && v.partial));
    }

    void pvOfTheSaldoIsEmpty()
    {
        QVERIFY(YearComparisonMath::pv(days(d(2024, 1, 1), d(2024, 1, 31), 1.0, 1.0),
                                       YearComparisonMetric::saldo, d(2024, 3, 1), std::nullopt)
                    .isEmpty());
    }

    void saldoMonths_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<QDate>("through");
        QTest::addColumn<QStringList>("expected");

        // A month's saldo is the reading on the next 1st minus the one on its own 1st: 1100 − 1000
        // = 100 for January.
        const Readings janFeb{reading("2024-01-01", 1000), reading("2024-02-01", 1100)};
        QTest::newRow("January known, February open in a leap year")
            << janFeb << d(2024, 2, 15) << QStringList{"2024-1 v=100 31/31", "2024-2 - 0/29"};
        // The reading of 1 February lies one day past the cut-off and counts, since it closes
        // January; February itself starts too late to be listed.
        QTest::newRow("this morning's reading on the 1st closes the month before")
            << janFeb << d(2024, 1, 31) << QStringList{"2024-1 v=100 31/31"};
        QTest::newRow("a reading after the horizon does not count yet")
            << janFeb << d(2024, 1, 30) << QStringList{"2024-1 - 0/31"};
        // Readings of two meters cannot be subtracted, so January has no value. February lies
        // wholly on the new meter: 10 − 20 = −10.
        QTest::newRow("meter change on the 15th")
            << Readings{reading("2024-01-01", 1000), reading("2024-01-15", 5, true),
                        reading("2024-02-01", 20), reading("2024-03-01", 10)}
            << d(2024, 2, 29) << QStringList{"2024-1 - 0/31", "2024-2 v=-10 29/29"};
        // The new meter's first value cannot close January, but it opens February: 30 − 5 = 25.
        QTest::newRow("meter change on the 1st ends the month before, not the next")
            << Readings{reading("2024-01-01", 1000), reading("2024-02-01", 5, true),
                        reading("2024-03-01", 30)}
            << d(2024, 2, 29) << QStringList{"2024-1 - 0/31", "2024-2 v=25 29/29"};
        // The list is out of order, and for 1 January the entry that comes first is taken; the 900
        // would give 200.
        QTest::newRow("first of two readings of one day counts")
            << Readings{reading("2024-02-01", 1100), reading("2024-01-01", 1000), reading("2024-01-01", 900)}
            << d(2024, 2, 1) << QStringList{"2024-1 v=100 31/31", "2024-2 - 0/29"};
        // Without a reading on 1 February neither January nor February has both ends, and the
        // difference over the two months is not shared out. The list stops at March although the
        // cut-off is in June.
        QTest::newRow("missing boundary leaves months without value up to the last reading's month")
            << Readings{reading("2024-01-01", 1000), reading("2024-03-01", 900)} << d(2024, 6, 1)
            << QStringList{"2024-1 - 0/31", "2024-2 - 0/29", "2024-3 - 0/31"};
        QTest::newRow("readings mid-month start the cursor on that month's 1st")
            << Readings{reading("2024-03-15", 1000), reading("2024-04-01", 1050), reading("2024-05-01", 990)}
            << d(2024, 4, 30) << QStringList{"2024-3 - 0/31", "2024-4 v=-60 30/30"};
        QTest::newRow("DST months keep calendar month lengths")
            << Readings{reading("2024-03-01", 100), reading("2024-04-01", 130), reading("2024-10-01", 200),
                        reading("2024-11-01", 260)}
            << d(2024, 10, 31)
            << QStringList{"2024-3 v=30 31/31", "2024-4 - 0/30", "2024-5 - 0/31", "2024-6 - 0/30",
                           "2024-7 - 0/31",     "2024-8 - 0/31", "2024-9 - 0/30", "2024-10 v=60 31/31"};
        QTest::newRow("first reading after the cut-off") << janFeb << d(2023, 12, 31) << QStringList{};
        QTest::newRow("no readings") << Readings() << d(2024, 5, 1) << QStringList{};
        // Month 0 does not exist, so the smallest key gives no month to start from and the result
        // is empty, although the second reading parses.
        QTest::newRow("smallest day does not parse")
            << Readings{reading("2024-00-01", 1), reading("2024-02-01", 2)} << d(2024, 5, 1) << QStringList{};
    }

    void saldoMonths()
    {
        QFETCH(Readings, readings);
        QFETCH(QDate, through);
        QFETCH(QStringList, expected);
        QCOMPARE(lines(YearComparisonMath::saldo(readings, through)), expected);
    }

    void yearsCountEveryEntry()
    {
        QVERIFY(YearComparisonMath::years({}).isEmpty());
        // 2025 occurs twice and comes out once, the years ascend, and 2023 counts although its
        // month has neither value nor partial.
        const QList<YearMonthValue> values{{2025, 1, 1.0, std::nullopt, 31, 31},
                                           {2023, 5, std::nullopt, std::nullopt, 0, 31},
                                           {2025, 2, std::nullopt, 2.0, 1, 28}};
        QCOMPARE(YearComparisonMath::years(values), (QList<int>{2023, 2025}));
    }

    void metricTitlesAreExact()
    {
        QStringList titles;
        // The titles double as raw values, so each has to survive the way back through
        // fromRawValue(); the comparison below also fixes their order.
        for (YearComparisonMetric metric : YearComparisonMetric::allCases()) {
            titles.append(metric.rawValue());
            QCOMPARE(YearComparisonMetric::fromRawValue(metric.rawValue()), std::optional(metric));
        }
        QCOMPARE(titles, (QStringList{"PV Haus", "PV Atelier", "PV gesamt", "Netzsaldo (Zähler)"}));
        // The match is exact: neither a change of case nor an "a" in place of "ä" finds a metric.
        QCOMPARE(YearComparisonMetric::fromRawValue(u"pv haus"), std::nullopt);
        QCOMPARE(YearComparisonMetric::fromRawValue(u"Netzsaldo (Zahler)"), std::nullopt);
        QCOMPARE(YearComparisonMath::monthNames().value(2), QStringLiteral("Mär"));
    }
};

ENLUMO_TEST(YearComparisonTest)
#include "tst_YearComparison.moc"
