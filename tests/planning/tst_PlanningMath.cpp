/*
 * Checks the planning calculations with Qt Test: yearly comparisons, seasonal projections, device
 * energy, message categories, surplus switching and the choice of backups to drop. Helpers in the
 * unnamed namespace build the inputs, with dates in Brussels time so that results do not depend on
 * the zone of the machine. In the table-driven tests a slot ending in _data declares columns and
 * rows, and Qt Test then runs the slot of the same name once per row, which fetches the columns by
 * name and type. The tests share no mutable state, so a row can be added without touching the
 * others.
 */
#include "core/Dates.h"
#include "planning/BackupRetention.h"
#include "planning/PlanningMath.h"
#include "planning/SurplusMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using RuleChange = std::function<void(SurplusRule&)>;
using Backups = QMap<QString, QDateTime>;
// Qt Test stores column values through the meta-type system, so these types must be declared
// before addColumn and QFETCH use them, and at global scope. Backups needs no line because Qt
// handles a QMap of known key and value types itself.
Q_DECLARE_METATYPE(RuleChange)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(QList<MeterReading>)
Q_DECLARE_METATYPE(MeterReading)
Q_DECLARE_METATYPE(QList<SeasonalScenario>)
Q_DECLARE_METATYPE(QList<DeviceSample>)

namespace {

// NaN makes every ordered comparison false, so a plain limit check such as "below off" lets it
// through; the rows using it expect an explicit rejection.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Brussels wall-clock time; the process runs in another zone.
QDateTime brussels(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Dates::timeZone());
}

// An empty optional means no value was metered, which differs from 0: the day then adds neither to
// that meter's sum nor to its count of days.
EnergyRow row(QDate date, std::optional<double> house, std::optional<double> studio)
{
    EnergyRow result;
    result.date = date;
    result.house = house;
    result.studio = studio;
    result.days = 1;
    return result;
}

MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    MeterReading result;
    result.day = day;
    result.value = value;
    result.newMeter = newMeter;
    return result;
}

// Readings every `step` days from `from`, the meter rising `perDay` kWh a day.
QList<MeterReading> series(QDate from, int count, int step, double perDay, double value = 0)
{
    // The first reading has exactly `value`, and count readings span count - 1 intervals. For
    // example, 2 readings from 2024-01-10 with step 9 and 2 kWh a day give 0 on 10 January and 18
    // on 19 January, which describes the nine days 10 to 18 January.
    QList<MeterReading> result;
    for (int i = 0; i < count; ++i)
        result.append(reading(Dates::key(from.addDays(qint64(i) * step)), value + perDay * step * i));
    return result;
}

// The argument order differs from the struct: coverage comes first here so that the estimate can
// be left out for scenarios that expect none.
SeasonalScenario scenario(int year, double coverage, std::optional<double> estimate = std::nullopt)
{
    return SeasonalScenario{year, estimate, coverage};
}

// The tolerance is relative for large expected values and absolute below 1: for 1244 it is about
// 1.2e-6, for 0.04 it is 1e-9. A NaN on either side gives false, so a broken result cannot pass.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// maxGap is the longest distance in seconds to a neighbouring sample that may still be bridged.
// The default of 180 is well above the 60 s spacing in the tables, so only rows that set it
// themselves test the limit.
DeviceSample sample(const QString& device, const QDateTime& date, double watts, double maxGap = 180)
{
    return DeviceSample{device, date, watts, maxGap};
}

// Baseline that decide() accepts; each table row changes at most one field of a fresh copy. The
// limits in the rows come from here: on at 1500 W, off below 200 W, 120 s of stability, and 60
// minutes, which is 3600 s.
SurplusRule validRule()
{
    SurplusRule rule;
    rule.enabled = true;
    rule.onWatts = 1500;
    rule.offWatts = 200;
    rule.stableSeconds = 120;
    rule.maxMinutes = 60;
    return rule;
}

} // namespace

