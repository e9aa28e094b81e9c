/*
 * Checks how power samples of devices become energy per day. InsightMath::samples is expected to
 * drop unusable samples, order the rest by instant and keep the first of a repeat;
 * InsightMath::days then joins neighbouring samples of one device into trapezoids and splits them
 * at Brussels midnight. Inputs are built with the InsightFixtures helpers, and results are
 * compared as short texts, as numbers or bit for bit. For the table tests, QTest runs the slot
 * ending in _data first, and its columns are fetched by name in the test itself.
 */
#include "InsightFixtures.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace InsightFixtures;

// QTest stores table cells by meta type, so the list type is declared before addColumn and QFETCH
// use it.
Q_DECLARE_METATYPE(QList<DeviceSample>)

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Shows only hour and minute in the Brussels zone, so samples that differ just in date or seconds
// look alike in this text.
QString describe(const QList<DeviceSample>& samples)
{
    QStringList parts;
    for (const DeviceSample& s : samples)
        parts << s.device + "@" + Dates::inZone(s.date).toString("HH:mm") + "=" + QString::number(s.watts);
    return parts.join(' ');
}

} // namespace

class DeviceEnergyTest : public QObject
{
    Q_OBJECT

private slots:
    void normalisationDropsUnusableSamples()
    {
        const QString day = "2026-06-10";
        const QList<DeviceSample> input{
            sample("a", brussels(day, 10, 0), 100),
            sample("a", brussels(day, 10, 1), -5),
            sample("a", brussels(day, 10, 1, 30), infinite),
            sample("a", brussels(day, 10, 1, 40), notANumber),
            sample("a", brussels(day, 10, 1, 50), 7, 0),
            sample("a", brussels(day, 10, 1, 51), 7, -1),
            sample("a", brussels(day, 10, 1, 52), 7, infinite),
            sample("a", brussels(day, 10, 1, 53), 7, notANumber),
            sample("a", brussels(day, 10, 2), 300),
            sample("a", brussels(day, 10, 3), 0),
            sample("a", brussels(day, 10, 4), -0.0),
        };
        const QList<DeviceSample> kept = InsightMath::samples(input);
        QCOMPARE(describe(kept), "a@10:00=100 a@10:02=300 a@10:03=0 a@10:04=0");
        // The text above shows negative zero as plain 0, so the sign bit is needed to see that the
        // 10:04 sample came through unaltered.
        QVERIFY(std::signbit(kept[3].watts));
        // The neighbours of dropped samples form a pair of their own.
        const QList<DeviceDay> days = InsightMath::days(input.mid(0, 9));
        // The first nine samples end at 10:02. Only 10:00 and 10:02 survive, 120 seconds apart and
        // within the default limit of 180, so the dropped ones leave no hole.
        QCOMPARE(days.size(), 1);
        QCOMPARE(days[0].seconds, 120.0);
    }

