/*
 * Checks the notices that InsightMath::notices derives from device profiles, power samples and,
 * where given, cached days and runs. Duplicate main meters are looked for across profiles; the
 * other rules judge one profile at a time for missing data, high power, long operation, night base
 * load and weekly increase. Most limits are tested from both sides, just at the limit and just
 * past it, with profiles that keep their default thresholds. Notices are matched by id, and the
 * German texts are compared as well because they carry the formatted values.
 */
#include "InsightFixtures.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace InsightFixtures;

namespace {

// An ordinary 24-hour day; tests that need a clock change name their own dates.
const QString today = "2026-06-10";

DeviceProfile profile(const QString& id, const QString& name)
{
    return DeviceProfile(id, name);
}

// Keeps the order of the notices, so comparing the result checks both which rules fired and in
// what sequence.
QStringList ids(const QList<InsightNotice>& notices)
{
    QStringList result;
    for (const InsightNotice& notice : notices)
        result << notice.id;
    return result;
}

// The pointer points into the given list, so the list must outlive it and stay unchanged. Calls on
// a temporary list may only test the result for null.
const InsightNotice* find(const QList<InsightNotice>& notices, const QString& id)
{
    for (const InsightNotice& notice : notices) {
        if (notice.id == id)
            return &notice;
    }
    return nullptr;
}

// 14 well-covered days before `now`'s day: last week's energy on its first
// day, this week's on its last.
QList<DeviceDay> twoWeeks(const QString& device, const QDateTime& now, double lastWeek, double thisWeek)
{
    // Counting back from the calendar day in Brussels keeps the keys right across clock changes;
    // for 10 June 2026 they run from 27 May to 9 June.
    const QDate day = Dates::day(now);
    QList<DeviceDay> days;
    for (int back = 14; back >= 1; --back) {
        const QString key = Dates::key(day.addDays(-back));
        // The energy sits on the outermost days, so a window that is off by one day loses it and
        // changes the comparison. The days between hold 0 kWh but still count as covered.
        const double kWh = back == 14 ? lastWeek : back == 1 ? thisWeek : 0;
        days.append({device, key, kWh, 86400});
    }
    return days;
}

} // namespace

class DeviceNoticesTest : public QObject
{
    Q_OBJECT

private slots:
    void severalMainMetersInOneGroup()
    {
        DeviceProfile first = profile("Tapo:1", "Waschmaschine 1");
        // The stray space here and the newline below must not split the group, so consumers are
        // compared trimmed.
        first.consumer = " Waschmaschine";
        DeviceProfile second = profile("Tapo:2", "Waschmaschine 2");
        second.consumer = "Waschmaschine\n";
        DeviceProfile retired = profile("Tapo:3", "Alt");
        retired.consumer = "Waschmaschine";
        retired.retired = true;
        DeviceProfile secondary = profile("Tapo:4", "Zweitmessung");
        secondary.consumer = "Waschmaschine";
        secondary.primary = false;
        DeviceProfile hidden = profile("Tapo:5", "Trockner");
        hidden.hidden = true;
        // A blank consumer groups under the id, which another profile names.
        DeviceProfile blank = profile("Tuya:7", "Herd");
        blank.consumer = " ";
        DeviceProfile namesBlank = profile("Tuya:8", "Herd Zähler");
        namesBlank.consumer = "Tuya:7";

        // Retired and secondary meters are mixed in to show that they neither count towards a
        // group nor appear in its text.
        const QList<InsightNotice> notices = InsightMath::notices(
            {first, retired, secondary, second, hidden, blank, namesBlank}, {}, brussels(today, 12));
        QCOMPARE(notices.size(), 2);
        // The id carries the untrimmed consumer of the group's first profile, hence the space
        // after the colon, although the grouping itself ignores it. This group also comes first
        // because its first member does; sorted by name, Tuya:7 would precede it.
        QCOMPARE(notices[0].id, "duplicate: Waschmaschine");
        QCOMPARE(notices[0].title, "Mehrfachmessung ungeklärt");
        QCOMPARE(notices[0].detail,
                 "Waschmaschine 1, Waschmaschine 2: nur einen Hauptmesspunkt auswählen; Gruppe "
                 "ist aus Gerätesummen ausgeschlossen.");
        // The first member's consumer is a single space, so the id ends in that space and not in
        // the device id used for grouping.
        QCOMPARE(notices[1].id, "duplicate: ");
        QCOMPARE(notices[1].detail.section(':', 0, 0), "Herd, Herd Zähler");
    }