class PlanningMathTest : public QObject
{
    Q_OBJECT

private slots:
    // The window runs from 1 January up to, but not including, the Brussels day of `through`, and
    // the same month and day end it in the other years. Rows are chosen just inside and just
    // outside that window.
    void comparisonWindows()
    {
        QCOMPARE(PlanningMath::comparison({}, brussels(2024, 2, 29)).size(), 0);

        const QList<EnergyRow> rows{
            row(QDate(2025, 1, 5), 99, 99),           // after the year of `through`
            row(QDate(2024, 1, 1), 2, 1),             // first day counts
            row(QDate(2024, 2, 28), 3, std::nullopt), // last day before the leap day
            row(QDate(2024, 2, 29), 50, 50),          // the day of `through` itself
            row(QDate(2023, 2, 27), 4, 2),            // last counted day of a common year
            row(QDate(2023, 2, 28), 60, 60),          // 28 February is the end there
            row(QDate(2022, 1, 10), std::nullopt, 5), // studio only
            row(QDate(2022, 12, 31), 70, 70),
        };
        // Start of 29 February in Brussels, which is still 28 February in New York.
        const QList<PVComparison> leap = PlanningMath::comparison(rows, brussels(2024, 2, 29));
        // Fields are year, house sum, studio sum, days with a house value, days with a studio
        // value, and days in the window. For 2024 the house has 2 + 3 = 5 on two days and the
        // studio 1 on one day, in a window of 31 + 28 = 59 days. Common years end before 28
        // February, so they have 31 + 27 = 58. 2025 is absent because it lies after `through`.
        const QList<PVComparison> expected{
            {2024, 5, 1, 2, 1, 59},
            {2023, 4, 2, 1, 1, 58},
            {2022, 0, 5, 0, 1, 58},
        };
        QCOMPARE(leap, expected);

        // On 1 January nothing of any year is compared.
        const QList<PVComparison> newYear = PlanningMath::comparison(rows, brussels(2024, 1, 1, 0, 30));
        // Years with rows still appear, with zero sums and a window of zero days, so an empty
        // window is not the same as the empty result for no rows.
        QCOMPARE(newYear,
                 (QList<PVComparison>{{2024, 0, 0, 0, 0, 0}, {2023, 0, 0, 0, 0, 0}, {2022, 0, 0, 0, 0, 0}}));

        // 23:30 UTC on 31 March is already 1 April in Brussels: all of March counts.
        const QList<EnergyRow> march{row(QDate(2024, 3, 31), 1, std::nullopt)};
        // Summer time began that morning, so this instant is 01:30 on 1 April in Brussels. The
        // window is therefore 31 + 29 + 31 = 91 days and includes the row of 31 March.
        const QDateTime lateUtc(QDate(2024, 3, 31), QTime(23, 30), Qt::UTC);
        QCOMPARE(PlanningMath::comparison(march, lateUtc), (QList<PVComparison>{{2024, 1, 0, 1, 0, 91}}));
    }

