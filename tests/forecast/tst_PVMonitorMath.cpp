/*
 * Feeds hand-built daily yields to the pure PV monitor calculations and compares the results with
 * numbers worked out by hand. Rows go through PVMonitorMath::days, which yields one PVMonitorDay
 * per Brussels day, oldest first, and those days then go through PVMonitorMath::findings, which
 * yields the findings newest first. A helper fixes the plant ratings at 10 and 5 kWp and the end
 * of the range, so a test supplies just the rows and the options it cares about. Settings
 * validation and JSON conversion are checked apart from the calculation.
 */
#include "ForecastFixtures.h"
#include "core/MeterError.h"
#include "forecast/PVMonitor.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

using Kind = PVMonitorFinding::Kind;

// The evaluated range ends on 2026-06-30: its last Brussels minute, 21:59 UTC.
const QDateTime through(QDate(2026, 6, 30), QTime(21, 59), Qt::UTC);
// Must stay the Brussels date of the timestamp above: 21:59 UTC plus two hours of summer time is
// 23:59 on the 30th.
const QDate last(2026, 6, 30);

// An empty optional means that no value was delivered, which the monitor treats differently from a
// measured 0 kWh.
EnergyRow row(const QDate& date, std::optional<double> house, std::optional<double> studio)
{
    EnergyRow result;
    result.date = date;
    result.house = house;
    result.studio = studio;
    return result;
}

// Ten earlier days with house 10 kWh (1 kWh/kWp at 10 kWp) and the given
// studio yields (kWp 5), so each reference ratio is studio / 5.
QList<EnergyRow> references(const QList<double>& studio, const QDate& before = last)
{
    // Entry i lies i + 1 days before the given date, so studio[0] belongs to the day directly
    // before it and the rows run newest first.
    QList<EnergyRow> rows;
    for (qsizetype i = 0; i < studio.size(); ++i)
        rows.append(row(before.addDays(-1 - i), 10, studio[i]));
    return rows;
}

// With the default count of 1 the result holds just the last day, so callers may use first(). With
// a larger count, first() is the oldest day and last() the evaluated one.
QList<PVMonitorDay> evaluate(const QList<EnergyRow>& rows, const std::optional<FusionForecast>& forecast = {},
                             const PVMonitorSettings& settings = {}, int count = 1,
                             const std::optional<QString>& commissioned = {})
{
    return PVMonitorMath::days(rows, forecast, 10, 5, settings, count, through, commissioned);
}

// Compares the whole text, so a MeterError raised for another reason does not count as a refusal
// of the ranges.
bool refused(const PVMonitorSettings& settings)
{
    try {
        settings.validated();
        return false;
    } catch (const MeterError& error) {
        return error.message() ==
               "PV-Überwachung: Schwelle 5–90 %, Fenster 14–365 Tage, Mindestertrag 0–5 kWh/kWp.";
    }
}

} // namespace

// Qt Test runs each private slot as a test of its own. Because the Q_OBJECT class is declared in a
// .cpp, the generated .moc has to be included after it.
class PVMonitorMathTest : public QObject
{
    Q_OBJECT

private slots:
    void settingsRanges()
    {
        // NaN compares false with every bound, so a check of the form "below minimum or above
        // maximum" would let it pass. The last entry of the bad list covers this.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!refused(PVMonitorSettings{}));
        // This set and the next sit exactly on the lower and upper bounds, which are part of the
        // allowed ranges.
        QVERIFY(!refused({0.05, 14, 0, 0.05, 3}));
        QVERIFY(!refused({0.9, 365, 5, 1, 60}));
        // Negative zero compares equal to zero and therefore meets the minimum of 0.
        QVERIFY(!refused({0.3, 60, -0.0, 0.25, 5}));
        // Each set breaks one bound and keeps the other four values valid, so a refusal can be
        // traced to that one value.
        for (const PVMonitorSettings& bad :
             {PVMonitorSettings{0.04, 60, 0.5, 0.25, 5}, PVMonitorSettings{0.91, 60, 0.5, 0.25, 5},
              PVMonitorSettings{0.3, 13, 0.5, 0.25, 5}, PVMonitorSettings{0.3, 366, 0.5, 0.25, 5},
              PVMonitorSettings{0.3, 60, -0.1, 0.25, 5}, PVMonitorSettings{0.3, 60, 5.01, 0.25, 5},
              PVMonitorSettings{0.3, 60, 0.5, 0.04, 5}, PVMonitorSettings{0.3, 60, 0.5, 1.01, 5},
              PVMonitorSettings{0.3, 60, 0.5, 0.25, 2}, PVMonitorSettings{0.3, 60, 0.5, 0.25, 61},
              PVMonitorSettings{nan, 60, 0.5, 0.25, 5}})
            QVERIFY(refused(bad));

        // All five values differ from each other, so a key lost or swapped in either direction
        // would break the equality.
        const PVMonitorSettings changed{0.35, 90, 0.4, 0.3, 7};
        QCOMPARE(PVMonitorSettings::fromJson(changed.toJson()), changed);
        QJsonObject missing = changed.toJson();
        // An absent key is an error and is not filled with a default.
        missing.remove("similarity");
        QVERIFY_THROWS_EXCEPTION(std::exception, PVMonitorSettings::fromJson(missing));
        QJsonObject fraction = changed.toJson();
        // The window counts whole days, so 60.5 must be rejected and not cut to 60.
        fraction["window"] = 60.5;
        QVERIFY_THROWS_EXCEPTION(std::exception, PVMonitorSettings::fromJson(fraction));
    }

