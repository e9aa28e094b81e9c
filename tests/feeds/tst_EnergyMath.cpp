/*
 * Exercises the arithmetic that turns daily readings per source into rows, sums rows over longer
 * periods and writes them as CSV and JSON. Several tests are tables: a slot ending in _data adds
 * the cases, and Qt Test runs the slot of the same name once per case, which fetches the columns
 * by name. Inputs come from small builders, and many results are flattened to short texts, so
 * whole rows can be read and compared in the tables. Throughout, an absent value and a known zero
 * are kept apart. The slots share no state, so they may run in any order.
 */
#include "core/DataError.h"
#include "feeds/EnergyMath.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>

// Table columns carry their values through Qt's metatype system, so the column types that are not
// Qt's own are declared here.
Q_DECLARE_METATYPE(EnergyMath::Readings)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Expects yyyy-MM-dd. A mistyped key does not fail here but yields an invalid date, which would
// then sit in the readings.
QDate day(const char* key)
{
    return QDate::fromString(QString::fromLatin1(key), Qt::ISODate);
}

// Builds one source's reading. A date given twice keeps its last value, because the entries are
// assigned and not added; without coverageEnd that field stays at its default.
Reading reading(std::initializer_list<std::pair<const char*, double>> days, const char* coverageEnd = nullptr)
{
    Reading result;
    for (const auto& [key, value] : days)
        result.daily[day(key)] = value;
    if (coverageEnd)
        result.coverageEnd = day(coverageEnd);
    return result;
}

// Keeps absent ("-") distinct from zero ("0"). QString::number rounds to six significant digits,
// so 1234.5678 would read 1234.57 and finer differences do not show in texts built from this.
QString figure(std::optional<double> value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

// "date house studio wallbox days houseDays studioDays", "-" for absent.
QString describe(const EnergyRow& row)
{
    // The first arg call fills %1 to %4 at once; each later call fills the lowest placeholder
    // left, so the order of the calls is the order of the columns.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(row.date.toString(Qt::ISODate), figure(row.house), figure(row.studio), figure(row.wallbox))
        .arg(row.days)
        .arg(row.houseDays)
        .arg(row.studioDays);
}

QStringList describe(const QList<EnergyRow>& rows)
{
    QStringList lines;
    for (const EnergyRow& row : rows)
        lines << describe(row);
    return lines;
}

// Both ends are included, and first after last gives an empty list. With house 1 and studio 2 per
// day, a period's house sum equals its number of days and its studio sum is twice that; the
// wallbox stays absent.
QList<EnergyRow> dailyRows(QDate first, QDate last)
{
    QList<EnergyRow> rows;
    for (QDate d = first; d <= last; d = d.addDays(1))
        rows.append({.date = d, .house = 1.0, .studio = 2.0, .days = 1, .houseDays = 1, .studioDays = 1});
    return rows;
}

// Has the exact type of the table columns. Qt Test checks the type of each streamed value, so a
// bare std::nullopt or a plain double would not fit an optional column; hence also the O(...)
// wrappers below.
const std::optional<double> absent;

} // namespace

