/*
 * Checks the calculation that splits the use between two meter readings into car charging,
 * measured devices and a remainder. The helpers build readings, daily rows and device days, and a
 * wrapper fills in the inputs a test does not care about. Consumption is the generation plus the
 * change of the meter; charging and devices are then taken off it. Days count from the start
 * reading up to the day before the end reading.
 */
#include "core/Dates.h"
#include "planning/Reconciliation.h"
#include "support/TestRegistry.h"

#include <QTest>

// Lets Qt Test carry optional values in a data table; it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    MeterReading result;
    result.day = day;
    result.value = value;
    result.newMeter = newMeter;
    return result;
}

// An empty optional means that no value is known, which is not the same as 0 kWh. The day must be
// a valid date, because the parsed result is used without a check.
EnergyRow row(const QString& day, std::optional<double> house, std::optional<double> studio,
              std::optional<double> wallbox)
{
    EnergyRow result;
    result.date = *Dates::parse(day);
    result.house = house;
    result.studio = studio;
    result.wallbox = wallbox;
    result.days = 1;
    return result;
}

DeviceProfile profile(const QString& id, const QString& consumer)
{
    DeviceProfile result(id, QStringLiteral("Gerät ") + id);
    result.consumer = consumer;
    return result;
}

// The seconds are the measured part of the day: 43200 is half of an ordinary one.
DeviceDay deviceDay(const QString& device, const QString& day, double kWh, double seconds)
{
    return DeviceDay{device, day, kWh, seconds};
}

// Three days from 1 May (1000 kWh) to 4 May (1010 kWh), each with 5 + 1 kWh
// of PV and 2 kWh of charging; the end day's row must never count.
QList<EnergyRow> threeDays()
{
    // The last row is large so that counting it by mistake stands out: generation would be 218
    // instead of 18 kWh and charging 56 instead of 6.
    return {row("2026-05-01", 5, 1, 2), row("2026-05-02", 5, 1, 2), row("2026-05-03", 5, 1, 2),
            row("2026-05-04", 100, 100, 50)};
}

const QList<MeterReading> readings{reading("2026-05-01", 1000), reading("2026-05-04", 1010),
                                   reading("2026-05-10", 1020)};

// The defaults describe the plain three-day case without devices, so each test names just what it
// changes.
std::optional<Reconciliation> between(const QString& from, const QString& to,
                                      const QList<EnergyRow>& rows = threeDays(),
                                      const QList<DeviceProfile>& profiles = {},
                                      const QList<DeviceDay>& days = {}, const QSet<QString>& excluded = {},
                                      const QList<MeterReading>& meter = readings)
{
    return Reconciliation::between(from, to, meter, rows, profiles, days, excluded, std::nullopt);
}

} // namespace