    void seasonal_data()
    {
        QTest::addColumn<MeterReading>("start");
        QTest::addColumn<MeterReading>("latest");
        QTest::addColumn<QList<MeterReading>>("readings");
        QTest::addColumn<QList<SeasonalScenario>>("expected");

        // Billing year 2025-07-01 … 2026-07-01, latest reading 1 March 2026:
        // 122 days to project. 2024 is read weekly at 1 kWh a day, 2025 every
        // 3 days at 2 kWh a day from 1 January up to the start reading, the
        // billing year itself every 10 days.
        const MeterReading start = reading(QStringLiteral("2025-07-01"), 5000);
        const MeterReading latest = reading(QStringLiteral("2026-03-01"), 6000);
        const QList<MeterReading> year2024 = series(QDate(2024, 2, 20), 21, 7, 1, 100);
        // 61 readings 3 days apart end on 30 June at 5000 - 362 + 360 = 4998. The start reading of
        // 5000 a day later continues the 2 kWh a day, so 30 June is covered as well.
        const QList<MeterReading> year2025 = series(QDate(2025, 1, 1), 61, 3, 2, 5000 - 362);
        // Steps of 10 days from 1 July last hit 26 February, so the latest reading is appended
        // separately. It must stay the last element, because a row below edits it through last().
        const QList<MeterReading> billing = [&] {
            QList<MeterReading> result;
            for (QDate day(2025, 7, 1); day <= QDate(2026, 3, 1); day = day.addDays(10))
                result.append(reading(Dates::key(day), 5000));
            result.append(latest);
            return result;
        }();
        // The list is in date order and its billing part begins with a reading equal to `start`;
        // the lookup with indexOf further down relies on that.
        QList<MeterReading> all = year2024 + year2025 + billing;
        // The estimate is the projected rest plus the 6000 - 5000 = 1000 kWh already used. The 122
        // days from 1 March to 30 June cost 2 kWh each in the 2025 pattern, giving 1244, and 1 kWh
        // each in the 2024 pattern, giving 1122.
        QTest::newRow("two pattern years, newest first")
            << start << latest << all
            << QList<SeasonalScenario>{scenario(2025, 1, 122 * 2 + 1000), scenario(2024, 1, 122 + 1000)};

        QTest::newRow("start equal to latest") << start << start << all << QList<SeasonalScenario>{};
        // A new meter on the latest day is expected to give no scenarios at all, rather than
        // scenarios without an estimate.
        QList<MeterReading> changedAtLatest = all;
        changedAtLatest.last().newMeter = true;
        QTest::newRow("meter change on the latest day")
            << start << changedAtLatest.last() << changedAtLatest << QList<SeasonalScenario>{};
        QList<MeterReading> changedAtStart = all;
        MeterReading newStart = start;
        newStart.newMeter = true;
        // indexOf finds the old reading by equality, so this must compare with the unchanged
        // `start`. Both the list and the argument passed to seasonal() carry the flag.
        changedAtStart[changedAtStart.indexOf(start)] = newStart;
        // The change only takes 30 June 2025 out of the pattern.
        QTest::newRow("meter change on the start day")
            << newStart << latest << changedAtStart
            << QList<SeasonalScenario>{scenario(2025, 121.0 / 122, 122 * 2 + 1000),
                                       scenario(2024, 1, 122 + 1000)};
        // The billing year ends on 1 July 2026, so no days are left to project and the list is
        // empty.
        const MeterReading yearLater = reading(QStringLiteral("2026-07-01"), 7000);
        QTest::newRow("latest a full year after the start")
            << start << yearLater << (all + QList<MeterReading>{yearLater}) << QList<SeasonalScenario>{};

        // Readings 15 days apart give no daily pattern at all.
        const QList<MeterReading> sparse = series(QDate(2024, 1, 1), 30, 15, 1);
        // Both years are still listed, with coverage 0 and no estimate. The 9-day interval in the
        // next row does count, so the longest usable interval lies somewhere from 9 to below 15
        // days.
        QTest::newRow("intervals of 15 days")
            << start << latest << (sparse + QList<MeterReading>{start, latest})
            << QList<SeasonalScenario>{scenario(2025, 0), scenario(2024, 0)};

        // Billing year 2025-01-20 … 2026-01-20, latest reading 10 days before
        // its end; 2024 covers 9 of those 10 days (2024-01-10 … 01-18).
        const MeterReading winterStart = reading(QStringLiteral("2025-01-20"), 0);
        const MeterReading tenDaysLeft = reading(QStringLiteral("2026-01-10"), 500);
        // 0.9 is the lowest coverage that still gives an estimate: nine days at 2 kWh make 18,
        // scaled to ten days 18 / 0.9 = 20, plus 500 used gives 520. The year 2025 gets 0 because
        // its days fall in the long interval between 2024-01-19 and 2025-01-20.
        QTest::newRow("coverage exactly 0.9")
            << winterStart << tenDaysLeft
            << (series(QDate(2024, 1, 10), 2, 9, 2) + QList<MeterReading>{winterStart, tenDaysLeft})
            << QList<SeasonalScenario>{scenario(2025, 0), scenario(2024, 0.9, 18 / 0.9 + 500)};

        // 100 days left (2025-10-12 … 2026-01-19), of which 2024-10-23 …
        // 2025-01-19 are covered: 89, the last by the day before the start.
        const MeterReading hundredDaysLeft = reading(Dates::key(QDate(2026, 1, 20).addDays(-100)), 500);
        // Just under the limit, so the scenario is listed without an estimate. A scenario carries
        // the year in which its shifted window begins: here the window opens in October 2024 and
        // runs into January 2025, and its year is 2024.
        QTest::newRow("coverage 0.89")
            << winterStart << hundredDaysLeft
            << (series(QDate(2024, 10, 23), 89, 1, 1) + QList<MeterReading>{winterStart, hundredDaysLeft})
            << QList<SeasonalScenario>{scenario(2024, 0.89)};
    }
    void seasonal()
    {
        QFETCH(MeterReading, start);
        QFETCH(MeterReading, latest);
        QFETCH(QList<MeterReading>, readings);
        QFETCH(QList<SeasonalScenario>, expected);

        const QList<SeasonalScenario> result = PlanningMath::seasonal(start, latest, readings);
        // A failed QCOMPARE leaves the test function, so the sizes are compared before the loop
        // indexes both lists.
        QCOMPARE(result.size(), expected.size());
        for (qsizetype i = 0; i < result.size(); ++i) {
            QCOMPARE(result[i].year, expected[i].year);
            QVERIFY2(near(result[i].coverage, expected[i].coverage),
                     qPrintable(QString::number(result[i].coverage)));
            // Both sides must agree on having an estimate before either is dereferenced below.
            QCOMPARE(result[i].estimate.has_value(), expected[i].estimate.has_value());
            if (expected[i].estimate)
                QVERIFY2(near(*result[i].estimate, *expected[i].estimate),
                         qPrintable(QString::number(*result[i].estimate)));
        }
    }

