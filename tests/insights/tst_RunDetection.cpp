/*
 * Feeds hand-made power samples of one June day to InsightMath::runs and checks the start, end,
 * status and energy of the runs found. The helpers build minute-by-minute samples, cut gaps into
 * them and turn the resulting runs into one line of text that a table row can state. The table
 * covers detection for a single profile; a further test holds the overload for many profiles
 * against that one, so both have to change together.
 */
#include "InsightFixtures.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace InsightFixtures;

// Lets a Qt Test data table carry a list of samples as a column.
Q_DECLARE_METATYPE(QList<DeviceSample>)

namespace {

const QString day = "2026-06-10";
// The three ways a run can end: the quiet time was reached, the samples stopped before it, or a
// gap cut the run off. The texts are compared whole.
const QString finished = "Beendet · automatisch erkannt";
const QString open = "Offen · Ende nicht bestätigt";
const QString broken = "Messlücke · unvollständig";

QDateTime at(int hour, int minute)
{
    return brussels(day, hour, minute);
}

// 0 W at 10:00, 1500 W from 10:01 to 10:30, 5 W from 10:31 to `lastLow`.
QList<DeviceSample> washing(int lastLow = 50)
{
    // With the default, the low samples span 19 minutes, 10:31 to 10:50, well over a quiet time of
    // 10. With 35 they span only 4.
    QList<DeviceSample> samples{sample("Tapo:1", at(10, 0), 0)};
    samples += everyMinute("Tapo:1", at(10, 1), at(10, 30), 1500);
    samples += everyMinute("Tapo:1", at(10, 31), at(10, lastLow), 5);
    return samples;
}

// Both ends are removed too: 10:15 through 10:24 takes out ten samples and leaves 11 minutes
// between 10:14 and 10:25. The list is taken by value, so the caller's stays whole.
QList<DeviceSample> without(QList<DeviceSample> samples, const QDateTime& from, const QDateTime& through)
{
    samples.removeIf([&](const DeviceSample& s) { return s.date >= from && s.date <= through; });
    return samples;
}

// Keeps the order of the runs, so the expected texts also fix that the newest comes first. No runs
// give an empty text.
QString describe(const QList<DeviceRun>& runs)
{
    QStringList parts;
    for (const DeviceRun& run : runs)
        parts << Dates::inZone(run.start).toString("HH:mm") + "-" + Dates::inZone(run.end).toString("HH:mm") +
                     " " + run.status;
    return parts.join(" | ");
}

} // namespace

class RunDetectionTest : public QObject
{
    Q_OBJECT

private slots:
    void examples_data()
    {
        QTest::addColumn<QList<DeviceSample>>("samples");
        QTest::addColumn<double>("quietMinutes");
        QTest::addColumn<QString>("runs");

        // The quiet time counts from the first low sample: 10:31 plus 10 minutes is 10:41. The run
        // ends there, not at 10:30, so the quiet minutes belong to it.
        QTest::newRow("closed after the quiet time") << washing() << 10.0 << "10:01-10:41 " + finished;
        QTest::newRow("quiet time not reached") << washing(35) << 10.0 << "10:01-10:35 " + open;
        QTest::newRow("a gap splits two runs") << without(washing(), at(10, 15), at(10, 24)) << 10.0
                                               << "10:25-10:41 " + finished + " | 10:01-10:14 " + broken;
        QTest::newRow("quiet 0 closes at the first low sample")
            << washing() << 0.0 << "10:01-10:31 " + finished;
        QTest::newRow("other devices are ignored")
            << washing() + everyMinute("Tapo:2", at(9, 0), at(12, 0), 2000) << 10.0
            << "10:01-10:41 " + finished;

        // The quiet time starts again at the first low sample after power.
        QList<DeviceSample> restart = everyMinute("Tapo:1", at(10, 0), at(10, 4), 1500);
        // Two low minutes, then power again at 10:07. Counting begins anew at 10:08, so the run
        // closes at 10:18.
        restart += everyMinute("Tapo:1", at(10, 5), at(10, 6), 10);
        restart += sample("Tapo:1", at(10, 7), 1500);
        restart += everyMinute("Tapo:1", at(10, 8), at(10, 40), 10);
        QTest::newRow("quiet time restarts") << restart << 10.0 << "10:00-10:18 " + finished;

        // The test sets no start power, so this row and the next pin the profile's default: 19.9 W
        // is too little and 20 W is enough.
        QTest::newRow("never above the threshold")
            << everyMinute("Tapo:1", at(10, 0), at(11, 0), 19.9) << 10.0 << QString();
        // Exactly the start power counts as running, so the run stays open.
        QTest::newRow("exactly the start power")
            << everyMinute("Tapo:1", at(10, 0), at(11, 0), 20) << 10.0 << "10:00-11:00 " + open;
        QTest::newRow("no samples") << QList<DeviceSample>() << 10.0 << QString();
    }
    void examples()
    {
        QFETCH(QList<DeviceSample>, samples);
        QFETCH(double, quietMinutes);
        QFETCH(QString, runs);
        DeviceProfile profile("Tapo:1", "Waschmaschine");
        profile.quietMinutes = quietMinutes;
        // The rows are mostly written oldest first; reversing them shows that detection does not
        // rely on the order of its input.
        QList<DeviceSample> shuffled = samples;
        std::reverse(shuffled.begin(), shuffled.end());
        const QList<DeviceRun> result = InsightMath::runs(shuffled, profile);
        QCOMPARE(describe(result), runs);
        for (const DeviceRun& run : result)
            QCOMPARE(run.device, "Tapo:1");
    }