    void median()
    {
        QVERIFY(!PVMonitorMath::median({}));
        // The input is unsorted on purpose: sorted it is 0.8, 0.9, 1.2, with 0.9 in the middle.
        QCOMPARE(*PVMonitorMath::median({1.2, 0.8, 0.9}), 0.9);
        // An even count averages the two middle values, (0.9 + 1.0) / 2 = 0.95. The tolerance
        // absorbs the binary rounding of that sum.
        QVERIFY(std::abs(*PVMonitorMath::median({1.0, 0.8, 1.2, 0.9}) - 0.95) < 1e-12);
    }

    void noDays()
    {
        // Yields are divided by the rated kWp, so a rating of zero for either plant gives no days
        // at all, as does a count of zero.
        QVERIFY(PVMonitorMath::days({}, {}, 0, 5, {}, 30, through, {}).isEmpty());
        QVERIFY(PVMonitorMath::days({}, {}, 10, 0, {}, 30, through, {}).isEmpty());
        QVERIFY(PVMonitorMath::days({}, {}, 10, 5, {}, 0, through, {}).isEmpty());
    }

    void calendarDays()
    {
        // 30 Brussels days across the end of March's clock change, whatever the machine's zone.
        const QDateTime end(QDate(2026, 3, 30), QTime(10, 0), Qt::UTC);
        // The clock goes forward on 29 March 2026, so one of these days has 23 hours. Days have to
        // be stepped by calendar date to give 30 distinct keys.
        const auto result = PVMonitorMath::days({}, {}, 10, 5, {}, 30, end, {});
        QCOMPARE(result.size(), 30);
        QCOMPARE(result.first().day, QString("2026-03-01"));
        QCOMPARE(result.last().day, QString("2026-03-30"));
        // A day without a row: nothing present, nothing found.
        QCOMPARE(result.first(), PVMonitorDay{.day = "2026-03-01"});
        QVERIFY(PVMonitorMath::findings(result, {}).isEmpty());
    }

    void referencesAndMedian()
    {
        // Ratios 0.8, 0.9, 1.0, 1.2 (studio 4, 4.5, 5, 6) and one more of 1.0.
        QList<EnergyRow> rows = references({4, 4.5, 5, 6, 5});
        // Both plants yield 1 kWh/kWp here, so the ratio is 1. The sorted references 0.8, 0.9,
        // 1.0, 1.0, 1.2 have the median 1.0, and the deviation is 1 / 1 - 1 = 0.
        rows.prepend(row(last, 10, 5));
        PVMonitorDay day = evaluate(rows).first();
        QCOMPARE(day.ratio, std::optional<double>(1));
        QCOMPARE(day.referenceDays, 5);
        QCOMPARE(day.expectedRatio, std::optional<double>(1));
        QCOMPARE(day.studioDeviation, std::optional<double>(0));

        // Four reference days: no expectation.
        rows.removeLast();
        // The ratio needs nothing but the day's own row and survives. Expectation and deviation
        // need at least five references under the default settings.
        day = evaluate(rows).first();
        QCOMPARE(day.referenceDays, 4);
        QCOMPARE(day.ratio, std::optional<double>(1));
        QVERIFY(!day.expectedRatio);
        QVERIFY(!day.studioDeviation);
    }

