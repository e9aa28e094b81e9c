/*
 * Holds InsightDayCache to one promise: its days equal, bit for bit, those that
 * InsightMath::days() works out from the same samples, however the history has changed since the
 * last update. Each test starts with an empty cache and a generated history of two devices, edits
 * the samples and compares both answers. The running total of recalculatedSamples() shows the
 * other side, that an update integrates no more than it has to.
 */
#include "InsightFixtures.h"
#include "insights/InsightDayCache.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <functional>

using namespace InsightFixtures;

namespace {

// Three days over the end of summer time: a plug every minute with a gap,
// a cloud plug every five minutes.
QList<DeviceSample> history()
{
    // The list is ordered by device, not by time: first all samples of the minute plug, then all
    // of the cloud plug. Tests that edit by index rely on this, as sample 500 is the minute plug's
    // and the tail is the cloud plug's.
    QList<DeviceSample> samples =
        everyMinute("Tapo:1", brussels("2026-10-24", 6), brussels("2026-10-24", 22), 120);
    samples += everyMinute("Tapo:1", brussels("2026-10-24", 23), brussels("2026-10-26", 9, 30), 35.5);
    QDateTime at = brussels("2026-10-24", 0, 3);
    for (int i = 0; at < brussels("2026-10-26", 12); ++i, at = at.addSecs(300))
        samples.append(sample("Tuya:2", at, 10 + (i % 7) * 13.25, 660));
    return samples;
}

// Changes to a history as a scan sees them: the samples after the edit, and
// how many at their start are unchanged.
using Edit = std::function<qsizetype(QList<DeviceSample>&)>;

qsizetype append(QList<DeviceSample>& samples, const QList<DeviceSample>& more)
{
    const qsizetype unchanged = samples.size();
    samples += more;
    return unchanged;
}

// Local hours around the spring change, every minute.
QList<DeviceSample> springHistory()
{
    // 01:59 and 03:00 are just one minute apart, because the local hour from 02:00 does not exist
    // on this day.
    return everyMinute("Tapo:1", brussels("2026-03-28", 20), brussels("2026-03-29", 1, 59), 80) +
           everyMinute("Tapo:1", brussels("2026-03-29", 3), brussels("2026-03-29", 4), 90);
}

qsizetype countOf(const QList<DeviceSample>& samples, const QString& device)
{
    return std::count_if(samples.cbegin(), samples.cend(),
                         [&](const DeviceSample& s) { return s.device == device; });
}

} // namespace

// Lets the data table carry an Edit. The macro specialises a Qt template, so it has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Edit)

class InsightDayCacheTest : public QObject
{
    Q_OBJECT

    InsightDayCache cache;
    QList<DeviceSample> samples;