    void seasonalShiftsLeapDay()
    {
        // 29 February 2028 is looked up as 28 February 2027, so the 2027
        // pattern covers every day; the one day at 10 kWh keeps its date.
        QList<MeterReading> readings = series(QDate(2027, 2, 20), 19, 1, 1); // up to 03-10
        readings.append(reading(QStringLiteral("2027-03-11"), 18 + 10));     // 03-10 holds 10 kWh
        // This series starts again at 28 on 11 March, a reading already appended above, so mid(1)
        // drops the duplicate. It ends on 30 June at 28 + 111 = 139, one below the start reading
        // of 140.
        readings.append(series(QDate(2027, 3, 11), 112, 1, 1, 28).mid(1));   // up to 06-30
        const MeterReading start = reading(QStringLiteral("2027-07-01"), 140);
        const MeterReading latest = reading(QStringLiteral("2028-02-27"), 240);
        readings.append(start);
        readings.append(latest);
        // 2028-02-27 … 2028-06-30: 125 days; 27 and 28 February and the leap
        // day take 1 kWh each, the one day at 10 kWh falls on 10 March.
        const QList<SeasonalScenario> result = PlanningMath::seasonal(start, latest, readings);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result[0].year, 2027);
        QCOMPARE(result[0].coverage, 1.0);
        // 125 days at 1 kWh, 9 more for the 10 kWh day, and 240 - 140 = 100 already used make 234.
        // Looking days up by their position in the year instead of by date would not express this
        // rule.
        QVERIFY2(near(*result[0].estimate, 125 + 9 + 100), qPrintable(QString::number(*result[0].estimate)));
    }

    // Energy is the area under straight lines between neighbouring samples, clipped to the window,
    // and seconds is the time those lines cover. Watt-seconds divided by 3.6e6 give kWh.
    void activity_data()
    {
        QTest::addColumn<QList<DeviceSample>>("samples");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<double>("kWh");
        QTest::addColumn<double>("seconds");

        const QDateTime t0 = brussels(2026, 5, 1, 10, 0);
        const QList<DeviceSample> ramp{
            sample(QStringLiteral("plug"), t0, 1000),
            sample(QStringLiteral("plug"), t0.addSecs(60), 1000),
            sample(QStringLiteral("plug"), t0.addSecs(120), 2000),
            // Not this device, not usable, a repeated instant.
            sample(QStringLiteral("plug-2"), t0.addSecs(30), 90000),
            sample(QStringLiteral("Plug"), t0.addSecs(30), 90000),
            sample(QStringLiteral("plug"), t0.addSecs(90), -5),
            sample(QStringLiteral("plug"), t0.addSecs(100), notANumber),
        };
        // The first minute is flat at 1000 W and the second averages 1500 W: 60000 + 90000 =
        // 150000 Ws, about 0.0417 kWh. The window is wider than the samples, but only the 120 s
        // between them count; nothing is extrapolated.
        QTest::newRow("whole ramp") << ramp << t0.addSecs(-600) << t0.addSecs(600)
                                    << (60 * 1000 + 60 * 1500) / 3.6e6 << 120.0;
        // Power is interpolated at both edges: 1250 W at 75 s and 1750 W at 105 s, so 1500 W on
        // average over 30 s. That is 45000 Ws or 0.0125 kWh.
        QTest::newRow("window between two samples")
            << ramp << t0.addSecs(75) << t0.addSecs(105) << 30 * 1500 / 3.6e6 << 30.0;
        QTest::newRow("window before every sample") << ramp << t0.addSecs(-300) << t0 << 0.0 << 0.0;
        QTest::newRow("window after every sample")
            << ramp << t0.addSecs(120) << t0.addSecs(900) << 0.0 << 0.0;
        QTest::newRow("end before start") << ramp << t0.addSecs(100) << t0.addSecs(20) << 0.0 << 0.0;

        const QList<DeviceSample> tenMinutes{
            sample(QStringLiteral("plug"), t0, 1000, 300),
            sample(QStringLiteral("plug"), t0.addSecs(600), 1000, 300),
        };
        // The 600 s between the samples exceed their limit of 300 s, so the whole stretch counts
        // for nothing, in energy and in seconds.
        QTest::newRow("gap over the limit") << tenMinutes << t0 << t0.addSecs(600) << 0.0 << 0.0;

        // The smaller limit of the pair decides.
        const QList<DeviceSample> smallerLimit{
            sample(QStringLiteral("plug"), t0, 1000, 600),
            sample(QStringLiteral("plug"), t0.addSecs(60), 1000, 59),
        };
        QTest::newRow("later sample's limit") << smallerLimit << t0 << t0.addSecs(60) << 0.0 << 0.0;
        const QList<DeviceSample> duplicate{
            sample(QStringLiteral("plug"), t0, 1000),
            sample(QStringLiteral("plug"), t0, 3000),
            sample(QStringLiteral("plug"), t0.addSecs(60), 1000),
        };
        // Of the two samples at the same instant the first, 1000 W, is kept. Using 3000 W would
        // average 2000 W over the minute and double the energy.
        QTest::newRow("repeated instant counted once")
            << duplicate << t0 << t0.addSecs(60) << 60 * 1000 / 3.6e6 << 60.0;
        // Out of time order: sorted first, the first of a repeated instant kept.
        const QList<DeviceSample> shuffled{
            sample(QStringLiteral("plug"), t0.addSecs(120), 2000), sample(QStringLiteral("plug"), t0, 1000),
            sample(QStringLiteral("plug"), t0.addSecs(60), 1000), sample(QStringLiteral("plug"), t0, 5000)};
        // After sorting, this is the same ramp as above. The 5000 W sample shares its instant with
        // the 1000 W one and comes later in the list, so sorting must preserve the order of equal
        // times.
        QTest::newRow("out of order")
            << shuffled << t0.addSecs(-600) << t0.addSecs(600) << (60 * 1000 + 60 * 1500) / 3.6e6 << 120.0;
    }
    void activity()
    {
        QFETCH(QList<DeviceSample>, samples);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(double, kWh);
        QFETCH(double, seconds);

        ActivityEdit edit;
        edit.device = QStringLiteral("plug");
        edit.start = from;
        edit.end = to;
        const ActivityEnergy energy = PlanningMath::activity(edit, samples);
        QVERIFY2(near(energy.kWh, kWh), qPrintable(QString::number(energy.kWh, 'g', 17)));
        QCOMPARE(energy.seconds, seconds);
    }

    // Messages that fit several categories fix the order of the checks: server error before login,
    // login before network, and certificate before pairing. Moving a check can change these rows
    // even if its keywords stay the same.
    void diagnostic_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("category");
        // The categories are plain literals and one contains an umlaut, so they are decoded as
        // UTF-8 explicitly.
        const auto add = [](const char* name, const QString& message, const char* category) {
            QTest::newRow(name) << message << QString::fromUtf8(category);
        };
        add("server error in capitals", QStringLiteral("Abruf: HTTP 500 vom Server"), "Tuya-Serverfehler");
        add("server error before token", QStringLiteral("Tuya-Serverfehler (token)"), "Tuya-Serverfehler");
        add("api code", QStringLiteral("API-Code 500"), "Tuya-Serverfehler");
        add("subscription code", QStringLiteral("code 28841101: subscription"),
            "API-Abonnement / Projektfreigabe");
        add("cloud code", QStringLiteral("Code 28841002"), "Cloud-Freischaltung");
        add("quota", QStringLiteral("Kontingent erschöpft"), "Cloud-Freischaltung");
        add("login before network", QStringLiteral("401 and the request timed out"),
            "Anmeldung / Berechtigung");
        add("password", QStringLiteral("Passwort falsch"), "Anmeldung / Berechtigung");
        add("certificate", QStringLiteral("Zertifikat passt nicht"), "Zertifikat / Vertrauen");
        add("trust before pairing", QStringLiteral("Trust failed while pairing"), "Zertifikat / Vertrauen");
        add("pairing", QStringLiteral("Kopplung abgelaufen"), "Kopplung");
        add("commissioning", QStringLiteral("Commissioning failed"), "Kopplung");
        add("time-out with umlaut in capitals", QStringLiteral("ZEITÜBERSCHREITUNG"),
            "Netzwerk / Erreichbarkeit");
        add("offline", QStringLiteral("Gerät offline"), "Netzwerk / Erreichbarkeit");
        add("empty", QString(), "Daten / Gerätestatus");
        // A bare 500 is not enough for a server error; the matching rows above have "HTTP" or
        // "API-Code" in front of it.
        add("anything else", QStringLiteral("Ungültige Antwort: 500 Watt"), "Daten / Gerätestatus");
    }
    void diagnostic()
    {
        QFETCH(QString, message);
        QFETCH(QString, category);
        QCOMPARE(PlanningMath::diagnostic(message), category);
    }
};