    // Trapezoids from the run's start on; the pair into the start adds nothing.
    void energy()
    {
        DeviceProfile profile("Tapo:1", "Waschmaschine");
        const QList<DeviceRun> closed = InsightMath::runs(washing(), profile);
        QCOMPARE(closed.size(), 1);
        // Watts times seconds, divided by 3600000 for kWh: 29 minutes at 1500 W give 0.725, the
        // minute falling to 5 W about 0.01254, and 10 quiet minutes about 0.00083.
        QCOMPARE(closed[0].kWh,
                 1500.0 * 1740 / 3600000 + (1500.0 + 5) / 2 * 60 / 3600000 + 5.0 * 600 / 3600000);
        QVERIFY(qAbs(closed[0].kWh - 0.738375) < 1e-9);

        const QList<DeviceRun> split = InsightMath::runs(without(washing(), at(10, 15), at(10, 24)), profile);
        QCOMPARE(split.size(), 2);
        // Index 1 is the earlier run, 10:01 to 10:14, as the newest stands first: 13 minutes at
        // 1500 W are 0.325 kWh.
        QCOMPARE(split[1].kWh, 1500.0 * 13 * 60 / 3600000);
        // Nothing across the gap, nothing into the second start.
        QCOMPARE(split[0].kWh,
                 1500.0 * 5 * 60 / 3600000 + (1500.0 + 5) / 2 * 60 / 3600000 + 5.0 * 600 / 3600000);
    }

    // With a start power of 0, 0 W starts nothing and nothing ends a run but a gap.
    // One walk for all profiles is each profile's own detection, also where
    // a device's samples fall back to normalisation: out of order, unusable,
    // two profiles of one device, a profile without samples.
    void everyProfileInOneWalk()
    {
        QList<DeviceSample> samples;
        // Interleaves three devices, so one walk has to keep their states apart. Tapo:2 is shifted
        // by 20 seconds and has half the power, so mixing it up with another device would show.
        for (const DeviceSample& s : washing())
            samples << s << sample("Tapo:2", s.date.addSecs(20), s.watts / 2)
                    << sample("Tapo:3", s.date, s.watts);
        samples.append(sample("Tapo:2", at(10, 5), 900));     // out of order
        // Index 40 lies among the samples of 10:13, so this one is also ahead of its time, besides
        // being negative.
        samples.insert(40, sample("Tapo:3", at(10, 20), -5)); // unusable
        DeviceProfile quick("Tapo:1", "Schnell");
        quick.quietMinutes = 2;
        const QList<DeviceProfile> profiles{DeviceProfile("Tapo:1", "Eins"), DeviceProfile("Tapo:2", "Zwei"),
                                            DeviceProfile("Tapo:3", "Drei"), quick,
                                            DeviceProfile("Tapo:9", "Keins")};
        const QList<QList<DeviceRun>> walked = InsightMath::runs(samples, profiles);
        QCOMPARE(walked.size(), profiles.size());
        // Every field, the energy to the bit.
        const auto exactly = [](const QList<DeviceRun>& runs) {
            // QCOMPARE treats nearly equal doubles as equal. Comparing the bits as text also
            // catches a rounding difference, for example from adding the energy in another order.
            QStringList parts;
            for (const DeviceRun& run : runs)
                parts << run.device + run.start.toString(Qt::ISODateWithMs) +
                             run.end.toString(Qt::ISODateWithMs) +
                             QString::number(std::bit_cast<quint64>(run.kWh), 16) + run.status;
            return parts;
        };
        for (qsizetype p = 0; p < profiles.size(); ++p)
            QCOMPARE(exactly(walked[p]), exactly(InsightMath::runs(samples, profiles[p])));
        // A profile without samples still gets its own empty list, so index p in the result always
        // belongs to profile p.
        QVERIFY(walked[4].isEmpty());
        // Both profiles watch Tapo:1, but with 2 quiet minutes the run ends at 10:33 instead of
        // 10:41. Results must not be shared between profiles of one device.
        QVERIFY(describe(walked[0]) != describe(walked[3]));
    }

    void zeroStartPower()
    {
        DeviceProfile profile("Tapo:1", "Lampe");
        profile.startWatts = 0;
        QList<DeviceSample> samples = everyMinute("Tapo:1", at(10, 0), at(10, 5), 0);
        QVERIFY(InsightMath::runs(samples, profile).isEmpty());
        // The first 3 W sample starts the run at 10:06. The 28 minutes at 0 W that follow do not
        // close it; the gap from 10:59 to 11:20 does, and the 0 W after it opens no new run.
        samples += everyMinute("Tapo:1", at(10, 6), at(10, 30), 3);
        samples += everyMinute("Tapo:1", at(10, 31), at(10, 59), 0);
        samples += everyMinute("Tapo:1", at(11, 20), at(11, 30), 0);
        QCOMPARE(describe(InsightMath::runs(samples, profile)), "10:06-10:59 " + broken);
    }
};

ENLUMO_TEST(RunDetectionTest)
#include "tst_RunDetection.moc"
