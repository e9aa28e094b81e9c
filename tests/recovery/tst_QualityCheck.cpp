/*
 * Checks the findings that QualityCheck derives from meter readings and daily PV rows: reading
 * gaps, unusual net balances, an overdue reading and missing PV values, then their order, CSV and
 * JSON forms. The helpers build short series with known averages, and meterOnly picks a current
 * time at which no reading is overdue. Data-driven tests compare the complete German detail text,
 * so the numbers in it pin down the median, the limit and the day counts.
 */
#include "core/Dates.h"
#include "recovery/QualityCheck.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <limits>

namespace {

using Findings = QList<QualityFinding>;

MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    MeterReading result;
    result.day = day;
    result.value = value;
    result.newMeter = newMeter;
    return result;
}

// Daily readings from `first`, each `step` kWh above the one before.
QList<MeterReading> daily(QDate first, int count, double step, double start = 1000)
{
    QList<MeterReading> readings;
    for (int i = 0; i < count; ++i)
        readings.append(reading(Dates::key(first.addDays(i)), start + step * i));
    return readings;
}

// Studio defaults to a measured value, so a test that concerns only the house gets no studio gap
// by accident. Passing std::nullopt marks a day without a measurement, which differs from 0.
EnergyRow row(QDate day, std::optional<double> house, std::optional<double> studio = 1.0)
{
    EnergyRow result;
    result.date = day;
    result.house = house;
    result.studio = studio;
    result.days = 1;
    return result;
}

QStringList titles(const Findings& findings)
{
    QStringList result;
    for (const QualityFinding& finding : findings)
        result << finding.day + QLatin1Char(' ') + finding.source + QLatin1Char(' ') + finding.title;
    return result;
}

// Noon on a Brussels day, so the machine's zone cannot move it.
QDateTime noon(QDate day)
{
    // The seconds count elapsed time, so on a day when the clocks change this is 11 or 13 o'clock,
    // still well inside the same day.
    return Dates::startOfDay(day).addSecs(12 * 3600);
}

Findings meterOnly(const QList<MeterReading>& readings, double minimum = 30)
{
    // The day after the last reading, so nothing is overdue.
    QDate last;
    // A null QDate sorts before every valid one, so the first reading replaces it and the readings
    // need no order. The list must not be empty, or the current time below would be built from an
    // invalid date.
    for (const MeterReading& r : readings)
        last = std::max(last, r.date());
    return QualityCheck::findings({}, readings, minimum, noon(last.addDays(1)));
}

} // namespace