class SurplusMathTest : public QObject
{
    Q_OBJECT

private slots:
    // When something forbids running, the answer depends on ownership: "Gesperrt" (blocked) if the
    // device is not owned, "Ausschalten" (switch off) if it is. Several conditions are therefore
    // tested in both forms.
    void decide_data()
    {
        QTest::addColumn<RuleChange>("change");
        QTest::addColumn<bool>("hasSample");
        QTest::addColumn<double>("age"); // seconds before now
        QTest::addColumn<double>("surplus");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<std::optional<double>>("ownedFor");  // seconds
        QTest::addColumn<std::optional<double>>("stableFor"); // seconds
        QTest::addColumn<QString>("decision");

        const RuleChange same = [](SurplusRule&) {};
        const RuleChange disabled = [](SurplusRule& r) { r.enabled = false; };
        const std::optional<double> none;
        // The typed parameters turn literals such as 5000 into double and 600.0 into an optional.
        // Streaming them directly would fail, because a value must have exactly the type of its
        // column. This lambda hides the energy row helper of the same name.
        const auto row = [](const char* name, const RuleChange& change, bool hasSample, double age,
                            double surplus, bool armed, std::optional<double> owned,
                            std::optional<double> stable, const char* result) {
            QTest::newRow(name) << change << hasSample << age << surplus << armed << owned << stable
                                << QString::fromUtf8(result);
        };

        row("disabled", disabled, true, 0, 5000, true, none, 600.0, "Gesperrt");
        row("disabled and owned", disabled, true, 0, 5000, true, 60.0, 600.0, "Ausschalten");
        row("not armed", same, true, 0, 5000, false, none, 600.0, "Gesperrt");
        row("not armed and owned", same, true, 0, 5000, false, 60.0, 600.0, "Ausschalten");
        row("no sample", same, false, 0, 5000, true, none, 600.0, "Gesperrt");
        row("no sample and owned", same, false, 0, 5000, true, 60.0, 600.0, "Ausschalten");
        row("sample 61 s old", same, true, 61, 5000, true, none, 600.0, "Gesperrt");
        row("sample 60 s old", same, true, 60, 5000, true, none, 600.0, "Einschalten");
        row("sample from the future", same, true, -1, 5000, true, none, 600.0, "Gesperrt");
        row("power not a number", same, true, 0, notANumber, true, none, 600.0, "Gesperrt");
        row("power infinite and owned", same, true, 0, infinity, true, 60.0, 600.0, "Ausschalten");

        // Both limits are inclusive: 1500 W for exactly 120 s switches on, while 119 s or 1499.9 W
        // waits.
        row("surplus at on, stable exactly long enough", same, true, 0, 1500, true, none, 120.0,
            "Einschalten");
        row("stable one second too short", same, true, 0, 1500, true, none, 119.0, "Warten");
        row("surplus just below on", same, true, 0, 1499.9, true, none, 600.0, "Warten");
        row("no stable instant", same, true, 0, 50000, true, none, none, "Warten");

        // Between off and on the running device is left alone. At exactly 200 W it keeps running;
        // 199.9 W ends it.
        row("owned, surplus at off", same, true, 0, 200, true, 60.0, none, "Warten");
        row("owned, surplus just below off", same, true, 0, 199.9, true, 60.0, none, "Ausschalten");
        // 3600 s is the 60 minutes of the baseline rule. Reaching it ends the run even with plenty
        // of surplus.
        row("owned for exactly the longest run", same, true, 0, 50000, true, 3600.0, 600.0, "Ausschalten");
        row("owned one second less", same, true, 0, 50000, true, 3599.0, 600.0, "Warten");

        // These rules are invalid in themselves, so they block or switch off although sample,
        // surplus and stability would all allow running.
        row(
            "off equal to on", [](SurplusRule& r) { r.offWatts = r.onWatts; }, true, 0, 5000, true, none,
            600.0, "Gesperrt");
        row(
            "stable 30 s and owned", [](SurplusRule& r) { r.stableSeconds = 30; }, true, 0, 5000, true, 60.0,
            600.0, "Ausschalten");
        row(
            "on not a number", [](SurplusRule& r) { r.onWatts = notANumber; }, true, 0, 5000, true, none,
            600.0, "Gesperrt");
    }
    void decide()
    {
        QFETCH(RuleChange, change);
        QFETCH(bool, hasSample);
        QFETCH(double, age);
        QFETCH(double, surplus);
        QFETCH(bool, armed);
        QFETCH(std::optional<double>, ownedFor);
        QFETCH(std::optional<double>, stableFor);
        QFETCH(QString, decision);

        SurplusRule rule = validRule();
        change(rule);
        const QDateTime now = brussels(2026, 6, 21, 13, 0);
        // Turns an age in seconds into an instant; a negative age lies after now, which is how the
        // sample from the future is made.
        const auto before = [&](double seconds) { return now.addMSecs(qint64(-seconds * 1000)); };
        std::optional<GridSample> sample;
        // The grid sample counts power drawn as positive, so a surplus is stored negated: 1500 W
        // of surplus becomes -1500.
        if (hasSample)
            sample = GridSample{before(age), -surplus};
        std::optional<QDateTime> owned;
        if (ownedFor)
            owned = before(*ownedFor);
        std::optional<QDateTime> stable;
        if (stableFor)
            stable = before(*stableFor);
        QCOMPARE(text(SurplusMath::decide(rule, sample, now, armed, owned, stable)), decision);
    }
};