    void duplicatesAndCommissioning()
    {
        // The first row of a day wins, for the day and as a reference.
        QList<EnergyRow> rows = references({5, 5, 5, 5, 5});
        // Studio 2.5 / 5 over house 10 / 10 is a ratio of 0.5, against an expected 1 a deviation
        // of -0.5. The later row for the same day would give a ratio of 2 instead.
        rows.prepend(row(last, 10, 2.5));
        rows.append(row(last, 10, 10));
        rows.append(row(last.addDays(-1), 10, 50));
        PVMonitorDay day = evaluate(rows).first();
        QCOMPARE(day.studio, std::optional<double>(2.5));
        QCOMPARE(day.expectedRatio, std::optional<double>(1));
        QCOMPARE(day.studioDeviation, std::optional<double>(-0.5));

        // Commissioned on the third day before: two earlier days drop out.
        const QString commissioned = Dates::key(last.addDays(-3));
        day = evaluate(rows, {}, {}, 1, commissioned).first();
        // The days one, two and three before remain. The second row for the day before does not
        // add a fourth.
        QCOMPARE(day.referenceDays, 3);
        // Five days make index 0 the fourth day before and index 1 the commissioning day. The row
        // at index 0 does hold a studio value, but it is withheld.
        const auto range = evaluate(rows, {}, {}, 5, commissioned);
        QVERIFY(!range[0].studioApplicable);
        QVERIFY(!range[0].studio);
        QVERIFY(range[1].studioApplicable); // the commissioning day itself
        QCOMPARE(range[1].studio, std::optional<double>(5));
        QVERIFY(range[1].ratio);
    }

    void minimumAndSimilarityBounds()
    {
        // House 5 kWh is 0.5 kWh/kWp, exactly the minimum: judged.
        QCOMPARE(evaluate({row(last, 5, 2)}).first().ratio, std::optional<double>(0.8));
        // 4.99 / 10 is 0.499 kWh/kWp, just under the minimum, so no ratio is formed.
        QVERIFY(!evaluate({row(last, 4.99, 2)}).first().ratio);

        // Day at 1 kWh/kWp, similarity 0.25 (binary-exact so the bound is exact):
        // 1.25 and 0.75 count, 1.2501 does not.
        QList<EnergyRow> rows{row(last, 10, 5), row(last.addDays(-1), 12.5, 5), row(last.addDays(-2), 7.5, 5),
                              row(last.addDays(-3), 12.501, 5)};
        QCOMPARE(evaluate(rows).first().referenceDays, 2);
    }

    void zeroHouseYieldWithMinimumZero()
    {
        // A minimum of 0 lets a house yield of 0 kWh pass the threshold, and the ratio would then
        // divide by zero. Such a day has to be left without a ratio.
        PVMonitorSettings settings;
        settings.minimumHouseSpecific = 0;
        QList<EnergyRow> rows = references({5, 5, 5, 5, 5});
        rows.append(row(last.addDays(-6), 0, 3));
        rows.prepend(row(last, 0, 4));
        const PVMonitorDay zero = evaluate(rows, {}, settings).first();
        QVERIFY(!zero.ratio);
        QCOMPARE(zero.referenceDays, 0);
        // A zero day never counts as a reference either.
        rows.first().house = 10;
        // With house 10 and studio 4 the ratio is 0.8. The row six days back with house 0 is left
        // out, so five references remain and the deviation stays finite.
        const PVMonitorDay judged = evaluate(rows, {}, settings).first();
        QCOMPARE(judged.referenceDays, 5);
        QVERIFY(std::isfinite(*judged.studioDeviation));
    }