class QualityCheckTest : public QObject
{
    Q_OBJECT

private slots:
    // The finding is dated at the end of the interval, 5 March, and counts 4 days from the 1st.
    // The step from the 5th to the 6th is a single day and adds nothing, hence one finding. The id
    // joins day, source and title without separators.
    void aGapNamesBothDaysAndCountsCalendarDays()
    {
        const Findings found =
            meterOnly({reading("2026-03-01", 100), reading("2026-03-05", 140), reading("2026-03-06", 150)});
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].day, QStringLiteral("2026-03-05"));
        QCOMPARE(found[0].source, QStringLiteral("Zähler"));
        QCOMPARE(found[0].title, QStringLiteral("Ableselücke"));
        QCOMPARE(found[0].detail,
                 QStringLiteral("Zwischen 2026-03-01 und 2026-03-05 liegen 4 Tage. Die Differenz "
                                "gehört zum gesamten Intervall."));
        QCOMPARE(found[0].id(), QStringLiteral("2026-03-05ZählerAbleselücke"));
    }

    // Across the change to summer time the gap is still whole days.
    void aGapOverDaylightSavingCountsDays()
    {
        // Only 47 hours lie between these midnights because the clocks go forward on 29 March.
        // Dividing hours by 24 and rounding down would give 1 day.
        const Findings found = meterOnly({reading("2026-03-28", 100), reading("2026-03-30", 120)});
        QCOMPARE(found.size(), 1);
        QVERIFY(found[0].detail.contains(QStringLiteral(" liegen 2 Tage.")));
    }

    void netBalanceTest_data()
    {
        QTest::addColumn<QList<MeterReading>>("readings");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<QStringList>("details");
        const QDate first(2026, 1, 1);
        // Ten averages of 10 kWh/day: MAD 0, so the limit is the minimum.
        const auto withLast = [first](double lastStep, int history = 10) {
            // One reading more than averages is needed: a history of 10 takes 11 readings, from
            // 1000 to 1100. The reading appended next is a day later, so lastStep is exactly the
            // average under test.
            QList<MeterReading> readings = daily(first, history + 1, 10);
            readings.append(
                reading(Dates::key(first.addDays(history + 1)), readings.last().value + lastStep));
            return readings;
        };
        // 40 differs from the median 10 by exactly 30, and the limit itself is still allowed. The
        // next row, at 40.1, crosses it.
        QTest::newRow("equal to the limit") << withLast(40) << 30.0 << QStringList{};
        QTest::newRow("just above the limit")
            << withLast(40.1) << 30.0
            << QStringList{
                   "Ø 40,1 kWh/Tag; vorheriger Median 10,0. Abweichung größer als 30,0 kWh/Tag. Ablesung, "
                   "Wetter und größere Verbraucher prüfen; Einspeisung darf negativ sein."};
        QTest::newRow("export far below, negative text")
            << withLast(-25) << 30.0
            << QStringList{
                   "Ø -25,0 kWh/Tag; vorheriger Median 10,0. Abweichung größer als 30,0 kWh/Tag. Ablesung, "
                   "Wetter und größere Verbraucher prüfen; Einspeisung darf negativ sein."};
        // 400 is far outside any limit, so only the short history of nine averages can keep it
        // from being reported.
        QTest::newRow("nine earlier averages are not tested") << withLast(400, 9) << 30.0 << QStringList{};
        // The difference of 5.5 would exceed 3 as well. What shows the raised minimum is the 5,0
        // in the text.
        QTest::newRow("a minimum of 3 acts as 5")
            << withLast(15.5) << 3.0
            << QStringList{
                   "Ø 15,5 kWh/Tag; vorheriger Median 10,0. Abweichung größer als 5,0 kWh/Tag. Ablesung, "
                   "Wetter und größere Verbraucher prüfen; Einspeisung darf negativ sein."};
        QTest::newRow("infinity acts as 30")
            << withLast(40) << std::numeric_limits<double>::infinity() << QStringList{};
        // Every comparison with NaN is false, so a NaN used as the limit would silence the test.
        // The row expects the same report as with 30.
        QTest::newRow("NaN acts as 30")
            << withLast(40.1) << std::numeric_limits<double>::quiet_NaN()
            << QStringList{"Ø 40,1 kWh/Tag; vorheriger Median 10,0. Abweichung größer "
                           "als 30,0 kWh/Tag. Ablesung, Wetter und größere Verbraucher "
                           "prüfen; Einspeisung darf negativ sein."};

        // An even history of 0,0,…,10,10 (six each): median 5, MAD 5, limit 44,478.
        QList<MeterReading> even;
        // Thirteen readings give twelve averages, six of 0 and six of 10, and value ends at 60.
        // Each average is 5 away from the median, which makes the median deviation 5 too.
        double value = 0;
        even.append(reading(Dates::key(first), value));
        for (int i = 1; i <= 12; ++i) {
            value += i <= 6 ? 0 : 10;
            even.append(reading(Dates::key(first.addDays(i)), value));
        }
        QList<MeterReading> evenAbove = even;
        // The difference from the median is 49.5 - 5 = 44.5, just above 44.478. The text rounds
        // that limit to 44,5, so it seems equal to the difference.
        evenAbove.append(reading(Dates::key(first.addDays(13)), value + 49.5));
        QTest::newRow("even count: mean of the middle two")
            << evenAbove << 30.0
            << QStringList{
                   "Ø 49,5 kWh/Tag; vorheriger Median 5,0. Abweichung größer als 44,5 kWh/Tag. Ablesung, "
                   "Wetter und größere Verbraucher prüfen; Einspeisung darf negativ sein."};
        QList<MeterReading> evenBelow = even;
        // Here 49.4 - 5 = 44.4 stays below 44.478. It would exceed the minimum of 30, so silence
        // shows that the limit grows with the spread.
        evenBelow.append(reading(Dates::key(first.addDays(13)), value + 49.4));
        QTest::newRow("even count, within the scaled spread") << evenBelow << 30.0 << QStringList{};
    }
    void netBalanceTest()
    {
        QFETCH(QList<MeterReading>, readings);
        QFETCH(double, minimum);
        QFETCH(QStringList, details);
        QStringList found;
        for (const QualityFinding& finding : meterOnly(readings, minimum)) {
            // Other kinds of findings are passed over, so the rows describe net balance reports
            // alone.
            if (finding.title == QStringLiteral("Ungewöhnlicher Netzsaldo"))
                found << finding.detail;
        }
        QCOMPARE(found, details);
    }

    // A new meter empties the history: its first intervals are not tested,
    // and its own interval adds neither a gap nor an average.
    void aNewMeterStartsTheComparisonAnew()
    {
        const QDate first(2026, 1, 1);
        QList<MeterReading> readings = daily(first, 15, 10);
        // The old meter stood at 1140 on 15 January, the new one starts at 5 on the 21st. Taken as
        // an ordinary interval this would be a gap of 6 days with a steeply negative average.
        readings.append(reading(Dates::key(first.addDays(20)), 5, true));
        for (int i = 1; i <= 9; ++i)
            readings.append(reading(Dates::key(first.addDays(20 + i)), 5 + 100.0 * i));
        // Each new average is 100, against 10 on the old meter. Had the old history been kept, the
        // difference of 90 would exceed the limit of 30 and be reported.
        QCOMPARE(titles(meterOnly(readings)), QStringList{});

        // The tenth average is not tested either; the eleventh is, against the ten before it.
        readings.append(reading(Dates::key(first.addDays(30)), readings.last().value + 100));
        QCOMPARE(titles(meterOnly(readings)), QStringList{});
        readings.append(reading(Dates::key(first.addDays(31)), readings.last().value + 200));
        // Ten averages of 100 now form the history with a spread of 0. The step of 200 is 100
        // away, above the minimum of 30, and falls on 1 February.
        QCOMPARE(titles(meterOnly(readings)), QStringList{"2026-02-01 Zähler Ungewöhnlicher Netzsaldo"});
    }

    void overdueReading_data()
    {
        QTest::addColumn<QDate>("latest");
        QTest::addColumn<QStringList>("details");
        const QDate today(2026, 10, 25); // the day summer time ends
        QTest::newRow("today") << today << QStringList{};
        QTest::newRow("yesterday") << today.addDays(-1) << QStringList{};
        QTest::newRow("two days before")
            << today.addDays(-2) << QStringList{"Die letzte Ablesung stammt vom 2026-10-23 (vor 2 Tagen)."};
        QTest::newRow("after today") << today.addDays(3) << QStringList{};
    }
    void overdueReading()
    {
        QFETCH(QDate, latest);
        QFETCH(QStringList, details);
        // Must stay the same date as in overdueReading_data, whose rows are counted from it.
        const QDate today(2026, 10, 25);
        // Late in the evening, where a day count from hours would round differently.
        const QDateTime now = Dates::startOfDay(today).addSecs(23 * 3600 + 1800);
        // The two readings lie on consecutive days, so they produce no gap and the age of the
        // later one is what varies between rows.
        const Findings found = QualityCheck::findings(
            {}, {reading(Dates::key(latest.addDays(-1)), 1), reading(Dates::key(latest), 2)}, 30, now);
        QStringList seen;
        for (const QualityFinding& finding : found) {
            if (finding.title == QStringLiteral("Ablesung nachtragen")) {
                // The finding is dated today, when the reading is due, while its text names the
                // day of the last reading.
                QCOMPARE(finding.day, QStringLiteral("2026-10-25"));
                seen << finding.detail;
            }
        }
        QCOMPARE(seen, details);
        // Without any reading there is no last day to count from, and nothing is reported as
        // overdue.
        QVERIFY(QualityCheck::findings({}, {}, 30, now).isEmpty());
    }

    void pvGaps_data()
    {
        QTest::addColumn<QList<EnergyRow>>("rows");
        QTest::addColumn<QStringList>("details");
        const QDate d(2026, 5, 1);
        QTest::newRow("one missing day")
            << QList<EnergyRow>{row(d, 5), row(d.addDays(1), std::nullopt), row(d.addDays(2), 6)}
            << QStringList{"PV Haus 2026-05-02 bis 2026-05-02: 1 Tage ohne Messwert innerhalb der bekannten "
                           "Quellenabdeckung. Nicht als 0 kWh gewertet."};
        // The rows arrive as 4, 2, 1 and 3 May. The two empty days form one run only once they are
        // sorted by date.
        QTest::newRow("rows out of order, a run of two")
            << QList<EnergyRow>{row(d.addDays(3), 6), row(d.addDays(1), std::nullopt), row(d, 5),
                                row(d.addDays(2), std::nullopt)}
            << QStringList{"PV Haus 2026-05-02 bis 2026-05-03: 2 Tage ohne Messwert innerhalb der bekannten "
                           "Quellenabdeckung. Nicht als 0 kWh gewertet."};
        // Empty days before the first or after the last value lie outside the known coverage. The
        // days from 3 to 5 May have no row at all and are not reported either.
        QTest::newRow("edges and days without a row are not seen")
            << QList<EnergyRow>{row(d, std::nullopt), row(d.addDays(1), 5), row(d.addDays(5), 6),
                                row(d.addDays(6), std::nullopt)}
            << QStringList{};
        QTest::newRow("zero is a value")
            << QList<EnergyRow>{row(d, 5), row(d.addDays(1), 0), row(d.addDays(2), 6)} << QStringList{};
        // With no value there are no first and last measured days for a gap to lie between, so an
        // entirely empty series stays silent.
        QTest::newRow("a plant without any value")
            << QList<EnergyRow>{row(d, std::nullopt, std::nullopt),
                                row(d.addDays(1), std::nullopt, std::nullopt)}
            << QStringList{};
        QTest::newRow("both plants, studio first")
            << QList<EnergyRow>{row(d, 5, 1), row(d.addDays(1), std::nullopt, std::nullopt),
                                row(d.addDays(2), 6, 1)}
            << QStringList{
                   "PV Atelier 2026-05-02 bis 2026-05-02: 1 Tage ohne Messwert innerhalb der bekannten "
                   "Quellenabdeckung. Nicht als 0 kWh gewertet.",
                   "PV Haus 2026-05-02 bis 2026-05-02: 1 Tage ohne Messwert innerhalb der bekannten "
                   "Quellenabdeckung. Nicht als 0 kWh gewertet."};
    }
    void pvGaps()
    {
        QFETCH(QList<EnergyRow>, rows);
        QFETCH(QStringList, details);
        QStringList found;
        for (const QualityFinding& finding : QualityCheck::findings(rows, {}, 30, noon(QDate(2026, 6, 1)))) {
            // The detail text begins with the first missing day in ten characters, so this ties
            // the date of the finding to the start of the run.
            QCOMPARE(finding.day, finding.detail.left(10));
            found << finding.source + QLatin1Char(' ') + finding.detail;
        }
        QCOMPARE(found, details);
    }

    void laterDaysFirstThenById()
    {
        const QDate d(2026, 3, 1);
        // On 2026-03-05: a studio gap, a house gap, a reading gap and (today) the overdue reading.
        QList<EnergyRow> rows;
        // Index 4 is 5 March, empty for both plants. The row for 6 March is needed although it
        // lies after the current day: without it the empty day would be at the edge and go unseen.
        for (int i = 0; i < 6; ++i)
            rows.append(row(d.addDays(i), i == 4 ? std::nullopt : std::optional(5.0),
                            i == 4 ? std::nullopt : std::optional(1.0)));
        // The intervals of 8 and 3 days give gaps dated 28 February and 3 March. The last reading
        // is 2 days old on 5 March, which adds the overdue finding.
        const QList<MeterReading> readings{reading("2026-02-20", 1), reading("2026-02-28", 10),
                                           reading("2026-03-03", 20)};
        const Findings found = QualityCheck::findings(rows, readings, 30, noon(QDate(2026, 3, 5)));
        // Days run from latest to earliest. Within 5 March the ids decide, so PV Atelier comes
        // before PV Haus and both before Zähler.
        QCOMPARE(
            titles(found),
            (QStringList{"2026-03-05 PV Atelier Fehlende PV-Tageswerte",
                         "2026-03-05 PV Haus Fehlende PV-Tageswerte", "2026-03-05 Zähler Ablesung nachtragen",
                         "2026-03-03 Zähler Ableselücke", "2026-02-28 Zähler Ableselücke"}));
    }

    void csvQuotesEveryField()
    {
        // An empty list still gives the header, which is unquoted and ends with a newline.
        QCOMPARE(QualityCheck::csv({}), QStringLiteral("Datum;Quelle;Hinweis;Begründung\n"));
        const Findings findings{{"2026-03-05", "Zähler", "Ableselücke", "Er sagte \"4 Tage\"; ok"},
                                {"2026-03-01", "PV Haus", "Fehlende PV-Tageswerte", "x"}};
        // Quotes inside a field are doubled, and the surrounding ones let the semicolon stay in
        // the text. Rows are separated by newlines, with none after the last.
        QCOMPARE(QualityCheck::csv(findings),
                 QStringLiteral("Datum;Quelle;Hinweis;Begründung\n"
                                "\"2026-03-05\";\"Zähler\";\"Ableselücke\";\"Er sagte \"\"4 Tage\"\"; ok\"\n"
                                "\"2026-03-01\";\"PV Haus\";\"Fehlende PV-Tageswerte\";\"x\""));
    }

    void findingJsonNeedsAllFourStrings()
    {
        const QualityFinding finding{"2026-03-05", "Zähler", "Ableselücke", "d"};
        QCOMPARE(QualityFinding::fromJson(finding.toJson()), finding);
        QJsonObject missing = finding.toJson();
        missing.remove(QStringLiteral("detail"));
        QVERIFY_THROWS_EXCEPTION(std::exception, QualityFinding::fromJson(missing));
    }
};

ENLUMO_TEST(QualityCheckTest)
#include "tst_QualityCheck.moc"