    // Offline only when the last sample is older than its gap limit; then
    // neither power nor duration is judged.
    void offline_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<QStringList>("notices");
        // The gap limit of a sample is 180 seconds by default, and an age equal to it still counts
        // as online.
        QTest::newRow("180 s old") << 180 << QStringList{"Tapo:1:power", "Tapo:1:duration"};
        QTest::newRow("181 s old") << 181 << QStringList{"Tapo:1:offline"};
    }
    void offline()
    {
        QFETCH(int, age);
        QFETCH(QStringList, notices);
        const QDateTime now = brussels(today, 12, 30);
        // 3500 W for six hours exceeds both the power and the duration limit, so the offline case
        // shows that these rules are held back and not merely quiet.
        const QList<DeviceSample> samples =
            everyMinute("Tapo:1", now.addSecs(-6 * 3600 - age), now.addSecs(-age), 3500);
        const QList<InsightNotice> result = InsightMath::notices({profile("Tapo:1", "Ofen")}, samples, now);
        QCOMPARE(ids(result), notices);
        if (const InsightNotice* offline = find(result, "Tapo:1:offline")) {
            QCOMPARE(offline->title, "Ofen: Messwerte fehlen");
            // 12:30 minus 181 seconds is 12:26:59; the text drops the seconds and does not round
            // up to 12:27.
            QCOMPARE(offline->detail, "Letzter Messpunkt: 10.06.2026, 12:26. Alte Werte werden nicht als "
                                      "Nullverbrauch gewertet.");
        }
    }

    void highPower()
    {
        const QDateTime now = brussels(today, 12);
        const DeviceProfile oven = profile("Tapo:1", "Ofen");
        // Exactly 3000 W equals the default threshold and must not fire; only a higher value does.
        QList<DeviceSample> samples{sample("Tapo:1", now.addSecs(-60), 0), sample("Tapo:1", now, 3000)};
        QVERIFY(!find(InsightMath::notices({oven}, samples, now), "Tapo:1:power"));
        samples[1].watts = 3000.5;
        const QList<InsightNotice> notices = InsightMath::notices({oven}, samples, now);
        const InsightNotice* power = find(notices, "Tapo:1:power");
        QVERIFY(power);
        QCOMPARE(power->title, "Ofen: hohe Leistung");
        // The reading of 3000.5 W is shown without its fraction, so the text can name the same
        // number twice although the limit was exceeded.
        QCOMPARE(power->detail, "3000 W überschreiten die eingestellte Schwelle 3000 W.");
    }

    void longOperation()
    {
        const QDateTime now = brussels(today, 12);
        const DeviceProfile dryer = profile("Tapo:1", "Trockner");
        const auto openFor = [&](int seconds) {
            // At 4 hours and 1 second the one-minute steps end a second before now, so the extra
            // sample is needed to stretch the run to now. 800 W stays below the power threshold.
            QList<DeviceSample> samples = everyMinute("Tapo:1", now.addSecs(-seconds), now, 800);
            samples.append(sample("Tapo:1", now, 800));
            return InsightMath::notices({dryer}, samples, now);
        };
        // The default limit is 4 hours, and a run of exactly 14400 seconds does not exceed it.
        QCOMPARE(ids(openFor(4 * 3600)), QStringList());
        const QList<InsightNotice> over = openFor(4 * 3600 + 1);
        QCOMPARE(ids(over), QStringList{"Tapo:1:duration"});
        QCOMPARE(over[0].title, "Trockner: langer Betrieb");
        QCOMPARE(over[0].detail,
                 "Die eingestellte Laufzeitgrenze wurde überschritten. Automatische Erkennung prüfen.");

        // Only the latest run counts, and only while open.
        const QList<DeviceSample> recent{sample("Tapo:1", now, 0)};
        // Runs are listed newest first. This one lasts a day, well over the limit, and its status
        // marks it as open.
        const DeviceRun longOpen{"Tapo:1", now.addDays(-2), now.addDays(-1), 5,
                                 "Offen · Ende nicht bestätigt"};
        // Nearly nine hours long and newer than longOpen, so only its ended status keeps the
        // notice away.
        const DeviceRun closed{"Tapo:1", now.addSecs(-9 * 3600), now.addSecs(-60), 5,
                               "Beendet · automatisch erkannt"};
        const DeviceRun brokenOff{"Tapo:1", now.addSecs(-9 * 3600), now.addSecs(-60), 5,
                                  "Messlücke · unvollständig"};
        const DeviceRun otherDevice{"Tapo:2", now.addSecs(-9 * 3600), now, 5, "Offen · Ende nicht bestätigt"};
        // The single 0 W sample at now keeps the device online without triggering anything itself,
        // so the notices depend on the runs passed in.
        const auto withRuns = [&](const QList<DeviceRun>& runs) {
            return ids(InsightMath::notices({dryer}, recent, now, QList<DeviceDay>(), runs));
        };
        QCOMPARE(withRuns({longOpen}), QStringList{"Tapo:1:duration"});
        // A newer run of another device must not hide this device's own latest run.
        QCOMPARE(withRuns({otherDevice, longOpen}), QStringList{"Tapo:1:duration"});
        // The newer run is no longer open, and the search must not fall back to the older open
        // one.
        QCOMPARE(withRuns({closed, longOpen}), QStringList());
        QCOMPARE(withRuns({brokenOff, longOpen}), QStringList());
    }

    // At least five hours of the current day's early hours covered, and every
    // night sample above the base load.
    void nightBaseLoad_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("through"); // the last sample
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("watts");
        QTest::addColumn<bool>("fires");
        const QDateTime five = brussels(today, 5);
        QTest::newRow("five hours by 05:00") << brussels(today) << five << five << 60.0 << true;
        // One minute short: 00:00 to 04:59 covers 17940 of the 18000 seconds needed.
        QTest::newRow("before 05:00")
            << brussels(today) << brussels(today, 4, 59) << brussels(today, 4, 59) << 60.0 << false;
        // Starts at 00:59:59 so that the span is exactly five hours and its last sample falls on
        // the final second of the night.
        QTest::newRow("05:59:59 is night") << brussels(today, 0, 59, 59) << brussels(today, 5, 59, 59)
                                           << brussels(today, 5, 59, 59) << 60.0 << true;
        // The sample at 06:00 lies outside the night, which leaves 01:00 to 05:59, a minute too
        // little.
        QTest::newRow("06:00 is not")
            << brussels(today, 1) << brussels(today, 6) << brussels(today, 6) << 60.0 << false;
        QTest::newRow("minimum equal to the base") << brussels(today) << five << five << 50.0 << false;
        QTest::newRow("yesterday's night")
            << brussels("2026-06-09") << brussels("2026-06-09", 5) << five << 60.0 << false;
        // The hour from 02:00 to 03:00 does not exist on this day, so 00:00 to 05:59 lasts only 4
        // hours 59 minutes.
        QTest::newRow("short spring night") << brussels("2026-03-29") << brussels("2026-03-29", 5, 59)
                                            << brussels("2026-03-29", 5, 59) << 60.0 << false;
        // The hour from 02:00 to 03:00 happens twice, so 01:00 to 05:59 lasts 5 hours 59 minutes
        // although the clock shows an hour less.
        QTest::newRow("long autumn night") << brussels("2026-10-25", 1) << brussels("2026-10-25", 5, 59)
                                           << brussels("2026-10-25", 5, 59) << 60.0 << true;
    }
    void nightBaseLoad()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, through);
        QFETCH(QDateTime, now);
        QFETCH(double, watts);
        QFETCH(bool, fires);
        QList<DeviceSample> samples = everyMinute("Tapo:1", from, through, watts);
        samples.first().watts = watts + 500; // the minimum decides, not the first value
        const QList<InsightNotice> result =
            InsightMath::notices({profile("Tapo:1", "Kühlschrank")}, samples, now);
        const QString id = "Tapo:1:base:" + Dates::key(now);
        // Looks only for this id, because five hours at 60 W also set off other rules such as long
        // operation. The id holds the day, so each day has a notice of its own.
        QCOMPARE(bool(find(result, id)), fires);
        if (fires) {
            QCOMPARE(find(result, id)->title, "Kühlschrank: hohe Nachtgrundlast");
            QCOMPARE(find(result, id)->detail,
                     "Mindestens 60 W während der beobachteten Nacht (mindestens fünf Stunden Abdeckung).");
        }
    }

    void weeklyIncrease_data()
    {
        QTest::addColumn<double>("lastWeek");
        QTest::addColumn<double>("thisWeek");
        QTest::addColumn<bool>("fires");
        // The rows pin two conditions that must both hold: more than 1 kWh above last week and
        // more than 1.5 times last week. For small values the first decides, so from 1 the limit
        // is 2.
        QTest::newRow("from 0 to 1") << 0.0 << 1.0 << false;
        QTest::newRow("from 0 to 1.01") << 0.0 << 1.01 << true;
        QTest::newRow("from 1 to 2") << 1.0 << 2.0 << false;
        QTest::newRow("from 1 to 2.01") << 1.0 << 2.01 << true;
        // Here the factor decides: 1.5 times 10 is 15, while 1 kWh more would already be reached
        // at 11.
        QTest::newRow("from 10 to 15") << 10.0 << 15.0 << false;
        QTest::newRow("from 10 to 15.01") << 10.0 << 15.01 << true;
    }
    void weeklyIncrease()
    {
        QFETCH(double, lastWeek);
        QFETCH(double, thisWeek);
        QFETCH(bool, fires);
        // Offline for days: the weekly comparison still runs on the day list.
        const QDateTime now = brussels(today, 12);
        const QList<DeviceSample> old{sample("Tapo:1", now.addDays(-3), 10)};
        QList<DeviceDay> days = twoWeeks("Tapo:1", now, lastWeek, thisWeek);
        // Either 500 kWh entry would push the comparison far over its limit if it were counted, so
        // the rows that must stay quiet catch a wrong day or device.
        days.append({"Tapo:1", today, 500, 43200});                       // today belongs to neither week
        days.append({"Tapo:2", Dates::key(now.addDays(-1)), 500, 86400}); // another device
        const QList<InsightNotice> result =
            InsightMath::notices({profile("Tapo:1", "Boiler")}, old, now, days, QList<DeviceRun>());
        QStringList expected{"Tapo:1:offline"};
        if (fires)
            expected << "Tapo:1:week:" + today;
        QCOMPARE(ids(result), expected);
        if (fires) {
            QCOMPARE(result[1].title, "Boiler: Wochenverbrauch gestiegen");
            QCOMPARE(result[1].detail,
                     QString("%1 statt %2 kWh beobachtet; beide Wochen mindestens 80 % je Tag "
                             "abgedeckt.")
                         .arg(thisWeek, 0, 'f', 2)
                         .arg(lastWeek, 0, 'f', 2));
        }
    }

    void weeklyIncreaseNeedsSevenCoveredDays()
    {
        // The weeks run from 18 to 24 and from 25 to 31 October. On the long Sunday 86400 of 90000
        // seconds are 96 %, still above the required 80 %.
        const QDateTime now = brussels("2026-11-01", 12); // the weeks hold the 25-hour Sunday
        const QList<DeviceSample> recent{sample("Tapo:1", now, 10)};
        const DeviceProfile boiler = profile("Tapo:1", "Boiler");
        QList<DeviceDay> days = twoWeeks("Tapo:1", now, 1, 10);
        QCOMPARE(ids(InsightMath::notices({boiler}, recent, now, days)),
                 QStringList{"Tapo:1:week:2026-11-01"});
        // Index 0 lies in last week and index 13 in this week, so one thin day in either week, at
        // 79 % here, is enough to suppress the notice.
        for (const int index : {0, 13}) {
            QList<DeviceDay> thin = days;
            thin[index].seconds = 0.79 * 86400;
            QCOMPARE(ids(InsightMath::notices({boiler}, recent, now, thin)), QStringList());
        }
        QList<DeviceDay> short_ = days;
        // Removes 21 October, which held 0 kWh: the sums stay the same, but last week has only six
        // days left.
        short_.removeAt(3);
        QCOMPARE(ids(InsightMath::notices({boiler}, recent, now, short_)), QStringList());
        QList<DeviceDay> badKey = days;
        // A malformed key matches no day, so 23 October counts as missing.
        badKey[5].day = "2026-10-2x";
        QCOMPARE(ids(InsightMath::notices({boiler}, recent, now, badKey)), QStringList());
    }

    // Duplicates first, then each profile's rules in settings order; retired
    // profiles and profiles without samples get nothing.
    void orderAndSkippedProfiles()
    {
        const QDateTime now = brussels(today, 5);
        DeviceProfile a = profile("Tapo:a", "A");
        a.consumer = "Pumpe";
        DeviceProfile b = profile("Tapo:b", "B");
        b.consumer = "Pumpe";
        b.warningWatts = 100;
        DeviceProfile retired = profile("Tapo:r", "R");
        retired.retired = true;
        retired.warningWatts = 1;
        const DeviceProfile silent = profile("Tapo:s", "S");

        // The samples of b come before those of a, so the expected order can only come from the
        // profile list.
        QList<DeviceSample> samples = everyMinute("Tapo:b", brussels(today), now, 200);
        // Ends an hour before now, so a is offline and gets no other notice of its own.
        samples += everyMinute("Tapo:a", brussels(today), now.addSecs(-3600), 80);
        samples += everyMinute("Tapo:r", brussels(today), now, 5000);
        const QList<InsightNotice> result = InsightMath::notices({a, retired, b, silent}, samples, now);
        QCOMPARE(ids(result), QStringList({"duplicate:Pumpe", "Tapo:a:offline", "Tapo:b:power",
                                           "Tapo:b:duration", "Tapo:b:base:" + today}));

        // Cached days and runs give what computing them gives.
        QList<DeviceRun> runs;
        // Builds the runs profile by profile, as a cache would hold them, including the retired
        // one.
        for (const DeviceProfile& p : {a, retired, b, silent})
            runs += InsightMath::runs(samples, p);
        // Puts the newest run first, the order the duration rule is given above. Runs here share a
        // start at midnight, and the stable sort keeps such ties in profile order.
        std::stable_sort(runs.begin(), runs.end(),
                         [](const DeviceRun& x, const DeviceRun& y) { return x.start > y.start; });
        const QList<InsightNotice> cached =
            InsightMath::notices({a, retired, b, silent}, samples, now, InsightMath::days(samples), runs);
        QCOMPARE(cached, result);
    }
};

ENLUMO_TEST(DeviceNoticesTest)
#include "tst_DeviceNotices.moc"