    void firstOfOneDeviceAndInstantWins()
    {
        const QDateTime t = brussels("2026-06-10", 10);
        const QList<DeviceSample> input{sample("b", t.addSecs(60), 1), sample("a", t, 10), sample("b", t, 20),
                                        sample("a", t, 30), sample("a", t.addSecs(-60), 40)};
        // Device a has 10 and then 30 at 10:00, and the earlier entry, 10, stays. The order is by
        // instant; a and b at 10:00 keep their input order.
        QCOMPARE(describe(InsightMath::samples(input)), "a@09:59=40 a@10:00=10 b@10:00=20 b@10:01=1");

        // Many devices at one instant, with repeats among them.
        QList<DeviceSample> crowd;
        // The first round gives 0 to 39 watts, the second 100 to 139 for the same devices.
        // Expecting i at index i proves both that the first round wins and that equal instants
        // keep their input order: sorted by name, d10 would come before d2.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 40; ++i)
                crowd.append(sample(QString("d%1").arg(i), t, round * 100 + i));
        }
        const QList<DeviceSample> once = InsightMath::samples(crowd);
        QCOMPARE(once.size(), 40);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(once[i].watts, double(i));
    }

    void normalisedInputIsReturnedShared()
    {
        const QList<DeviceSample> normalised =
            InsightMath::samples(everyMinute("a", brussels("2026-06-10"), brussels("2026-06-10", 1), 5) +
                                 everyMinute("b", brussels("2026-06-10"), brussels("2026-06-10", 1), 5));
        // Midnight to 01:00 with both ends included is 61 samples per device, so 122 for two.
        QCOMPARE(normalised.size(), 122);
        // isSharedWith holds only if both lists use the same storage, so input already in order
        // must come back without being copied or detached.
        QVERIFY(InsightMath::samples(normalised).isSharedWith(normalised));
    }

    void dailyEnergy_data()
    {
        QTest::addColumn<QList<DeviceSample>>("samples");
        // This list and the two after it run in parallel: entry i of each describes the same
        // expected record.
        QTest::addColumn<QStringList>("days"); // device + day key
        QTest::addColumn<QList<double>>("kWh");
        QTest::addColumn<QList<double>>("seconds");

        const QString day = "2026-06-10";
        // The mean of 100 and 300 W is 200 W; over 120 seconds that is 24000 joules, and dividing
        // by 3600000 gives about 0.0067 kWh.
        QTest::newRow("two minutes") << QList<DeviceSample>{sample("a", brussels(day, 10, 0), 100),
                                                            sample("a", brussels(day, 10, 2), 300)}
                                     << QStringList{"a2026-06-10"} << QList<double>{120.0 * 400 / 2 / 3600000}
                                     << QList<double>{120};
        // The limit is inclusive: 180 seconds with a limit of 180 still counts.
        QTest::newRow("gap of exactly the limit")
            << QList<DeviceSample>{sample("a", brussels(day, 10, 0), 100),
                                   sample("a", brussels(day, 10, 3), 100)}
            << QStringList{"a2026-06-10"} << QList<double>{180.0 * 100 / 3600000} << QList<double>{180};
        // At 181 seconds the pair is dropped whole, and a day without pairs yields no record
        // rather than one with zero energy.
        QTest::newRow("one second beyond the limit")
            << QList<DeviceSample>{sample("a", brussels(day, 10, 0), 100),
                                   sample("a", brussels(day, 10, 3, 1), 300)}
            << QStringList() << QList<double>() << QList<double>();
        // The limits are 660 and 180, and the gap is 181 seconds, so the pair fails on the second
        // sample's limit.
        QTest::newRow("the smaller limit decides")
            << QList<DeviceSample>{sample("a", brussels(day, 10, 0), 100, 660),
                                   sample("a", brussels(day, 10, 3, 1), 300, 180)}
            << QStringList() << QList<double>() << QList<double>();
        // Midnight lies halfway between 100 and 300 W, so the power there is interpolated as 200.
        // The first day gets 120 seconds at a mean of 150 W, the second 120 at 250.
        QTest::newRow("across midnight")
            << QList<DeviceSample>{sample("a", brussels(day, 23, 58), 100, 660),
                                   sample("a", brussels("2026-06-11", 0, 2), 300, 660)}
            << QStringList{"a2026-06-10", "a2026-06-11"}
            << QList<double>{120.0 * 300 / 2 / 3600000, 120.0 * 500 / 2 / 3600000} << QList<double>{120, 120};
        // The midnight sample serves both days: it closes the last pair of the first and opens the
        // first pair of the second.
        QTest::newRow("a sample at midnight")
            << QList<DeviceSample>{sample("a", brussels(day, 23, 58), 100),
                                   sample("a", brussels("2026-06-11"), 300),
                                   sample("a", brussels("2026-06-11", 0, 2), 300)}
            << QStringList{"a2026-06-10", "a2026-06-11"}
            << QList<double>{120.0 * 400 / 2 / 3600000, 120.0 * 300 / 3600000} << QList<double>{120, 120};
        QTest::newRow("empty") << QList<DeviceSample>() << QStringList() << QList<double>()
                               << QList<double>();
        // The second sample of a repeats an instant and is dropped, and samples of different
        // devices never form a pair, so nothing is left to sum.
        QTest::newRow("single instants")
            << QList<DeviceSample>{sample("a", brussels(day, 10), 100), sample("b", brussels(day, 10), 100),
                                   sample("a", brussels(day, 10), 300)}
            << QStringList() << QList<double>() << QList<double>();
        // Appending 0 to an id sorts its days before the shorter id's, since
        // every day key begins with 2; the joined text decides, not the pair.
        QTest::newRow("joined ids")
            << QList<DeviceSample>{sample("Tapo:1", brussels(day, 10, 0), 60),
                                   sample("Tapo:2", brussels(day, 10, 0), 60),
                                   sample("Tapo:10", brussels(day, 10, 0), 60),
                                   sample("Tapo:1", brussels(day, 10, 1), 60),
                                   sample("Tapo:2", brussels(day, 10, 1), 60),
                                   sample("Tapo:10", brussels(day, 10, 1), 60),
                                   sample("Tapo:1", brussels("2026-06-11", 10, 0), 60),
                                   sample("Tapo:1", brussels("2026-06-11", 10, 1), 60),
                                   sample("Tapo:10", brussels("2026-06-11", 10, 0), 60),
                                   sample("Tapo:10", brussels("2026-06-11", 10, 1), 60)}
            << QStringList{"Tapo:102026-06-10", "Tapo:102026-06-11", "Tapo:12026-06-10", "Tapo:12026-06-11",
                           "Tapo:22026-06-10"}
            << QList<double>{0.001, 0.001, 0.001, 0.001, 0.001} << QList<double>{60, 60, 60, 60, 60};
    }
    void dailyEnergy()
    {
        QFETCH(QList<DeviceSample>, samples);
        QFETCH(QStringList, days);
        QFETCH(QList<double>, kWh);
        QFETCH(QList<double>, seconds);
        const QList<DeviceDay> result = InsightMath::days(samples);
        // Comparing the ids first also fixes the number of records. QCOMPARE leaves the test on a
        // mismatch, so the indexing in the loop below stays in range.
        QCOMPARE(ids(result), days);
        for (qsizetype i = 0; i < result.size(); ++i) {
            QCOMPARE(result[i].kWh, kWh[i]);
            QCOMPARE(result[i].seconds, seconds[i]);
        }
        // Order and repeats of the input do not matter.
        QList<DeviceSample> shuffled = samples + samples;
        std::reverse(shuffled.begin(), shuffled.end());
        // The original order goes in front because the first sample of a device and instant wins;
        // with the reversed list alone, "single instants" would keep 300 instead of 100.
        shuffled = samples + shuffled;
        QVERIFY(identical(InsightMath::days(shuffled), result));
    }

    // One-minute samples from before one midnight to after the next: the
    // whole Brussels day, 23, 24 or 25 hours long.
    void wholeDaysFollowTheClockChanges_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<double>("seconds");
        QTest::newRow("ordinary") << "2026-06-10" << 86400.0;
        QTest::newRow("clocks go forward") << "2026-03-29" << 82800.0;
        QTest::newRow("clocks go back") << "2026-10-25" << 90000.0;
    }
    void wholeDaysFollowTheClockChanges()
    {
        QFETCH(QString, day);
        QFETCH(double, seconds);
        const QDate date = *Dates::parse(day);
        // Starting 90 seconds before midnight puts samples 30 seconds before and after it but none
        // on it, so both ends of the day must be split by interpolation.
        const QList<DeviceSample> samples = everyMinute("a", Dates::startOfDay(date).addSecs(-90),
                                                        Dates::startOfDay(date.addDays(1)).addSecs(90), 600);
        const QList<DeviceDay> days = InsightMath::days(samples);
        QCOMPARE(days.size(), 3);
        QCOMPARE(days[1].day, day);
        QCOMPARE(days[1].seconds, seconds);
        // Full coverage on 82800 and 90000 seconds alike means it is measured against the real
        // length of the day, not a fixed 24 hours.
        QCOMPARE(days[1].coverage(), 1.0);
        // At a constant 600 W this is 14.4 kWh for the ordinary day, 13.8 for the short one and 15
        // for the long one.
        QCOMPARE(days[1].kWh, 600 * seconds / 3600000);
        QCOMPARE(days[0].seconds + days[2].seconds, 90.0 + 90.0);
    }
};

ENLUMO_TEST(DeviceEnergyTest)
#include "tst_DeviceEnergy.moc"