class BackupRetentionTest : public QObject
{
    Q_OBJECT

private slots:
    // Backups share buckets by day, then by ISO week, then by month as they get older. The newest
    // in a bucket stays and the rest are reported as excess.
    void excess_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<Backups>("backups");
        QTest::addColumn<QStringList>("excess");

        // 2027-01-13 is a Wednesday; ISO week 53 of 2026 runs from Monday
        // 28 December 2026 to Sunday 3 January 2027.
        const QDateTime wednesday = brussels(2027, 1, 13, 12, 0);
        QTest::newRow("none") << wednesday << Backups{} << QStringList{};
        QTest::newRow("two of today") << wednesday
                                      << Backups{{"today-late", brussels(2027, 1, 13, 11, 0)},
                                                 {"today-early", brussels(2027, 1, 13, 0, 0)}}
                                      << QStringList{"today-early"};
        // Both lie in ISO week 53, yet neither is dropped: age 13 still has a bucket for its own
        // day. At 15 and 16 days, in the next row, the week is shared and the older one goes.
        QTest::newRow("13 and 14 days in one week")
            << wednesday
            << Backups{{"13", brussels(2026, 12, 31, 8, 0)}, {"14", brussels(2026, 12, 30, 23, 59)}}
            << QStringList{};
        QTest::newRow("15 and 16 days in one week")
            << wednesday
            << Backups{{"15", brussels(2026, 12, 29, 8, 0)}, {"16", brussels(2026, 12, 28, 8, 0)}}
            << QStringList{"16"};
        // Both in week 53 of 2026 although one lies in 2027; 4 January opens week 1.
        QTest::newRow("week 53 across the new year") << brussels(2027, 2, 1, 9, 0)
                                                     << Backups{{"jan-04", brussels(2027, 1, 4, 9, 0)},
                                                                {"jan-01", brussels(2027, 1, 1, 9, 0)},
                                                                {"dec-29", brussels(2026, 12, 29, 9, 0)},
                                                                {"dec-27", brussels(2026, 12, 27, 9, 0)}}
                                                     << QStringList{"dec-29"};
        // A backup 69 days old sits in a week bucket, one 70 days old in the
        // month bucket of the same month.
        QTest::newRow("week and month buckets apart") << brussels(2027, 3, 11, 9, 0)
                                                      << Backups{{"69", brussels(2027, 1, 1, 9, 0)},
                                                                 {"70", brussels(2026, 12, 31, 9, 0)},
                                                                 {"71", brussels(2026, 12, 30, 9, 0)},
                                                                 {"90", brussels(2026, 12, 11, 9, 0)}}
                                                      << QStringList{"71", "90"};
        // Age counts calendar days, not elapsed time: from 23:59 on 6 December 2025 to noon on 10
        // January 2027 is less than 400 times 24 hours, but the dates are 400 days apart.
        QTest::newRow("400 days") << brussels(2027, 1, 10, 12, 0)
                                  << Backups{{"399", brussels(2025, 12, 7, 23, 0)},
                                             {"400", brussels(2025, 12, 6, 23, 59)}}
                                  << QStringList{"400"};
        // The future backup has the same date as the one from today. If it took the bucket of that
        // day, "today" would be reported as excess.
        QTest::newRow("future backup takes no bucket")
            << wednesday
            << Backups{{"future", brussels(2027, 1, 13, 12, 30)}, {"today", brussels(2027, 1, 13, 11, 0)}}
            << QStringList{};
        // Just after midnight: 23:59 yesterday is age 1, whatever the machine's zone.
        QTest::newRow("day edge in Brussels") << brussels(2027, 1, 10, 0, 30)
                                              << Backups{{"midnight", brussels(2027, 1, 10, 0, 0)},
                                                         {"yesterday-late", brussels(2027, 1, 9, 23, 59)},
                                                         {"yesterday-early", brussels(2027, 1, 9, 0, 30)}}
                                              << QStringList{"yesterday-early"};
        // "c" is the newest of its day and "e" has the day before to itself, so both stay. "d" is
        // about three years old and goes for its age alone, with nothing newer in its month.
        QTest::newRow("reported newest first") << wednesday
                                               << Backups{{"a", brussels(2027, 1, 13, 10, 0)},
                                                          {"b", brussels(2027, 1, 13, 9, 0)},
                                                          {"c", brussels(2027, 1, 13, 11, 0)},
                                                          {"d", brussels(2024, 1, 1, 11, 0)},
                                                          {"e", brussels(2027, 1, 12, 11, 0)}}
                                               << QStringList{"a", "b", "d"};
    }
    void excess()
    {
        QFETCH(QDateTime, now);
        QFETCH(Backups, backups);
        QFETCH(QStringList, excess);
        QCOMPARE(BackupRetention::excess(backups, now), excess);
    }
};

// The classes use Q_OBJECT inside a source file, so the generated .moc must be included here,
// after their definitions; without it their meta-object code is missing at link time.
ENLUMO_TEST(PlanningMathTest)
ENLUMO_TEST(SurplusMathTest)
ENLUMO_TEST(BackupRetentionTest)
#include "tst_PlanningMath.moc"