    // The cache's answer is days() of the same samples, to the last bit.
    bool updated()
    {
        // Without a count the cache has to find out by itself what changed. The outcome is
        // returned as a bool, since QVERIFY in here would leave only this helper and not the
        // calling test.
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
        // Qt Test calls this before each test function and each data row, so the total starts at
        // zero and no test sees another's days.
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
        // Reversed and with 50 samples given twice, the input still comes down to the same list,
        // so nothing is integrated again.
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
        // The day now has 572 samples, from 00:00 to 09:31, and with the one before them 573 are
        // integrated. The cloud plug adds none, as its samples are unchanged.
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
            // Every other step also extends the cloud plug, 17 seconds later, so that both devices
            // change day in interleaved updates.
            if (at.time().minute() % 2 == 0)
                samples.append(sample("Tuya:2", at.addSecs(17), 55, 660));
            QVERIFY2(updated(), qPrintable(at.toString(Qt::ISODate)));
        }
        // An id is device and day without a separator, here Tapo:1 and 2026-10-27.
        QVERIFY(ids(cache.update(samples)).contains("Tapo:12026-10-27"));
        samples.append(sample("Tapo:1", brussels("2026-10-29", 8), 5));
        QVERIFY(updated());
        samples.append(sample("Tapo:1", brussels("2026-10-29", 8, 1), 5));
        QVERIFY(updated());
        QVERIFY(ids(cache.update(samples)).contains("Tapo:12026-10-29"));
    }

    // Told which samples are unchanged, the cache walks only the rest and
    // still answers days() of all samples, bit for bit; where the rest does
    // not continue them it compares everything.
    void continuationMatchesFullEvaluation_data()
    {
        QTest::addColumn<QList<DeviceSample>>("base");
        // Qt Test wants the exact type of the column, which is why the rows wrap their lambdas in
        // Edit() and the bounds in qint64().
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<qint64>("mostIntegrated"); // -1: no bound

        // The history's last sample is the cloud plug's at 11:58.
        const QList<DeviceSample> autumn = history();
        const auto sameDay = [](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", brussels("2026-10-26", 12, 30), 40)});
        };
        // The plug's 571 samples of its last day, the new one and the one before them.
        QTest::newRow("sample on the last day") << autumn << Edit(sameDay) << qint64(573);
        QTest::newRow("sample at Brussels midnight") << autumn << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", brussels("2026-10-26", 23, 58), 40, 3 * 3600),
                              sample("Tapo:1", brussels("2026-10-27"), 700, 3 * 3600)});
        }) << qint64(-1);
        QTest::newRow("new day after a gap") << autumn << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", brussels("2026-10-28", 7), 5),
                              sample("Tuya:2", brussels("2026-10-28", 7), 9, 660)});
        }) << qint64(-1);
        // The base ends at 09:19 on the 24th. From 01:50 to 03:10 it is 140 minutes in this night,
        // as the hour from 02:00 comes twice; the difference of the local times would be 80.
        QTest::newRow("pair across the autumn change")
            << QList<DeviceSample>(autumn.mid(0, 200)) << Edit([](QList<DeviceSample>& s) {
                   return append(s, everyMinute("Tapo:1", brussels("2026-10-25", 1, 50),
                                                brussels("2026-10-25", 3, 10), 60, 7200));
               })
            << qint64(-1);
        // A pair with midnight in its middle, at the end of the 23-hour day. The base stops at
        // 04:00 that morning.
        QTest::newRow("over the spring change") << springHistory() << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", brussels("2026-03-29", 23, 59), 10, 86400),
                              sample("Tapo:1", brussels("2026-03-30", 0, 1), 10, 86400)});
        }) << qint64(-1);
        QTest::newRow("new device") << autumn << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Matter:3", brussels("2026-10-26", 12), 1),
                              sample("Matter:3", brussels("2026-10-26", 12, 1), 2)});
        }) << qint64(-1);
        // Newer than the minute plug's own last sample at 09:30, yet not later than the last
        // sample of the whole history, which is the cloud plug's.
        QTest::newRow("same instant, other device") << autumn << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", s.last().date, 77)});
        }) << qint64(-1);
        QTest::newRow("duplicate of the last sample")
            << autumn << Edit([](QList<DeviceSample>& s) { return append(s, {s.last()}); }) << qint64(-1);
        // Lies between two minute samples of the day before. The known samples are all still in
        // front, but the new one does not follow them in time.
        QTest::newRow("out of order") << autumn << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", brussels("2026-10-25", 12, 0, 30), 999)});
        }) << qint64(-1);
        QTest::newRow("unusable sample") << autumn << Edit([](QList<DeviceSample>& s) {
            return append(s, {sample("Tapo:1", brussels("2026-10-26", 10), -1)});
        }) << qint64(-1);
        // The last 90 samples give way to 31 new ones, so the list changes before its old end and
        // gets shorter.
        QTest::newRow("end rewritten") << autumn << Edit([](QList<DeviceSample>& s) {
            const qsizetype unchanged = s.size() - 90;
            s.resize(unchanged);
            s += everyMinute("Tapo:1", brussels("2026-10-26", 11), brussels("2026-10-26", 11, 30), 12.5);
            return unchanged;
        }) << qint64(-1);
        // Both devices at one instant, the cut between them.
        const QList<DeviceSample> crowded =
            autumn + QList<DeviceSample>{sample("Tapo:1", brussels("2026-10-26", 12), 5),
                                         sample("Tuya:2", brussels("2026-10-26", 12), 6, 660),
                                         sample("Tapo:1", brussels("2026-10-26", 12, 1), 5)};
        // The minute plug's sample at 12:00 is kept, while the cloud plug's at the same instant
        // goes from 6 to 66. Time alone does not tell the kept samples from the changed ones here.
        QTest::newRow("end cut inside one instant") << crowded << Edit([](QList<DeviceSample>& s) {
            const qsizetype unchanged = s.size() - 2;
            s.resize(unchanged);
            return append(s, {sample("Tuya:2", brussels("2026-10-26", 12), 66, 660),
                              sample("Tapo:1", brussels("2026-10-26", 12, 2), 5)});
        }) << qint64(-1);
        const QList<DeviceSample> visited =
            autumn + QList<DeviceSample>{sample("Matter:3", brussels("2026-10-26", 12), 1),
                                         sample("Matter:3", brussels("2026-10-26", 12, 1), 2)};
        // What is left is unchanged up to its last sample, so nothing is integrated, and still the
        // day of Matter:3 has to disappear.
        QTest::newRow("a device gone") << visited << Edit([](QList<DeviceSample>& s) {
            s.resize(s.size() - 2);
            return s.size();
        }) << qint64(0);
        // The cloud plug keeps its samples in the first half only. Its later days have to go or
        // shrink although no new sample of it arrives.
        QTest::newRow("a device gone from the end") << autumn << Edit([](QList<DeviceSample>& s) {
            const qsizetype unchanged = s.size() / 2;
            QList<DeviceSample> rest = s.mid(unchanged);
            s.resize(unchanged);
            for (const DeviceSample& kept : rest) {
                if (kept.device == "Tapo:1")
                    s.append(kept);
            }
            return unchanged;
        }) << qint64(-1);
        QTest::newRow("nothing new") << autumn << Edit([](QList<DeviceSample>& s) { return s.size(); })
                                     << qint64(0);
    }

    void continuationMatchesFullEvaluation()
    {
        QFETCH(QList<DeviceSample>, base);
        QFETCH(Edit, edit);
        QFETCH(qint64, mostIntegrated);
        // The base as a scan hands it over: normalised.
        samples = InsightMath::samples(base);
        QVERIFY(updated());
        const qint64 before = cache.recalculatedSamples();
        // The count is a promise to the cache: that many samples at the start are the same as in
        // its last update. It is valid only because updated() has just handed over the base.
        const qsizetype unchanged = edit(samples);
        const QList<DeviceDay> told = cache.update(samples, unchanged);
        QVERIFY2(identical(told, InsightMath::days(samples)), qPrintable(ids(told).join(' ')));
        if (mostIntegrated >= 0)
            QVERIFY(cache.recalculatedSamples() - before <= mostIntegrated);
        // And once more from there, told that all of them are unchanged.
        QVERIFY(identical(cache.update(samples, samples.size()), InsightMath::days(samples)));
    }

    void changedHistoryIsRecomputedWhole()
    {
        QVERIFY(updated());
        qint64 before = cache.recalculatedSamples();
        // The number of samples stays the same, so the length gives nothing away. The changed
        // device is integrated again from its start, the other one not at all.
        samples[500].watts += 1;
        QVERIFY(updated());
        QCOMPARE(cache.recalculatedSamples() - before, countOf(samples, "Tapo:1"));

        before = cache.recalculatedSamples();
        samples.removeAt(samples.size() - 40); // a Tuya sample in the middle
        QVERIFY(updated());
        // Counted after the removal, so the sample that is gone is not part of the expected
        // number.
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
        // The cache keeps nothing for a device that was absent from an update, so its return costs
        // a full pass over its samples. The other device stays known and costs nothing.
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