class EnergyMathTest : public QObject
{
    Q_OBJECT

private slots:
    void rowsMergeTheFeeds_data()
    {
        QTest::addColumn<EnergyMath::Readings>("readings");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("no readings") << EnergyMath::Readings{} << QStringList{};
        // Sources that are present but hold no date give no rows, just like no sources at all.
        QTest::newRow("empty maps, no coverage end")
            << EnergyMath::Readings{{Source::house, Reading()}, {Source::teslaHistory, Reading()}}
            << QStringList{};
        // The range runs from the first to the last date with data. 2 May is filled in: it counts
        // as a day (1) but not as a house day (0).
        QTest::newRow("a day without any value is a row of absent values")
            << EnergyMath::Readings{{Source::house, reading({{"2025-05-01", 5}, {"2025-05-03", 2}})}}
            << QStringList{"2025-05-01 5 - - 1 1 0", "2025-05-02 - - - 1 0 0", "2025-05-03 2 - - 1 1 0"};
        // The wallbox is covered from its first session on 10 May to the coverage end on 14 May,
        // so 11 to 14 May read 0. The house stretches the rows to 9 and 15 May, where the wallbox
        // is unknown and reads "-".
        QTest::newRow("coverage end: zero after the last session, absent outside")
            << EnergyMath::Readings{{Source::house, reading({{"2025-05-09", 1}, {"2025-05-15", 3}})},
                                    {Source::teslaHistory, reading({{"2025-05-10", 7.5}}, "2025-05-14")}}
            << QStringList{"2025-05-09 1 - - 1 1 0", "2025-05-10 - - 7.5 1 0 0", "2025-05-11 - - 0 1 0 0",
                           "2025-05-12 - - 0 1 0 0", "2025-05-13 - - 0 1 0 0",   "2025-05-14 - - 0 1 0 0",
                           "2025-05-15 3 - - 1 1 0"};
        // Both sources have their last value on 10 May, so the coverage end alone extends the
        // range by two rows. The wallbox is a known 0 there, while the studio stays absent.
        QTest::newRow("coverage end makes the last row")
            << EnergyMath::Readings{{Source::studio, reading({{"2025-05-10", 4}})},
                                    {Source::teslaHistory, reading({{"2025-05-10", 7.5}}, "2025-05-12")}}
            << QStringList{"2025-05-10 - 4 7.5 1 0 1", "2025-05-11 - - 0 1 0 0", "2025-05-12 - - 0 1 0 0"};
        // Coverage needs a first session to start from. Without one, the end date still makes a
        // row, but its wallbox is absent and not 0.
        QTest::newRow("coverage end without sessions covers nothing")
            << EnergyMath::Readings{{Source::teslaHistory, reading({}, "2025-05-14")}}
            << QStringList{"2025-05-14 - - - 1 0 0"};
        // 2 March has a value from both sources, 1 + 2 = 3. 3 March lies between the history's
        // sessions on 2 and 4 March, so it is 0 even without a coverage end.
        QTest::newRow("both wallboxes add up, the gap between them is zero")
            << EnergyMath::Readings{{Source::pulsar, reading({{"2023-03-01", 4}, {"2023-03-02", 1}})},
                                    {Source::teslaHistory, reading({{"2023-03-02", 2}, {"2023-03-04", 3}})}}
            << QStringList{"2023-03-01 - - 4 1 0 0", "2023-03-02 - - 3 1 0 0", "2023-03-03 - - 0 1 0 0",
                           "2023-03-04 - - 3 1 0 0"};
        // With no coverage end, coverage stops at the last session: the wallbox is known on 2
        // January only, and 3 January is absent, not 0.
        QTest::newRow("cached retired wallbox alone, absent after its last day")
            << EnergyMath::Readings{{Source::house, reading({{"2023-01-01", 2}, {"2023-01-03", 1}})},
                                    {Source::pulsar, reading({{"2023-01-02", 1}})}}
            << QStringList{"2023-01-01 2 - - 1 1 0", "2023-01-02 - - 1 1 0 0", "2023-01-03 1 - - 1 1 0"};
        // The snapshot's date still widens the range, which is why 1 May has a row, but its 9 does
        // not reach the wallbox column.
        QTest::newRow("the charger snapshot is no wallbox feed")
            << EnergyMath::Readings{{Source::tesla, reading({{"2025-05-01", 9}})},
                                    {Source::house, reading({{"2025-05-02", 1}})}}
            << QStringList{"2025-05-01 - - - 1 0 0", "2025-05-02 1 - - 1 1 0"};
        // Rows must advance by calendar date. Adding 24 hours to the midnight of 31 March would
        // land at 01:00 on 1 April. Here that day has a studio value only, so its counters read 1
        // 0 1.
        QTest::newRow("spring change: the 23-hour day is one row")
            << EnergyMath::Readings{{Source::house, reading({{"2024-03-30", 1}, {"2024-04-01", 2}})},
                                    {Source::studio, reading({{"2024-03-31", 3}})}}
            << QStringList{"2024-03-30 1 - - 1 1 0", "2024-03-31 - 3 - 1 0 1", "2024-04-01 2 - - 1 1 0"};
        QTest::newRow("autumn change: the 25-hour day is one row")
            << EnergyMath::Readings{{Source::house,
                                     reading({{"2024-10-26", 1}, {"2024-10-27", 2}, {"2024-10-28", 3}})}}
            << QStringList{"2024-10-26 1 - - 1 1 0", "2024-10-27 2 - - 1 1 0", "2024-10-28 3 - - 1 1 0"};
    }
    void rowsMergeTheFeeds()
    {
        QFETCH(EnergyMath::Readings, readings);
        QFETCH(QStringList, rows);
        QCOMPARE(describe(EnergyMath::rows(readings)), rows);
    }

