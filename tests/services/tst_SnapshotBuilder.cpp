/*
 * Tests how SnapshotBuilder::build turns live readings, devices, energy rows and meter readings
 * into one PowerSnapshot. Each test fills a SnapshotInputs with the small helpers, builds against
 * a fixed time, and checks the fields that come from those inputs. Changing the inputs and
 * building again shows which values disappear once their source becomes stale, empty or
 * interrupted.
 */
#include "core/Dates.h"
#include "services/SnapshotBuilder.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

// All ages and days are counted from this constant, so the results do not depend on when the tests
// run.
const QDateTime now(QDate(2024, 5, 10), QTime(10, 0), Qt::UTC);

// A larger age means an older measurement. fetched stays at now, so a stale reading here is one
// fetched just now but measured long ago.
LiveReading live(Source source, double watts, int ageSeconds)
{
    LiveReading reading;
    reading.source = source;
    reading.watts = watts;
    reading.measured = now.addSecs(-ageSeconds);
    reading.fetched = now;
    return reading;
}

// No age means a device that reports no time, which is not the same as age 0. Without a name the
// id serves as the name.
PowerSource device(const QString& id, std::optional<int> ageSeconds, const QString& name = QString())
{
    std::optional<QDateTime> measured;
    if (ageSeconds)
        measured = now.addSecs(-*ageSeconds);
    return PowerSource{id, name.isEmpty() ? id : name, 100, measured, true};
}

// Describes a single day. A missing studio value also sets studioDays to 0 while houseDays stays
// 1, so the counters agree with the values.
EnergyRow row(QDate day, double house, std::optional<double> studio)
{
    EnergyRow r;
    r.date = day;
    r.house = house;
    r.studio = studio;
    r.days = 1;
    r.houseDays = 1;
    r.studioDays = studio ? 1 : 0;
    return r;
}

MeterReading reading(QDate day, double value, bool newMeter = false)
{
    return MeterReading{Dates::key(day), value, QString(), newMeter};
}

} // namespace

class SnapshotBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // Of the three Shelly entries, aged 30, 30 and 10 s, the youngest wins. For Tuya any time,
    // even 500 s old, beats none. The device called house ties with the live house reading at 60 s
    // and loses. Sorting is by character code, so capitals come before small letters.
    void oneEntryPerIdSortedLatestWins()
    {
        SnapshotInputs inputs;
        inputs.live = {live(Source::studio, 300, 60), live(Source::house, 2000, 60)};
        inputs.devices = {device("Shelly:a/0", 30, "erst"),  device("Shelly:a/0", 30, "gleich alt"),
                          device("Shelly:a/0", 10, "neuer"), device("Tuya:x", std::nullopt, "ohne Zeit"),
                          device("Tuya:x", 500, "mit Zeit"), device("house", 60, "Gerät gleichen Namens")};
        const PowerSnapshot snapshot = SnapshotBuilder::build(inputs, now);
        QStringList ids, names;
        for (const PowerSource& source : snapshot.sources) {
            ids << source.id;
            names << source.name;
        }
        QCOMPARE(ids, (QStringList{"Shelly:a/0", "Tuya:x", "house", "studio"}));
        // On equal times the earlier entry (the live one) stays.
        QCOMPARE(names, (QStringList{"neuer", "mit Zeit", "house", "studio"}));
        QCOMPARE(snapshot.day, QStringLiteral("2024-05-10"));
    }

    // PV power is house plus studio, 2000 + 300 = 2300; the tesla reading is left out although it
    // is the newest. The time is that of the older plant, 120 s ago, so the sum never looks
    // fresher than its oldest part.
    void pvPowerOnlyWhileBothPlantsAreCurrent()
    {
        SnapshotInputs inputs;
        inputs.live = {live(Source::house, 2000, 120), live(Source::studio, 300, 60),
                       live(Source::tesla, 7000, 10)};
        PowerSnapshot snapshot = SnapshotBuilder::build(inputs, now);
        QCOMPARE(snapshot.pvWatts, std::optional<double>(2300));
        QCOMPARE(snapshot.pvMeasured, std::optional<QDateTime>(now.addSecs(-120)));

        // One second past 1800 s is enough to drop the whole sum; the house alone is not reported
        // as PV power.
        inputs.live[1] = live(Source::studio, 300, 1801);
        snapshot = SnapshotBuilder::build(inputs, now);
        QVERIFY(!snapshot.pvWatts && !snapshot.pvMeasured);
    }

    void todayAndHistory()
    {
        SnapshotInputs inputs;
        const QDate today = Dates::day(now);
        // Adds 43 rows, from 40 days back to 2 days ahead. Today has no studio value, so its total
        // is the house's 10 and the day is incomplete. History keeps today and the 30 days before
        // it: 43 less 10 older and 2 future rows leaves 31.
        for (int i = -40; i <= 2; ++i)
            inputs.rows.append(row(today.addDays(i), 10, i == 0 ? std::nullopt : std::optional<double>(2)));
        const PowerSnapshot snapshot = SnapshotBuilder::build(inputs, now);
        QCOMPARE(snapshot.todayKWh, std::optional<double>(10));
        QVERIFY(!snapshot.todayComplete);
        QVERIFY(snapshot.history);
        QCOMPARE(snapshot.history->size(), 31);
        QCOMPARE(snapshot.history->last().day, Dates::key(today));
        QCOMPARE(snapshot.history->first().day, Dates::key(today.addDays(-30)));

        // Without rows the history is present but empty, while today's energy has no value at all,
        // so "no data" is not shown as 0 kWh.
        inputs.rows.clear();
        const PowerSnapshot empty = SnapshotBuilder::build(inputs, now);
        QVERIFY(!empty.todayKWh && !empty.todayComplete);
        QVERIFY(empty.history && empty.history->isEmpty());
        QVERIFY(!empty.bufferKWh && !empty.meterTrend && !empty.periodStart);
    }

    void billingPeriodWithItsTrend()
    {
        SnapshotInputs inputs;
        const QDate start(2023, 9, 1);
        inputs.billingStarts = {reading(start, 10000)};
        // The meter falls by 1 a day from 10000, so day n has a buffer of n. The last reading, day
        // 199, is 9801 and gives 10000 - 9801 = 199. The trend keeps the latest 120 of 200 points,
        // days 80 to 199.
        for (int i = 0; i < 200; ++i)
            inputs.meterReadings.append(reading(start.addDays(i), 10000 - i));
        const PowerSnapshot snapshot = SnapshotBuilder::build(inputs, now);
        QCOMPARE(snapshot.periodStart, std::optional<QString>(Dates::key(start)));
        QCOMPARE(snapshot.meterDay, std::optional<QString>(Dates::key(start.addDays(199))));
        QCOMPARE(snapshot.bufferKWh, std::optional<double>(199));
        QVERIFY(snapshot.meterTrend);
        QCOMPARE(snapshot.meterTrend->size(), 120);
        QCOMPARE(snapshot.meterTrend->first().day, Dates::key(start.addDays(80)));
        QCOMPARE(snapshot.meterTrend->first().bufferKWh, 80.0);
        QCOMPARE(snapshot.meterTrend->last().bufferKWh, 199.0);

        // A reading flagged as a new meter cannot be subtracted from the old meter's start value,
        // so both the buffer and the trend are withheld for the period.
        inputs.meterReadings.append(reading(start.addDays(250), 5, true));
        const PowerSnapshot interrupted = SnapshotBuilder::build(inputs, now);
        QVERIFY(!interrupted.bufferKWh);
        QVERIFY(!interrupted.meterTrend);
    }
};

ENLUMO_TEST(SnapshotBuilderTest)
#include "tst_SnapshotBuilder.moc"
