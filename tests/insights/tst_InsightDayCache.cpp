#include "InsightFixtures.h"
#include "insights/InsightDayCache.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace InsightFixtures;

namespace {

// Three days over the end of summer time: a plug every minute with a gap,
// a cloud plug every five minutes.
QList<DeviceSample> history()
{
    QList<DeviceSample> samples =
        everyMinute("Tapo:1", brussels("2026-10-24", 6), brussels("2026-10-24", 22), 120);
    samples += everyMinute("Tapo:1", brussels("2026-10-24", 23), brussels("2026-10-26", 9, 30), 35.5);
    QDateTime at = brussels("2026-10-24", 0, 3);
    for (int i = 0; at < brussels("2026-10-26", 12); ++i, at = at.addSecs(300))
        samples.append(sample("Tuya:2", at, 10 + (i % 7) * 13.25, 660));
    return samples;
}

qsizetype countOf(const QList<DeviceSample>& samples, const QString& device)
{
    return std::count_if(samples.cbegin(), samples.cend(),
                         [&](const DeviceSample& s) { return s.device == device; });
}

} // namespace

class InsightDayCacheTest : public QObject
{
    Q_OBJECT

    InsightDayCache cache;
    QList<DeviceSample> samples;

    // The cache's answer is days() of the same samples, to the last bit.
    bool updated()
    {
        const QList<DeviceDay> cached = cache.update(samples);
        const QList<DeviceDay> full = InsightMath::days(samples);
        if (!identical(cached, full)) {
            qWarning() << ids(cached) << ids(full);
            return false;
        }
        return true;
    }

private slots:
    void init()
    {
        cache = InsightDayCache();
        samples = history();
    }

    void firstAndUnchangedUpdates()
    {
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples(), samples.size());
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples(), samples.size());
        // Order and repeats make no difference: the input is normalised first.
        QList<DeviceSample> shuffled = samples;
        std::reverse(shuffled.begin(), shuffled.end());
        shuffled += samples.mid(100, 50);
        QVERIFY(identical(cache.update(shuffled), InsightMath::days(samples)));
        QCOMPARE(cache.recalculatedSamples(), samples.size());
    }

    // From one sample before the last known day on, nothing earlier.
    void appendedSampleRecomputesTheLastDayOnly()
    {
        QVERIFY(updated());
        const qint64 before = cache.recalculatedSamples();
        samples.append(sample("Tapo:1", brussels("2026-10-26", 9, 31), 40));
        QVERIFY(updated());
        const qsizetype lastDay = std::count_if(samples.cbegin(), samples.cend(), [](const DeviceSample& s) {
            return s.device == "Tapo:1" && Dates::key(s.date) == "2026-10-26";
        });
        QCOMPARE(cache.recalculatedSamples() - before, lastDay + 1);
    }

    // Appends one by one from before midnight to after it, and across a gap
    // into a day of its own.
    void appendsAcrossMidnight()
    {
        QVERIFY(updated());
        for (QDateTime at = brussels("2026-10-26", 23, 55); at <= brussels("2026-10-27", 0, 5);
             at = at.addSecs(60)) {
            samples.append(sample("Tapo:1", at, 700, 3 * 3600));
            if (at.time().minute() % 2 == 0)
                samples.append(sample("Tuya:2", at.addSecs(17), 55, 660));
            QVERIFY2(updated(), qPrintable(at.toString(Qt::ISODate)));
        }
        QVERIFY(ids(cache.update(samples)).contains("Tapo:12026-10-27"));
        samples.append(sample("Tapo:1", brussels("2026-10-29", 8), 5));
        QVERIFY(updated());
        samples.append(sample("Tapo:1", brussels("2026-10-29", 8, 1), 5));
        QVERIFY(updated());
        QVERIFY(ids(cache.update(samples)).contains("Tapo:12026-10-29"));
    }

    void changedHistoryIsRecomputedWhole()
    {
        QVERIFY(updated());
        qint64 before = cache.recalculatedSamples();
        samples[500].watts += 1;
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples() - before, countOf(samples, "Tapo:1"));

        before = cache.recalculatedSamples();
        samples.removeAt(samples.size() - 40); // a Tuya sample in the middle
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples() - before, countOf(samples, "Tuya:2"));

        // Fewer samples at the end is a change too.
        before = cache.recalculatedSamples();
        samples.removeLast();
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples() - before, countOf(samples, "Tuya:2"));
    }

    void deviceThatLeavesAndReturns()
    {
        QVERIFY(updated());
        const QList<DeviceSample> all = samples;
        samples.removeIf([](const DeviceSample& s) { return s.device == "Tuya:2"; });
        QVERIFY(updated());
        for (const DeviceDay& day : cache.update(samples))
            QCOMPARE(day.device, "Tapo:1");
        const qint64 before = cache.recalculatedSamples();
        samples = all;
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples() - before, countOf(samples, "Tuya:2"));

        samples.clear();
        QVERIFY(cache.update(samples).isEmpty());
        samples = all;
        QVERIFY(updated());
    }
};

ENLUMO_TEST(InsightDayCacheTest)
#include "tst_InsightDayCache.moc"