    void rowsOfTenYearsHaveNoGaps()
    {
        Reading house;
        // Only one day in three has a value. Counting in threes from 1 January 2015 ends on 30
        // December 2024, not on the 31st, so the expected size is taken from the map and not from
        // the loop's limits.
        for (QDate d(2015, 1, 1); d <= QDate(2024, 12, 31); d = d.addDays(3))
            house.daily[d] = 1;
        const auto rows = EnergyMath::rows({{Source::house, house}});
        // daysTo gives the distance between two dates, so 1 is added to count both ends: 3651 + 1
        // = 3652 rows.
        QCOMPARE(rows.size(), house.daily.begin()->first.daysTo(house.daily.rbegin()->first) + 1);
        // The size alone would miss a doubled date that makes up for a skipped one; comparing
        // neighbours catches it.
        for (qsizetype i = 1; i < rows.size(); ++i)
            QCOMPARE(rows[i - 1].date.addDays(1), rows[i].date);
    }

    void derivedValues_data()
    {
        QTest::addColumn<std::optional<double>>("house");
        QTest::addColumn<std::optional<double>>("studio");
        QTest::addColumn<std::optional<double>>("wallbox");
        QTest::addColumn<std::optional<double>>("generation");
        QTest::addColumn<std::optional<double>>("balance");
        using O = std::optional<double>;
        // Generation sums the known plants, so a missing studio adds nothing: 5. The balance is
        // generation minus wallbox, 5 - 7.5 = -2.5, and may be negative.
        QTest::newRow("one plant missing counts 0") << O(5.0) << absent << O(7.5) << O(5.0) << O(-2.5);
        QTest::newRow("both plants") << O(5.0) << O(2.5) << O(1.0) << O(7.5) << O(6.5);
        // With no plant known, generation is absent and not 0, and so the balance is absent too,
        // although the wallbox is known.
        QTest::newRow("no plant") << absent << absent << O(1.0) << absent << absent;
        QTest::newRow("no wallbox") << O(5.0) << O(1.0) << absent << O(6.0) << absent;
        // One plant known to be 0 is enough for a known generation of 0, and 0 - 0 gives a known
        // balance.
        QTest::newRow("zeros stay zeros") << O(0.0) << absent << O(0.0) << O(0.0) << O(0.0);
    }
    void derivedValues()
    {
        QFETCH(std::optional<double>, house);
        QFETCH(std::optional<double>, studio);
        QFETCH(std::optional<double>, wallbox);
        QFETCH(std::optional<double>, generation);
        QFETCH(std::optional<double>, balance);
        const EnergyRow row{.date = QDate(2025, 1, 1), .house = house, .studio = studio, .wallbox = wallbox};
        QCOMPARE(row.generation(), generation);
        QCOMPARE(row.balance(), balance);
    }

    void monthSumsAndCounters()
    {
        // 5 and 21 January lose their studio value. The month then has house 31 x 1 = 31, studio
        // 29 x 2 = 58 and wallbox 0 + 2.5 = 2.5, with counters 31, 31 and 29.
        QList<EnergyRow> january = dailyRows(QDate(2025, 1, 1), QDate(2025, 1, 31));
        january[4].studio.reset();
        // The counter is stored apart from the value, so both are changed together; otherwise the
        // row would claim a known studio day without a figure.
        january[4].studioDays = 0;
        january[20].studio.reset();
        january[20].studioDays = 0;
        january[0].wallbox = 0.0; // a covered day without charging
        january[1].wallbox = 2.5;

        auto months = EnergyMath::aggregate(january, Resolution::month);
        QCOMPARE(describe(months), QStringList{"2025-01-01 31 58 2.5 31 31 29"});
        // 29 studio days out of 31 are enough to make the month incomplete, although it has a
        // studio sum.
        QVERIFY(!months[0].complete());

        for (EnergyRow& row : january) {
            row.studio.reset();
            row.studioDays = 0;
            row.wallbox.reset();
        }
        january[10].wallbox = 0.0;
        months = EnergyMath::aggregate(january, Resolution::month);
        // Unknown stays unknown; one known zero makes the sum zero.
        QCOMPARE(describe(months), QStringList{"2025-01-01 31 - 0 31 31 0"});
    }

