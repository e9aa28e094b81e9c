/*
 * Checks the plain records for devices, samples, days, runs and notices: their defaults, their
 * JSON form and the values computed from their fields. Records are written to JSON and read back,
 * then decoded again with one key damaged or removed, which must raise DataError. The remaining
 * tests cover the coverage of a day, which depends on the length of that day in Brussels, and the
 * ids built from device and time. Stored data relies on these forms, so a changed key or id no
 * longer matches what was saved before.
 */
#include "core/DataError.h"
#include "core/Dates.h"
#include "insights/DeviceDay.h"
#include "insights/DeviceProfile.h"
#include "insights/DeviceRun.h"
#include "insights/DeviceSample.h"
#include "insights/InsightNotice.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QTest>
#include <functional>

class DeviceRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // Code that builds a profile from id and name alone depends on these values. The notice tests
    // do so too, and their limits of 3000 W, 4 hours and 50 W move if a default changes.
    void profileDefaults()
    {
        const DeviceProfile profile("Tapo:1", "Waschmaschine");
        QCOMPARE(profile.room, QString());
        // The consumer starts as the device's own id, so a new device forms a group by itself and
        // does not clash with others.
        QCOMPARE(profile.consumer, "Tapo:1");
        QVERIFY(profile.primary);
        QVERIFY(!profile.hidden);
        QVERIFY(!profile.retired);
        QCOMPARE(profile.startWatts, 20.0);
        QCOMPARE(profile.quietMinutes, 10.0);
        QCOMPARE(profile.warningWatts, 3000.0);
        QCOMPARE(profile.warningHours, 4.0);
        QCOMPARE(profile.baseWatts, 50.0);
        QCOMPARE(profile.color, "Rot");
    }

    void recordsReadBackWhatTheyWrite()
    {
        DeviceProfile profile("Tuya:x1", "Trockner");
        // The values set here differ from the defaults, so a field lost on the way would come back
        // as its default and fail the comparison.
        profile.room = "Keller";
        profile.primary = false;
        profile.quietMinutes = 2.5;
        profile.color = "Blau";
        QCOMPARE(DeviceProfile::fromJson(profile.toJson()), profile);

        // The 250 milliseconds show that fractions of a second survive; a quarter has an exact
        // binary form, so the comparison below is not disturbed by rounding.
        const DeviceSample sample{"Tapo:1", QDateTime::fromMSecsSinceEpoch(1772346600250, Qt::UTC), 812.5};
        // Not given above, so 180 seconds is the default gap limit.
        QCOMPARE(sample.maxGap, 180.0);
        const QJsonObject json = sample.toJson();
        // Seconds since 2001-01-01 UTC, with fraction.
        QCOMPARE(json.value("date").toDouble(), 1772346600.25 - 978307200);
        QCOMPARE(DeviceSample::fromJson(json), sample);

        const DeviceRun run{"Tapo:1", sample.date, sample.date.addSecs(3600), 1.25,
                            "Beendet · automatisch erkannt"};
        const DeviceRun back = DeviceRun::fromJson(run.toJson());
        QCOMPARE(back.end, run.end);
        QCOMPARE(back.status, run.status);

        const DeviceDay day{"Tapo:1", "2026-03-01", 2.5, 3600};
        // Compares the JSON of both records, which covers every field that is written.
        QCOMPARE(DeviceDay::fromJson(day.toJson()).toJson(), day.toJson());
        const InsightNotice notice{"n1", "Hohe Leistung", "Über 3000 W."};
        QCOMPARE(InsightNotice::fromJson(notice.toJson()), notice);
    }

    // No key falls back to a default.
    void decodingRequiresEveryKey_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::newRow("profile colour") << "profile"
                                        << "color";
        QTest::newRow("profile primary") << "profile"
                                         << "primary";
        QTest::newRow("sample maxGap") << "sample"
                                       << "maxGap";
        QTest::newRow("day seconds") << "day"
                                     << "seconds";
        QTest::newRow("run status") << "run"
                                    << "status";
        QTest::newRow("notice detail") << "notice"
                                       << "detail";
    }
    // The record name selects a fixture and its decoder. The last branch takes any other name, so
    // a misspelt one in the table would be tested as a notice.
    void decodingRequiresEveryKey()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        const QDateTime instant = QDateTime::fromSecsSinceEpoch(1772346600, Qt::UTC);
        QJsonObject json;
        // The record types share no base, so a function object hides which one is decoded.
        std::function<void(const QJsonObject&)> decode;
        if (record == "profile") {
            json = DeviceProfile("a", "b").toJson();
            decode = [](const QJsonObject& o) { DeviceProfile::fromJson(o); };
        } else if (record == "sample") {
            json = DeviceSample{"a", instant, 1}.toJson();
            decode = [](const QJsonObject& o) { DeviceSample::fromJson(o); };
        } else if (record == "day") {
            json = DeviceDay{"a", "2026-03-01", 1, 1}.toJson();
            decode = [](const QJsonObject& o) { DeviceDay::fromJson(o); };
        } else if (record == "run") {
            json = DeviceRun{"a", instant, instant, 1, "x"}.toJson();
            decode = [](const QJsonObject& o) { DeviceRun::fromJson(o); };
        } else {
            json = InsightNotice{"a", "b", "c"}.toJson();
            decode = [](const QJsonObject& o) { InsightNotice::fromJson(o); };
        }
        // The intact record must decode first; otherwise the exceptions below could have another
        // cause than the damaged key.
        decode(json);
        QJsonObject wrongType = json;
        // None of the tested keys holds an array, so this value has the wrong type for all of
        // them. Working on a copy keeps it the only defect.
        wrongType[key] = QJsonValue(QJsonArray());
        QVERIFY_THROWS_EXCEPTION(DataError, decode(wrongType));
        json.remove(key);
        QVERIFY_THROWS_EXCEPTION(DataError, decode(json));
    }

    void dayCoverageFollowsTheBrusselsDayLength_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("coverage");
        QTest::newRow("clocks go forward") << "2026-03-29" << 82800.0 << 1.0;
        // The same 82800 seconds that fill the short spring day cover 0.92 of this 25-hour day.
        QTest::newRow("clocks go back") << "2026-10-25" << 82800.0 << 82800.0 / 90000.0;
        QTest::newRow("ordinary half day") << "2026-06-01" << 43200.0 << 0.5;
        // 100000 of 86400 seconds would be about 1.16, so coverage is capped at 1.
        QTest::newRow("more than the day") << "2026-06-01" << 100000.0 << 1.0;
        // Keys must be strictly of the form 2026-02-03. An unusable key gives coverage 0 instead
        // of an error, as there is no day length to divide by.
        QTest::newRow("key without padding") << "2026-2-3" << 3600.0 << 0.0;
        QTest::newRow("no such day") << "2026-02-30" << 3600.0 << 0.0;
    }
    void dayCoverageFollowsTheBrusselsDayLength()
    {
        QFETCH(QString, day);
        QFETCH(double, seconds);
        QFETCH(double, coverage);
        const DeviceDay record{"Tapo:abc", day, 1, seconds};
        QCOMPARE(record.coverage(), coverage);
        // The id joins device and key as they stand, without separator or check, so it also exists
        // for unusable keys.
        QCOMPARE(record.id(), "Tapo:abc" + day);
    }

    void runIdNamesDeviceAndStartSecond()
    {
        const QDateTime start(QDate(2026, 3, 1), QTime(6, 30), Qt::UTC);
        const DeviceRun run{"Tuya:x1", start, start.addSecs(600), 0.5, "Offen · Ende nicht bestätigt"};
        QCOMPARE(run.id(), "Tuya:x12026-03-01T06:30:00Z");
        // A start given in Brussels time names the same UTC second.
        DeviceRun local = run;
        // This is 07:30:00.999 in Brussels. The id converts to UTC and cuts the fraction off
        // without rounding up, so two runs of a device that start within the same second share an
        // id.
        local.start = start.toTimeZone(Dates::timeZone()).addMSecs(999);
        QCOMPARE(local.id(), run.id());
        DeviceRun other = run;
        other.device = "Tuya:x2";
        QVERIFY(other.id() != run.id());
    }
};

ENLUMO_TEST(DeviceRecordsTest)
#include "tst_DeviceRecords.moc"