    void forecastBandAndFindings()
    {
        FusionForecast document = ForecastFixtures::document();
        document.history = {{"2026-06-30", 99, {}, {}, {}, 1, {}, {}}};
        document.forecast = {{"2026-06-30", 20, {}, {}, {}, 12.34, 30, {}},
                             {"2026-06-29", 10, {}, {}, {}, 8, {}, {}}};
        // The references start before the 29th, since both evaluated days get rows of their own
        // without a studio value.
        QList<EnergyRow> rows = references({2.5, 2.5, 2.5, 2.5, 2.5}, last.addDays(-1));
        rows.prepend(row(last.addDays(-1), 10, std::nullopt));
        rows.prepend(row(last, 10, std::nullopt));
        const auto result = evaluate(rows, document, {}, 2);
        const PVMonitorDay& day = result.last();
        // House 10 kWh against a forecast of 20 gives 10 / 20 - 1 = -0.5, and 10 lies under the
        // lower bound 12.34. On the 29th, 10 kWh meets the forecast of 10 and stays above the
        // bound of 8.
        QCOMPARE(day.forecast, std::optional<double>(20)); // forecast beats history
        QCOMPARE(day.forecastLow, std::optional<double>(12.34));
        QCOMPARE(day.houseDeviation, std::optional<double>(-0.5));
        QVERIFY(day.belowBand);
        // The 29th lies inside its band.
        QVERIFY(!result.first().belowBand);

        // Findings come newest day first, and within a day the house precedes the studio. An id is
        // the day, a slash and the raw kind, which is also what gets remembered once a
        // notification is posted.
        const auto found = PVMonitorMath::findings(result, {});
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].id(), QString("2026-06-30/houseLow"));
        QCOMPARE(found[0].title, QString("PV Haus unter Fusion-Prognose"));
        QCOMPARE(found[0].detail,
                 QString("2026-06-30: Haus liefert 50 % weniger als die Fusion-Prognose und liegt "
                         "unter dem 95-%-Band (12,3 kWh). Prognosefehler sind möglich; bei "
                         "Wiederholung Anlage prüfen."));
        QCOMPARE(found[1].id(), QString("2026-06-30/studioMissing"));
        QCOMPARE(found[2].id(), QString("2026-06-29/studioMissing"));
        QCOMPARE(found[2].detail,
                 QString("2026-06-29: Für das Atelier liegt kein Tageswert vor, für das Haus "
                         "schon. APsystems-Abruf prüfen."));
    }

    void thresholdsAndTexts()
    {
        // The days are filled in by hand, so the thresholds are tested without the calculation
        // that normally produces the deviations.
        const auto finding = [](PVMonitorDay day) { return PVMonitorMath::findings({day}, {}); };
        PVMonitorDay day{.day = "2026-06-30", .house = 10, .studio = 3};
        day.ratio = 0.7;
        day.expectedRatio = 1;
        day.referenceDays = 6;
        day.studioDeviation = -0.3;
        auto found = finding(day);
        QCOMPARE(found.size(), 1);
        // A deviation of exactly the default threshold of 0.3 already counts, in both directions.
        // 0.2999 does not.
        QCOMPARE(found[0].kind, Kind::studioLow);
        day.studioDeviation = 0.3;
        QCOMPARE(finding(day)[0].kind, Kind::studioHigh);
        day.studioDeviation = 0.2999;
        QVERIFY(finding(day).isEmpty());

        // Exact halves to even: 0.125 -> "0,12", and 2.5 % reads 2 %.
        day.studioDeviation = -0.354;
        day.expectedRatio = 0.95;
        day.ratio = 0.125;
        QCOMPARE(finding(day)[0].detail,
                 QString("2026-06-30: Atelier liefert 35 % weniger je kWp als an 6 vergleichbaren Tagen "
                         "(erwartetes Verhältnis zu Haus 0,95, gemessen 0,12). Module, Wechselrichter und "
                         "Verschattung prüfen."));
        PVMonitorDay high{.day = "2026-06-29"};
        // 62.5 % is an exact half and goes to the even 62. This text needs neither an expected
        // ratio nor a count of reference days.
        high.studioDeviation = 0.625;
        QCOMPARE(
            PVMonitorMath::findings({high}, {})[0].detail,
            QString("2026-06-29: Atelier liefert 62 % mehr je kWp als vergleichbare Vortage. Das kann auf "
                    "einen Einbruch beim Haus hindeuten."));

        // Below the band with a deviation of -0.2 raises nothing; house missing does.
        PVMonitorDay band{.day = "2026-06-28", .studio = 4};
        // A low house finding takes both conditions: below the band and a deviation that reaches
        // the threshold.
        band.houseDeviation = -0.2;
        band.belowBand = true;
        // Passed oldest first, returned newest first: the 30th, the 29th, then the 28th.
        found = PVMonitorMath::findings({band, high, day}, {});
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].day, QString("2026-06-30"));
        QCOMPARE(found[2].id(), QString("2026-06-28/houseMissing"));
        QCOMPARE(PVMonitorFinding::kindFromRaw("houseMissing"), std::optional(Kind::houseMissing));
        // Raw kinds are matched with their exact case.
        QVERIFY(!PVMonitorFinding::kindFromRaw("HouseMissing"));
    }
};

ENLUMO_TEST(PVMonitorMathTest)
#include "tst_PVMonitorMath.moc"