    void periodsAcrossYearsAndDaylightSaving_data()
    {
        // The step travels as an int, which needs no metatype declaration, and is turned back
        // through Resolution::Value in the test.
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QStringList>("periods"); // "start days label"
        // A period is dated by its calendar start, not by its first row: data from 15 January
        // falls under 1 December. The days count rows present, 17 in January + 28 in February =
        // 45.
        QTest::newRow("season, winter across the new year")
            << int(Resolution::season) << QDate(2025, 1, 15) << QDate(2025, 3, 15)
            << QStringList{"2024-12-01 45 Winter 2024/25", "2025-03-01 15 Frühling 2025"};
        QTest::newRow("month, over both changes of daylight-saving time")
            << int(Resolution::month) << QDate(2024, 3, 30) << QDate(2024, 4, 1)
            << QStringList{"2024-03-01 2 März 2024", "2024-04-01 1 April 2024"};
        QTest::newRow("quarter, over the new year")
            << int(Resolution::quarter) << QDate(2024, 10, 1) << QDate(2025, 4, 30)
            << QStringList{"2024-10-01 92 Q4 2024", "2025-01-01 90 Q1 2025", "2025-04-01 30 Q2 2025"};
        QTest::newRow("year, cut off at both ends")
            << int(Resolution::year) << QDate(2023, 12, 31) << QDate(2024, 1, 2)
            << QStringList{"2023-01-01 1 2023", "2024-01-01 2 2024"};
        // The four seasons split the 365 days without overlap: 92 + 92 + 91 + 90.
        QTest::newRow("season, a whole year")
            << int(Resolution::season) << QDate(2024, 3, 1) << QDate(2025, 2, 28)
            << QStringList{"2024-03-01 92 Frühling 2024", "2024-06-01 92 Sommer 2024",
                           "2024-09-01 91 Herbst 2024", "2024-12-01 90 Winter 2024/25"};
    }
    void periodsAcrossYearsAndDaylightSaving()
    {
        QFETCH(int, resolution);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QStringList, periods);
        const Resolution step = Resolution::Value(resolution);
        QStringList found;
        for (const EnergyRow& row : EnergyMath::aggregate(dailyRows(first, last), step)) {
            QCOMPARE(row.houseDays, row.days);
            // Each input row has house 1.0, so the sum must equal the day count; a row lost or
            // added twice would show up in one of the two checks or in the expected text.
            QCOMPARE(*row.house, double(row.days));
            found << QStringLiteral("%1 %2 %3")
                         .arg(row.date.toString(Qt::ISODate))
                         .arg(row.days)
                         .arg(step.label(row.date));
        }
        QCOMPARE(found, periods);
    }

    void aggregateOrder()
    {
        QList<EnergyRow> rows = dailyRows(QDate(2025, 1, 30), QDate(2025, 2, 2));
        // The order becomes 2 February, 31 January, 1 February, 30 January, so the months
        // alternate.
        std::swap(rows[0], rows[3]);
        // A day step keeps the input as it is, unsorted too.
        QCOMPARE(EnergyMath::aggregate(rows, Resolution::day), rows);
        // Periods come out in date order and each once, though February is met first and the
        // months are interleaved. Grouping only neighbouring rows would give four periods here.
        QCOMPARE(describe(EnergyMath::aggregate(rows, Resolution::month)),
                 (QStringList{"2025-01-01 2 4 - 2 2 2", "2025-02-01 2 4 - 2 2 2"}));
    }

    void sum_data()
    {
        QTest::addColumn<QList<std::optional<double>>>("values");
        QTest::addColumn<std::optional<double>>("sum");
        using O = std::optional<double>;
        // An empty list and a list of absent values both sum to absent. A single known value, even
        // 0, makes the sum known; the absent ones are then skipped, as in 1.5 + 2.0 = 3.5.
        QTest::newRow("empty") << QList<O>{} << absent;
        QTest::newRow("all absent") << QList<O>{absent, absent} << absent;
        QTest::newRow("absent and zero") << QList<O>{absent, 0.0} << O(0.0);
        QTest::newRow("mixed") << QList<O>{1.5, absent, 2.0} << O(3.5);
    }
    void sum()
    {
        QFETCH(QList<std::optional<double>>, values);
        QFETCH(std::optional<double>, sum);
        QCOMPARE(EnergyMath::sum(values), sum);
    }

    void resolutionStartAndLabel_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QString>("label");
        QTest::newRow("day") << int(Resolution::day) << QDate(2025, 3, 7) << QDate(2025, 3, 7)
                             << "07.03.2025";
        QTest::newRow("day, autumn change")
            << int(Resolution::day) << QDate(2024, 10, 27) << QDate(2024, 10, 27) << "27.10.2024";
        // The year is padded to four digits, so 999 reads 0999.
        QTest::newRow("day, year before 1000")
            << int(Resolution::day) << QDate(999, 1, 2) << QDate(999, 1, 2) << "02.01.0999";
        QTest::newRow("month") << int(Resolution::month) << QDate(2025, 3, 31) << QDate(2025, 3, 1)
                               << "März 2025";
        QTest::newRow("month, December")
            << int(Resolution::month) << QDate(2024, 12, 31) << QDate(2024, 12, 1) << "Dezember 2024";
        QTest::newRow("quarter, first day")
            << int(Resolution::quarter) << QDate(2025, 1, 1) << QDate(2025, 1, 1) << "Q1 2025";
        QTest::newRow("quarter, 31 December")
            << int(Resolution::quarter) << QDate(2025, 12, 31) << QDate(2025, 10, 1) << "Q4 2025";
        QTest::newRow("quarter, June")
            << int(Resolution::quarter) << QDate(2025, 6, 30) << QDate(2025, 4, 1) << "Q2 2025";
        // January and February belong to the winter that began the December before, so both start
        // and label reach back to 2024.
        QTest::newRow("season, February")
            << int(Resolution::season) << QDate(2025, 2, 28) << QDate(2024, 12, 1) << "Winter 2024/25";
        QTest::newRow("season, 1 December")
            << int(Resolution::season) << QDate(2024, 12, 1) << QDate(2024, 12, 1) << "Winter 2024/25";
        QTest::newRow("season, 1 March")
            << int(Resolution::season) << QDate(2025, 3, 1) << QDate(2025, 3, 1) << "Frühling 2025";
        QTest::newRow("season, August")
            << int(Resolution::season) << QDate(2025, 8, 31) << QDate(2025, 6, 1) << "Sommer 2025";
        QTest::newRow("season, November")
            << int(Resolution::season) << QDate(2025, 11, 30) << QDate(2025, 9, 1) << "Herbst 2025";
        // The part after the slash is the following year's last two digits with a leading zero
        // kept: 2100 gives 00.
        QTest::newRow("season, century in December")
            << int(Resolution::season) << QDate(2099, 12, 31) << QDate(2099, 12, 1) << "Winter 2099/00";
        QTest::newRow("season, century in January")
            << int(Resolution::season) << QDate(2000, 1, 1) << QDate(1999, 12, 1) << "Winter 1999/00";
        QTest::newRow("year") << int(Resolution::year) << QDate(2025, 7, 4) << QDate(2025, 1, 1) << "2025";
    }
    void resolutionStartAndLabel()
    {
        QFETCH(int, resolution);
        QFETCH(QDate, date);
        QFETCH(QDate, start);
        QFETCH(QString, label);
        const Resolution step = Resolution::Value(resolution);
        QCOMPARE(step.start(date), start);
        QCOMPARE(step.label(date), label);
        // An aggregated row keeps only the start of its period, so the label made from that start
        // must match the label of any date tested here.
        QCOMPARE(step.label(start), label);
    }

    void resolutionRawValues()
    {
        QStringList raw;
        // Each step must survive the way to its raw text and back; the list collected here also
        // pins the order, from the shortest step to the longest.
        for (Resolution step : Resolution::allCases()) {
            raw << step.rawValue();
            QCOMPARE(Resolution::fromRawValue(step.rawValue()), std::optional<Resolution>(step));
        }
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(raw, (QStringList{"Tag", "Monat", "Quartal", "Jahreszeit", "Jahr"}));
        // Matching is case-sensitive, and an unknown text gives an empty optional instead of a
        // default step.
        QVERIFY(!Resolution::fromRawValue(u"monat"));
        QVERIFY(!Resolution::fromRawValue(u"Woche"));
    }

    void csvText()
    {
        // The three rows cover a missing studio, a missing wallbox beside a studio of 0, and a day
        // without any value. 28 February and 1 March also fall into different seasons, which the
        // second export needs.
        const QList<EnergyRow> rows{
            {.date = QDate(2025, 2, 28), .house = 5.0, .wallbox = 7.5, .days = 1, .houseDays = 1},
            {.date = QDate(2025, 3, 1),
             .house = 1234.5678,
             .studio = 0.0,
             .days = 1,
             .houseDays = 1,
             .studioDays = 1},
            {.date = QDate(2025, 3, 2), .days = 1},
        };
        const QString header =
            "Datum;PV Haus (kWh);PV Atelier (kWh);Gesamterzeugung bekannt (kWh);Wallbox Alt + "
            "Tesla erfasst (kWh);Rechnerischer Rest PV minus Wallbox (kWh);PV Datenstatus";
        // Figures have a decimal comma, three rounded decimals and no thousands separator:
        // 1234.5678 becomes 1234,568. Absent values are empty fields, while the studio's 0 is
        // written as 0,000. Only the row with both plants known is "vollständig"; the missing
        // wallbox does not matter for that.
        QCOMPARE(EnergyMath::csv(rows), header + "\n"
                                                 "2025-02-28;5,000;;5,000;7,500;-2,500;Teilwert\n"
                                                 "2025-03-01;1234,568;0,000;1234,568;;;vollständig\n"
                                                 "2025-03-02;;;;;;Teilwert");
        // A resolution only appends the period label. It does not sum the rows, so 1 and 2 March
        // stay separate lines with the same label.
        QCOMPARE(EnergyMath::csv(rows, Resolution::season),
                 header + ";Zeitraum\n"
                          "2025-02-28;5,000;;5,000;7,500;-2,500;Teilwert;Winter 2024/25\n"
                          "2025-03-01;1234,568;0,000;1234,568;;;vollständig;Frühling 2025\n"
                          "2025-03-02;;;;;;Teilwert;Frühling 2025");
        // The line break belongs to the header and stands between rows. An empty list therefore
        // ends with one, while a filled list does not.
        QCOMPARE(EnergyMath::csv({}), header + "\n");
        QCOMPARE(EnergyMath::csv({}, Resolution::month), header + ";Zeitraum\n");
    }

    void rowJson()
    {
        // On 31 March 2024 the clocks change after midnight, so the day still starts at UTC+1,
        // which is 23:00 UTC on 30 March.
        const EnergyRow row{
            .date = QDate(2024, 3, 31), .house = 5.25, .wallbox = 0.0, .days = 1, .houseDays = 1};
        const QJsonObject json = row.toJson();
        // QJsonObject keeps its keys sorted, so the text is stable. The absent studio has no key
        // at all, while the wallbox's known 0 is written.
        QCOMPARE(QJsonDocument(json).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"date":"2024-03-30T23:00:00Z","days":1,"house":5.25,"houseDays":1,)"
                            R"("studioDays":0,"wallbox":0})"));
        QCOMPARE(EnergyRow::fromJson(json), row);

        // A summer day starts at 22:00 UTC of the day before; it stays its own day in any machine zone.
        const auto summer = EnergyRow::fromJson(QJsonDocument::fromJson(R"({"date":"2024-06-30T22:00:00Z",
            "days":30,"houseDays":29,"studioDays":30,"studio":null})")
                                                    .object());
        // 22:00 UTC plus two hours of summer time is midnight on 1 July.
        QCOMPARE(summer.date, QDate(2024, 7, 1));
        // An explicit null reads as absent, as a missing key does.
        QVERIFY(!summer.studio);
        QCOMPARE(summer.houseDays, 29);
    }

    void rowJsonRefuses_data()
    {
        // Each case breaks one thing and leaves the rest valid. Date and counters are required,
        // whereas an energy value may be missing but must be a number when present, so the text
        // "5" is refused and not converted.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("date missing") << QByteArray(R"({"days":1,"houseDays":1,"studioDays":1})");
        QTest::newRow("date not ISO")
            << QByteArray(R"({"date":"2024-06-30","days":1,"houseDays":1,"studioDays":1})");
        QTest::newRow("counter missing")
            << QByteArray(R"({"date":"2024-06-30T22:00:00Z","days":1,"houseDays":1})");
        QTest::newRow("counter not whole")
            << QByteArray(R"({"date":"2024-06-30T22:00:00Z","days":1.5,"houseDays":1,"studioDays":1})");
        QTest::newRow("energy as text") << QByteArray(
            R"({"date":"2024-06-30T22:00:00Z","days":1,"houseDays":1,"studioDays":1,"house":"5"})");
    }
    void rowJsonRefuses()
    {
        QFETCH(QByteArray, json);
        // Text that is not valid JSON becomes an empty object here and is refused for its missing
        // date, so new cases must be well-formed to test what they name.
        QVERIFY_THROWS_EXCEPTION(DataError, EnergyRow::fromJson(QJsonDocument::fromJson(json).object()));
    }
};

ENLUMO_TEST(EnergyMathTest)
#include "tst_EnergyMath.moc"