class ReconciliationTest : public QObject
{
    Q_OBJECT

private slots:
    void noPeriodWithoutTwoOrderedReadings_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("nothing chosen") << ""
                                        << "";
        QTest::newRow("only the start") << "2026-05-01"
                                        << "";
        // A period needs some length, so one reading cannot be both ends.
        QTest::newRow("same reading") << "2026-05-04"
                                      << "2026-05-04";
        // Both readings exist; the order alone rules the period out.
        QTest::newRow("reversed") << "2026-05-10"
                                  << "2026-05-01";
        // There is no reading on 5 May. The calculation does not fall back to the nearest one.
        QTest::newRow("removed reading") << "2026-05-01"
                                         << "2026-05-05";
    }
    void noPeriodWithoutTwoOrderedReadings()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QVERIFY(!between(from, to));
    }

    void threeDaysWithTheirRemainder()
    {
        const auto period = between("2026-05-01", "2026-05-04");
        QVERIFY(period);
        // Three days of 5 + 1 kWh give 18. The meter rose from 1000 to 1010, so 18 + 10 = 28 kWh
        // were used.
        QCOMPARE(period->house.generation, std::optional<double>(18));
        QCOMPARE(period->meterBalance, 10.0);
        QCOMPARE(period->house.consumption, std::optional<double>(28));
        QCOMPARE(period->wallbox, 6.0);
        QVERIFY(period->wallboxComplete);
        QCOMPARE(period->devices, 0.0);
        // 28 kWh less 6 for charging and 0 for devices.
        QCOMPARE(period->remainder(), std::optional<double>(22));
    }

    void wallboxHistoryGaps_data()
    {
        QTest::addColumn<QList<EnergyRow>>("rows");
        QTest::addColumn<double>("wallbox");
        QTest::addColumn<std::optional<double>>("consumption");
        QList<EnergyRow> noValue = threeDays();
        noValue[1].wallbox.reset();
        // Two days of 2 kWh are left, so the charging sum is 4 and marked incomplete. PV is known
        // for all three days, which keeps the consumption at 28.
        QTest::newRow("a row without a value") << noValue << 4.0 << std::optional<double>(28);
        QList<EnergyRow> noRow = threeDays();
        noRow.removeAt(1);
        // The missing day also lacks PV, so the balance is unknown too.
        QTest::newRow("a day without a row") << noRow << 4.0 << std::optional<double>();
    }
    void wallboxHistoryGaps()
    {
        QFETCH(QList<EnergyRow>, rows);
        QFETCH(double, wallbox);
        QFETCH(std::optional<double>, consumption);
        const auto period = between("2026-05-01", "2026-05-04", rows);
        QVERIFY(period);
        QVERIFY(!period->wallboxComplete);
        // The sum of the known days is still given; the flag above tells that it is too low or may
        // be.
        QCOMPARE(period->wallbox, wallbox);
        QCOMPARE(period->house.consumption, consumption);
    }

    void theRemainderMayFallBelowZero()
    {
        // The meter runs back by 12.01 kWh, as it can when feeding in. 18 - 12.01 = 5.99 kWh were
        // used, and less 6 for charging that is -0.01, which is not cut to zero.
        const QList<MeterReading> meter{reading("2026-05-01", 1000), reading("2026-05-04", 987.99)};
        const auto period = between("2026-05-01", "2026-05-04", threeDays(), {}, {}, {}, meter);
        QVERIFY(period && period->remainder());
        QVERIFY(*period->remainder() < 0);
        // 987.99 has no exact binary form, so the result is compared within a small tolerance.
        QVERIFY(qAbs(*period->remainder() + 0.01) < 1e-9);
    }

    // Only the selected profiles count, without the excluded ones; device
    // days run from the start day up to the day before the end day.
    void devicesOverThePeriod()
    {
        // The last two share one consumer name, and neither ends up among the included devices.
        const QList<DeviceProfile> profiles{profile("a", "Küche"), profile("b", "Bad"),
                                            profile("c", "Keller"), profile("d", "Keller")};
        // Of the three entries for "a" one lies inside: 30 April is before the start and 4 May is
        // the end day. The 7 kWh of "c" fall inside but must not count.
        const QList<DeviceDay> days{
            deviceDay("a", "2026-05-01", 1.5, 43200), deviceDay("a", "2026-05-04", 9, 86400),
            deviceDay("b", "2026-05-02", 2, 3600), deviceDay("c", "2026-05-02", 7, 86400),
            deviceDay("a", "2026-04-30", 5, 86400)};
        auto period = between("2026-05-01", "2026-05-04", threeDays(), profiles, days);
        QVERIFY(period);
        // 1.5 kWh of "a" and 2 kWh of "b".
        QCOMPARE(period->devices, 3.5);
        QCOMPARE(period->included.size(), 2);
        QCOMPARE(period->included[0].profile.id, QStringLiteral("a"));
        QCOMPARE(period->included[0].kWh, 1.5);
        // Half a day measured out of three, about 16.7 percent: days without an entry still count
        // in the length.
        QCOMPARE(period->included[0].coverage, 43200.0 / (3 * 86400) * 100);
        QCOMPARE(period->included[1].kWh, 2.0);
        QCOMPARE(period->remainder(), std::optional<double>(28 - 6 - 3.5));

        // Leaving out "b" takes its 2 kWh off the devices, so they move to the remainder.
        period = between("2026-05-01", "2026-05-04", threeDays(), profiles, days, {QStringLiteral("b")});
        QCOMPARE(period->devices, 1.5);
        QCOMPARE(period->included.size(), 1);
        QCOMPARE(period->included[0].profile.id, QStringLiteral("a"));
    }

    // Half of every day measured: the share of the period's true length.
    void coverageOverTheTrueLength_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("hours");
        QTest::newRow("two ordinary days") << "2026-05-01"
                                           << "2026-05-02"
                                           << "2026-05-03" << 48.0;
        // In European zones 29 March has 23 hours, so 24 measured hours are about 51.1 percent of
        // 47, not 50 percent of 48.
        QTest::newRow("spring forward") << "2026-03-28"
                                        << "2026-03-29"
                                        << "2026-03-30" << 47.0;
        // 25 October has 25 hours, which brings the share down to about 49.0 percent.
        QTest::newRow("fall back") << "2026-10-24"
                                   << "2026-10-25"
                                   << "2026-10-26" << 49.0;
    }
    void coverageOverTheTrueLength()
    {
        QFETCH(QString, from);
        QFETCH(QString, second);
        QFETCH(QString, to);
        QFETCH(double, hours);
        // The shared readings do not cover these days, so each row brings its own pair.
        const QList<MeterReading> meter{reading(from, 100), reading(to, 110)};
        const QList<DeviceDay> days{deviceDay("a", from, 1, 43200), deviceDay("a", second, 1, 43200)};
        // No daily rows at all: the two readings are enough for a period, and device coverage does
        // not depend on PV data.
        const auto period = between(from, to, {}, {profile("a", "Küche")}, days, {}, meter);
        QVERIFY(period);
        QCOMPARE(period->included.size(), 1);
        QCOMPARE(period->included[0].coverage, 86400.0 / (hours * 3600) * 100);
    }
};

ENLUMO_TEST(ReconciliationTest)
#include "tst_Reconciliation.moc"
