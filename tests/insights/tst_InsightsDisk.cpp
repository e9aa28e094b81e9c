/*
 * Runs the history scan, its caches and the settings and report storage against real files and a
 * real SQLite database in a fresh folder. The helpers build meter records and put them either into
 * a source's JSON file or, as a day batch, into the database. A test then asks for the history and
 * compares profiles, samples, errors and the revision. Input has to be in place before that call,
 * because the call does the reading. Tests of caching keep one InsightsDisk alive over several
 * calls, since the cached state and the revision belong to it.
 */
#include "InsightFixtures.h"
#include "core/HistoryDatabase.h"
#include "core/Sqlite.h"
#include "insights/DeviceHistoryScan.h"
#include "insights/InsightMath.h"
#include "insights/InsightsDisk.h"
#include "platform/AppError.h"
#include "sources/collector/CollectorRecord.h"
#include "sources/dirigera/DirigeraMeter.h"
#include "sources/matter/MatterEndpoint.h"
#include "sources/matter/MatterFiles.h"
#include "sources/tapo/TapoMeter.h"
#include "sources/tuya/TuyaMeter.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <functional>
#include <unistd.h>

using InsightFixtures::brussels;
using Setup = std::function<void(const QString& root)>;
// Needed so that a test table can hold the function in a column. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

namespace {

// Many expected sample lists rely on this day coming before the second one, because samples are
// ordered by time.
const QString day1 = QStringLiteral("2026-03-01");
const QString day2 = QStringLiteral("2026-03-02");

// Takes a local clock time and returns the instant in UTC, so that the tests can be written in
// local hours.
QDateTime at(const QString& day, int hour, int minute = 0)
{
    return brussels(day, hour, minute).toUTC();
}

// The default status is the one that lets a reading count. Passing another status, or no watts,
// gives a plug that is still proposed as a profile but yields no sample.
TapoMeter tapo(const QString& id, const QString& name, std::optional<double> watts, const QDateTime& received,
               const QString& status = TapoMeter::currentStatus)
{
    TapoMeter meter;
    meter.id = id;
    meter.host = QStringLiteral("192.168.1.20");
    meter.name = name;
    meter.model = QStringLiteral("P110");
    meter.watts = watts;
    meter.received = received;
    meter.status = status;
    return meter;
}

// Online and status are separate arguments because a sample needs both: a plug that is online with
// a failed status is left out, and so is an offline one with a good status.
TuyaMeter tuya(const QString& id, const QString& name, std::optional<double> watts, bool online,
               const QDateTime& received, const QString& status = TuyaMeter::cloudStatus)
{
    TuyaMeter meter;
    meter.id = id;
    meter.name = name;
    meter.watts = watts;
    meter.online = online;
    meter.received = received;
    meter.status = status;
    return meter;
}

MatterEndpoint matter(std::uint64_t node, std::uint16_t endpoint, std::optional<double> watts,
                      const QDateTime& received)
{
    MatterEndpoint value(node, endpoint, {0x0090});
    // The time travels with the power value, not with the endpoint. Without watts the received
    // time is therefore dropped, and the endpoint carries only its ids.
    if (watts)
        value.watts = MatterValue{*watts, received};
    return value;
}

// An unreachable outlet keeps its last watts here, which lets a test show that the value is
// ignored while the name is still proposed.
DirigeraMeter dirigera(const QString& id, const QString& name, std::optional<double> watts, bool reachable,
                       const QDateTime& received)
{
    DirigeraMeter meter;
    meter.id = id;
    meter.name = name;
    meter.watts = watts;
    meter.reachable = reachable;
    meter.received = received;
    return meter;
}

// The source name matters most: it decides the prefix of the measurement id, the sample gap and
// whether the record is used at all.
CollectorRecord collector(qint64 sequence, const QString& source, const QString& device, const QString& name,
                          std::optional<double> watts, const QDateTime& received)
{
    CollectorRecord record;
    record.sequence = sequence;
    record.source = source;
    record.device = device;
    record.name = name;
    record.watts = watts;
    record.received = received;
    return record;
}

// Writes all records as one JSON array. The QVERIFY inside returns from this helper only, so after
// a failed open the calling test runs on, though it is marked as failed.
template <typename T> void writeArray(const QString& file, const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    // Opening a file does not create its folder, so the folder has to come first.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope on return, so the bytes are written before a
    // scan looks at it.
    out.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Stores the records in the database under a path relative to the root, such as
// "Tapo/history-2026-03-01.jsonl". The path serves as a key there; the test without a Tapo folder
// depends on no such file being created. A second call for the same day adds a batch to that path.
template <typename T>
void appendDay(const QString& root, const QString& folder, const QString& day, const QList<T>& records)
{
    HistoryDatabase(root).append(records,
                                 folder + QStringLiteral("/history-") + day + QStringLiteral(".jsonl"));
}

// The part of a device profile that the tables compare. Limits such as the quiet minutes are left
// out, so a change of their defaults does not break these tests.
struct Proposal
{
    QString id;
    QString name;
    // True by default, so a row names only the profiles that must not be primary.
    bool primary = true;
    bool operator==(const Proposal&) const = default;
};

// Keeps the bundle's order, so comparing the result also checks how the profiles are sorted.
QList<Proposal> proposals(const HistoryBundle& bundle)
{
    QList<Proposal> result;
    for (const DeviceProfile& profile : bundle.profiles)
        result.append({profile.id, profile.name, profile.primary});
    return result;
}

// "device watts maxGap" per sample, in the bundle's order.
QStringList sampleTexts(const HistoryBundle& bundle)
{
    // The time is not part of the text. A comparison of these lists checks times only through the
    // order of the samples.
    QStringList result;
    for (const DeviceSample& sample : bundle.samples)
        result << QStringLiteral("%1 %2 %3").arg(sample.device).arg(sample.watts).arg(sample.maxGap);
    return result;
}

// Makes a day disappear as if it had never been stored, by deleting its rows from three tables.
void dropDayPath(const QString& root, const QString& path)
{
    Sqlite::Connection db(root + QStringLiteral("/history.sqlite3"), QStringLiteral("test"),
                          QStringLiteral("open"));
    const QByteArray quoted = "'" + path.toUtf8() + "'";
    // The joined statement is a temporary that lives until the end of the whole expression, so the
    // pointer stays valid during the call.
    db.execute(("DELETE FROM history_batches WHERE path=" + quoted + ";DELETE FROM history_seen WHERE path=" +
                quoted + ";DELETE FROM history_files WHERE path=" + quoted)
                   .constData());
}

// The id is fixed and only the name varies, which is enough to tell one saved version from
// another.
InsightsConfig configWithProfile(const QString& name)
{
    InsightsConfig config;
    config.profiles.append(DeviceProfile(QStringLiteral("Tapo:1"), name));
    return config;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same to the caller.
QByteArray bytesOf(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

// Required for the profile column of the table; the element type comes from the unnamed namespace
// above, which is visible here.
Q_DECLARE_METATYPE(QList<Proposal>)

class InsightsDiskTest : public QObject
{
    Q_OBJECT

    QString root;

private slots:
    // Qt Test calls this before every test function and before every table row. Each row therefore
    // starts with an empty data folder, which is why the revision can be expected to be 1 each
    // time.
    void init()
    {
        root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        QDir().mkpath(root);
    }

    // The setups are stored as functions and run later. This function is called before init()
    // prepares a row's folder, so the setups take the root as an argument and do not read the
    // member.
    void recordTable_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QList<Proposal>>("profiles");
        QTest::addColumn<QStringList>("samples");

        // Three plugs give three profiles, sorted by name, but one sample: the dryer has a status
        // other than the current one and the lamp has no watts.
        QTest::newRow("Tapo devices file") << Setup([](const QString& root) {
            writeArray(root + QStringLiteral("/Tapo/devices.json"),
                       QList<TapoMeter>{tapo("a", "Waschmaschine", 450, at(day1, 10)),
                                        tapo("b", "Trockner", 90, at(day1, 10), "Offline"),
                                        tapo("c", "Lampe", std::nullopt, at(day1, 10))});
        }) << QList<Proposal>{{"Tapo:c", "Lampe"}, {"Tapo:b", "Trockner"}, {"Tapo:a", "Waschmaschine"}}
                                           << QStringList{"Tapo:a 450 180"};

        // No Tapo folder on disk at all: the database's days are read anyway.
        QTest::newRow("Tapo day batches only") << Setup([](const QString& root) {
            appendDay(root, "Tapo", day1, QList<TapoMeter>{tapo("a", "Waschmaschine", 400, at(day1, 9))});
            // The same plug on two days gives one profile and two samples, in order of time.
            appendDay(root, "Tapo", day2, QList<TapoMeter>{tapo("a", "Waschmaschine", 410, at(day2, 9))});
        }) << QList<Proposal>{{"Tapo:a", "Waschmaschine"}}
                                               << QStringList{"Tapo:a 400 180", "Tapo:a 410 180"};

        // Only an online plug with a successful cloud read gives a sample,
        // with the cloud's longer gap; the devices file is read before days.
        QTest::newRow("Tuya") << Setup([](const QString& root) {
            writeArray(
                root + QStringLiteral("/Tuya/devices.json"),
                QList<TuyaMeter>{tuya("t1", "Heizlüfter", 900, true, at(day2, 8)),
                                 tuya("t2", "Boiler", 2000, false, at(day2, 8)),
                                 tuya("t3", "Lampe", 7, true, at(day2, 8), QStringLiteral("Offline"))});
            // The older record supplies the name "Heizlüfter alt", because days are read after the
            // devices file and the last name read wins. The samples are ordered by time all the
            // same, 850 before 900.
            appendDay(root, "Tuya", day1,
                      QList<TuyaMeter>{tuya("t1", "Heizlüfter alt", 850, true, at(day1, 8))});
        }) << QList<Proposal>{{"Tuya:t2", "Boiler"}, {"Tuya:t1", "Heizlüfter alt"}, {"Tuya:t3", "Lampe"}}
                              << QStringList{"Tuya:t1 850 660", "Tuya:t1 900 660"};

        // A node id beyond 2^53 stays exact; the devices file names nothing.
        QTest::newRow("Matter") << Setup([](const QString& root) {
            QDir().mkpath(root + QStringLiteral("/Matter"));
            QFile nodes(root + QStringLiteral("/Matter/devices.json"));
            // QVERIFY leaves by a plain return, which fits here because the lambda returns
            // nothing. It ends the setup, not the test.
            QVERIFY(nodes.open(QIODevice::WriteOnly));
            nodes.write("[{\"nodeID\": 1}]");
            nodes.close();
            QFile latest(root + QStringLiteral("/Matter/latest.json"));
            QVERIFY(latest.open(QIODevice::WriteOnly));
            // The large node id is 2^64 - 59. A double would round it to 2^64 and so name another
            // node. Node 7 has no watts and appears only as a profile. Its name sorts after the
            // large one because names are compared as text, "1" before "7".
            latest.write(MatterFiles::encodeEndpoints({matter(18446744073709551557u, 1, 60, at(day2, 8)),
                                                       matter(7, 2, std::nullopt, at(day2, 8))}));
            latest.close();
            // The day is given by its full path here, while appendDay() passes one relative to the
            // root; the scan has to find the sample in either case.
            HistoryDatabase::recordLine(
                MatterFiles::historyLine({matter(18446744073709551557u, 1, 55, at(day1, 8))}),
                root + QStringLiteral("/Matter/history-") + day1 + QStringLiteral(".jsonl"));
        })
                                << QList<Proposal>{{"Matter:18446744073709551557:1",
                                                    "Matter 18446744073709551557:1"},
                                                   {"Matter:7:2", "Matter 7:2"}}
                                << QStringList{"Matter:18446744073709551557:1 55 180",
                                               "Matter:18446744073709551557:1 60 180"};

        QTest::newRow("DIRIGERA") << Setup([](const QString& root) {
            // The unreachable outlet gives no sample in spite of its 30 watts, yet it is proposed
            // as a profile.
            writeArray(root + QStringLiteral("/Dirigera/devices.json"),
                       QList<DirigeraMeter>{dirigera("o1", "Steckdose Flur", 12, true, at(day2, 8)),
                                            dirigera("o2", "Steckdose Keller", 30, false, at(day2, 8))});
            // This day adds a device that the devices file does not know. It has no power value,
            // so it becomes a profile without samples.
            appendDay(root, "Dirigera", day1,
                      QList<DirigeraMeter>{dirigera("o1", "Steckdose Flur", 11, true, at(day1, 8)),
                                           dirigera("o3", "Sensor", std::nullopt, true, at(day1, 8))});
        })
                                  << QList<Proposal>{{"Dirigera:o3", "Sensor"},
                                                     {"Dirigera:o1", "Steckdose Flur"},
                                                     {"Dirigera:o2", "Steckdose Keller"}}
                                  << QStringList{"Dirigera:o1 11 180", "Dirigera:o1 12 180"};

        QTest::newRow("collector") << Setup([](const QString& root) {
            // Shelly and Feed records lead to neither a profile nor a sample. The HTTP record is
            // proposed, but its -5 watts give no sample. Matter ids get the prefix "Pi-Matter:",
            // an empty name falls back to the measurement id, and Tuya keeps its gap of 660 here
            // too. The times are mostly a minute apart, which fixes the order of the expected
            // samples.
            appendDay(root, "Collector", day1,
                      QList<CollectorRecord>{
                          collector(1, "Shelly", "s1", "Shelly Küche", 100, at(day1, 7)),
                          collector(2, "Feed", "pv", "PV Haus", 2000, at(day1, 7)),
                          collector(3, "Tuya", "t1", "Heizlüfter", 900, at(day1, 7, 1)),
                          collector(4, "MQTT", "m1", "Zähler", 300, at(day1, 7, 2)),
                          collector(5, "HTTP", "h1", "Wärmepumpe", -5, at(day1, 7, 3)),
                          collector(6, "Matter", "n:1", "Stecker", 40, at(day1, 7, 4)),
                          collector(7, "Tapo", "p1", "", 20, at(day1, 7, 5)),
                      });
        })
                                   << QList<Proposal>{{"Tuya:t1", "Heizlüfter"},
                                                      {"Pi-Matter:n:1", "Stecker", false},
                                                      {"Tapo:p1", "Tapo:p1"},
                                                      {"HTTP:h1", "Wärmepumpe", false},
                                                      {"MQTT:m1", "Zähler", false}}
                                   << QStringList{"Tuya:t1 900 660", "MQTT:m1 300 180",
                                                  "Pi-Matter:n:1 40 180", "Tapo:p1 20 180"};
    }
    void recordTable()
    {
        QFETCH(Setup, setup);
        QFETCH(QList<Proposal>, profiles);
        QFETCH(QStringList, samples);
        // Has to run before the history is asked for, since nothing is read again once the bundle
        // is there.
        setup(root);
        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        // Checked first, so that an unreadable file shows its message and not just a list that
        // differs.
        QCOMPARE(bundle.errors, QStringList{});
        // The first scan that finds something moves the revision from 0 to 1.
        QCOMPARE(bundle.revision, 1);
        QCOMPARE(proposals(bundle), profiles);
        QCOMPARE(sampleTexts(bundle), samples);
    }

    void namesAndDuplicates()
    {
        // The same reading in the devices file and in the day batch: the
        // devices file's copy is kept; the day batch names the device last.
        writeArray(root + QStringLiteral("/Tapo/devices.json"),
                   QList<TapoMeter>{tapo("k", "Kühlschrank", 80, at(day1, 12))});
        // The two rules run in opposite directions: for one device and instant the sample read
        // first wins, so 80 stays and 81 is dropped, while the name read last wins.
        appendDay(root, "Tapo", day1, QList<TapoMeter>{tapo("k", "Kühlschrank Keller", 81, at(day1, 12))});
        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        QCOMPARE(proposals(bundle), (QList<Proposal>{{"Tapo:k", "Kühlschrank Keller"}}));
        QCOMPARE(sampleTexts(bundle), QStringList{"Tapo:k 80 180"});
    }

    void samplesInReadingOrder()
    {
        // Files whose times overlap across folders, unsorted lines and the
        // same reading twice: the result is the normalisation of all samples
        // in reading order (devices files first, then days; Tapo, DIRIGERA,
        // collector), whichever way the scan arrives at it.
        const QList<TapoMeter> devicesFile{tapo("a", "A", 5, at(day2, 12)), tapo("b", "B", 6, at(day1, 6))};
        // The second and third record share plug and time, so watts 3 is a repeat inside one file.
        // The last record repeats plug b's 06:00 reading from the devices file.
        const QList<TapoMeter> tapoDay1{tapo("a", "A", 1, at(day1, 10)), tapo("a", "A", 2, at(day1, 9)),
                                        tapo("a", "A", 3, at(day1, 9)), tapo("b", "B", 4, at(day1, 6))};
        const QList<TapoMeter> tapoDay2{tapo("a", "A", 7, at(day2, 12)), tapo("a", "A", 8, at(day2, 13))};
        // The second reading belongs to the next day although it is stored under day 1. A file's
        // path is thus no guide to the times inside it.
        const QList<DirigeraMeter> hubDay1{dirigera("d", "D", 9, true, at(day1, 9)),
                                           dirigera("d", "D", 10, true, at(day2, 1))};
        // The first record has the same id and time as a Tapo reading above and loses to it,
        // because the collector is read last.
        const QList<CollectorRecord> piDay1{collector(1, "Tapo", "a", "A", 11, at(day1, 10)),
                                            collector(2, "HTTP", "h", "H", 12, at(day1, 0))};
        writeArray(root + QStringLiteral("/Tapo/devices.json"), devicesFile);
        appendDay(root, "Tapo", day1, tapoDay1);
        appendDay(root, "Tapo", day2, tapoDay2);
        appendDay(root, "Dirigera", day1, hubDay1);
        appendDay(root, "Collector", day1, piDay1);

        // The expected value is built by hand in reading order and then normalised by InsightMath.
        // The order matters, since for equal device and time the first entry is the one that
        // stays.
        QList<DeviceSample> inOrder;
        for (const QList<TapoMeter>& file : {devicesFile, tapoDay1, tapoDay2})
            for (const TapoMeter& meter : file)
                inOrder.append({QStringLiteral("Tapo:") + meter.id, meter.received, *meter.watts, 180});
        for (const DirigeraMeter& meter : hubDay1)
            inOrder.append({QStringLiteral("Dirigera:") + meter.id, meter.received, *meter.watts, 180});
        for (const CollectorRecord& record : piDay1)
            inOrder.append({record.measurementID(), record.received, *record.watts, 180});

        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        QCOMPARE(bundle.samples, InsightMath::samples(inOrder));
        // Twelve readings go in; those with watts 3, 4, 7 and 11 are repeats of an earlier one.
        QCOMPARE(bundle.samples.size(), 8); // four readings stand twice
    }

    void crowdedInstant()
    {
        // Twenty plugs read at one instant, in the devices file and again in
        // the day batch: each plug's first reading stays.
        QList<TapoMeter> devicesFile;
        QList<TapoMeter> day;
        for (int i = 0; i < 20; ++i) {
            devicesFile.append(tapo(QString::number(i), "P", i, at(day1, 12)));
            // The day lists the plugs in reverse with other values: plug 19 comes first with 100
            // watts, plug 0 last with 119. A scan that kept the later reading, or the day's order,
            // would be noticed.
            day.append(tapo(QString::number(19 - i), "P", 100 + i, at(day1, 12)));
        }
        // A plug that only the day knows. It is no repeat, which makes the total 21.
        day.append(tapo("new", "P", 1, at(day1, 12)));
        writeArray(root + QStringLiteral("/Tapo/devices.json"), devicesFile);
        appendDay(root, "Tapo", day1, day);
        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        // Normalising a list that is already normalised must change nothing.
        QCOMPARE(bundle.samples, InsightMath::samples(TestSupport::wait(disk.history()).samples));
        QCOMPARE(bundle.samples.size(), 21);
        // Samples of one instant keep their reading order. Sorting them by id as text would put
        // plug 10 at index 2, and this loop would find 10 watts where it expects 2.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(bundle.samples[i].watts, double(i));
    }

    void proposalsInCodePointOrder()
    {
        // UTF-16 order would put the emoji (a surrogate pair) before U+FF21.
        appendDay(root, "Tapo", day1,
                  QList<TapoMeter>{tapo("1", "\U0001F600", 1, at(day1, 1)),
                                   tapo("2", "\uFF21", 1, at(day1, 1)), tapo("3", "Äpfel", 1, at(day1, 1)),
                                   tapo("4", "apfel", 1, at(day1, 1)), tapo("5", "Zebra", 1, at(day1, 1))});
        InsightsDisk disk(root);
        QStringList names;
        for (const DeviceProfile& profile : TestSupport::wait(disk.history()).profiles)
            names << profile.name;
        // The code points rise from U+005A for Z over U+0061 for a and U+00C4 for Ä to U+FF21 and
        // U+1F600. A dictionary order would instead place the capital Z after both forms of a.
        QCOMPARE(names, (QStringList{"Zebra", "apfel", "Äpfel", "\uFF21", "\U0001F600"}));
    }

    void cache()
    {
        InsightsDisk disk(root);
        // Nothing anywhere: the empty bundle, still revision 0.
        QCOMPARE(TestSupport::wait(disk.history()), HistoryBundle{});

        writeArray(root + QStringLiteral("/Tapo/devices.json"),
                   QList<TapoMeter>{tapo("a", "A", 1, at(day2, 9))});
        appendDay(root, "Tapo", day1, QList<TapoMeter>{tapo("a", "A", 2, at(day1, 9))});
        appendDay(root, "Dirigera", day1, QList<DirigeraMeter>{dirigera("d", "D", 3, true, at(day1, 9))});
        appendDay(root, "Dirigera", day2, QList<DirigeraMeter>{dirigera("d", "D", 4, true, at(day2, 9))});
        const HistoryBundle first = TestSupport::wait(disk.history());
        QCOMPARE(first.revision, 1);
        QCOMPARE(first.samples.size(), 4);
        // One devices file and three day paths. This counter runs on over the life of the object,
        // so later checks look at how much it grew.
        QCOMPARE(TestSupport::wait(disk.decodedFiles()), 4);

        const HistoryBundle second = TestSupport::wait(disk.history());
        // The comparison includes the revision, so an unchanged disk must not count as a new
        // result.
        QCOMPARE(second, first);
        QCOMPARE(TestSupport::wait(disk.decodedFiles()), 4);

        // One batch appended: only that day decoded, the result rebuilt.
        appendDay(root, "Dirigera", day2,
                  QList<DirigeraMeter>{dirigera("d", "D neu", 5, true, at(day2, 10))});
        // The counter goes from 4 to 5: the other three files come from the cache. The new batch
        // also renames the device, which shows that the profiles are rebuilt along with the
        // samples.
        const HistoryBundle third = TestSupport::wait(disk.history());
        QCOMPARE(TestSupport::wait(disk.decodedFiles()), 5);
        QCOMPARE(third.revision, 2);
        QCOMPARE(third.samples.size(), 5);
        QCOMPARE(proposals(third), (QList<Proposal>{{"Tapo:a", "A"}, {"Dirigera:d", "D neu"}}));

        // A day path gone from the database: a new result without it.
        dropDayPath(root, QStringLiteral("Tapo/history-2026-03-01.jsonl"));
        // Taking a path away needs no decoding, so the counter stays at 5, but the result has
        // changed and gets a new revision.
        const HistoryBundle fourth = TestSupport::wait(disk.history());
        QCOMPARE(TestSupport::wait(disk.decodedFiles()), 5);
        QCOMPARE(fourth.revision, 3);
        QCOMPARE(fourth.samples.size(), 4);
    }

    // A scan says how many of its samples stand as in the bundle before it:
    // those before the earliest instant of any file that changed, came or
    // went. The disk's day cache walks only the rest and still equals days().
    void continuation()
    {
        // Sixty readings a minute apart with rising watts, so a shifted or missing sample changes
        // the daily values.
        const auto hour = [](const QString& id, const QString& day, int h, double watts) {
            QList<TapoMeter> list;
            for (int minute = 0; minute < 60; ++minute)
                list.append(tapo(id, "P", watts + minute, at(day, h, minute)));
            return list;
        };
        appendDay(root, "Tapo", day1, hour("a", day1, 8, 10) + hour("b", day1, 8, 20));
        appendDay(root, "Tapo", day2, hour("a", day2, 8, 30));
        appendDay(root, "Dirigera", day2, QList<DirigeraMeter>{dirigera("d", "D", 3, true, at(day2, 7))});

        // The scan and the disk object read the same folder but keep separate caches. The scan
        // shows the counts directly, and the disk object shows that its daily values agree with
        // them.
        DeviceHistoryScan scan(root);
        InsightsDisk disk(root);
        HistoryBundle previous = scan.scan();
        // Fills the day cache before the first change; without it the first step would have
        // nothing to continue from.
        QCOMPARE(TestSupport::wait(disk.daily(TestSupport::wait(disk.history()).samples)),
                 InsightMath::days(previous.samples));
        // Counts the samples before an instant. As the samples are sorted by time, that number is
        // also the length of the unchanged front part.
        const auto before = [](const HistoryBundle& bundle, const QDateTime& instant) {
            return qsizetype(std::count_if(bundle.samples.cbegin(), bundle.samples.cend(),
                                           [&](const DeviceSample& s) { return s.date < instant; }));
        };
        // Each step pairs a change with the earliest instant it affects. In the first, the new
        // readings start at 09:00, but the changed file starts at 08:00, and that is what counts:
        // 120 samples of day 1 and one at 07:00 stand, 121 in all. In the second none stand, as
        // the file holds the very first sample. In the third, 180 samples lie before the removed
        // one.
        const QList<std::pair<std::function<void()>, QDateTime>> steps{
            // A batch on the last day: only that day's file changed.
            {[&] { appendDay(root, "Tapo", day2, hour("a", day2, 9, 40)); }, at(day2, 8)},
            // An older day's file: nothing before it stands.
            {[&] { appendDay(root, "Tapo", day1, hour("b", day1, 12, 50)); }, at(day1, 8)},
            // A day path gone.
            {[&] { dropDayPath(root, QStringLiteral("Dirigera/history-2026-03-02.jsonl")); }, at(day2, 7)},
        };
        for (const auto& [change, earliest] : steps) {
            change();
            const HistoryBundle bundle = scan.scan();
            QCOMPARE(scan.continuation().previous, previous.revision);
            const qsizetype unchanged = scan.continuation().unchanged;
            QCOMPARE(unchanged, before(bundle, earliest));
            // The count alone could be right by chance, so the front parts themselves are compared
            // as well.
            QCOMPARE(bundle.samples.first(unchanged), previous.samples.first(unchanged));
            const HistoryBundle scanned = TestSupport::wait(disk.history());
            QCOMPARE(scanned.samples, bundle.samples);
            QVERIFY(InsightFixtures::identical(TestSupport::wait(disk.daily(scanned.samples)),
                                               InsightMath::days(bundle.samples)));
            // The next step's count refers to the bundle directly before it, so the reference has
            // to move along.
            previous = bundle;
        }
        // Samples that are not the scan's own list are compared, not trusted.
        QList<DeviceSample> other = previous.samples;
        // Changing the copy leaves the earlier list as it was. Length and times stay the same, so
        // only a comparison of the values can reveal that the cached days no longer fit.
        other.first().watts += 1;
        QVERIFY(InsightFixtures::identical(TestSupport::wait(disk.daily(other)), InsightMath::days(other)));
    }

    // The day files are decoded on the pool: every failure still names its
    // file, in reading order, and counts as read.
    void progressOfTheDecoding()
    {
        for (int d = 1; d <= 9; ++d) {
            // The fixed zero in the pattern works for one-digit days only, which the loop's end at
            // 9 respects.
            const QString day = QStringLiteral("2026-03-0%1").arg(d);
            appendDay(root, "Tapo", day, QList<TapoMeter>{tapo("a", "A", d, at(day, 9))});
        }
        writeArray(root + QStringLiteral("/Tapo/devices.json"),
                   QList<TapoMeter>{tapo("a", "A", 1, at(day1, 1))});
        QFile broken(root + QStringLiteral("/Dirigera/devices.json"));
        QDir().mkpath(root + QStringLiteral("/Dirigera"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Cut off in the middle of an object, so the file can be read but not decoded.
        broken.write("[{\"id\":\"o\"");
        broken.close();
        DeviceHistoryScan scan(root);
        QList<std::pair<qint64, qint64>> reports;
        const HistoryBundle bundle = scan.scan([&](qint64 decoded, qint64 total) {
            reports.append({decoded, total});
        });
        // Nine days and the one reading at 01:00 in the Tapo devices file. The broken file adds no
        // sample.
        QCOMPARE(bundle.samples.size(), 10);
        QCOMPARE(bundle.errors.size(), 1);
        QVERIFY2(bundle.errors[0].startsWith(QStringLiteral("Dirigera/devices.json: ")),
                 qPrintable(bundle.errors[0]));
        // There are eleven files: nine days and two devices files. The first report comes before
        // any file is done, so the reports run from 0 of 11 to 11 of 11, twelve in all.
        QCOMPARE(reports.size(), 12);
        for (qsizetype i = 0; i < reports.size(); ++i)
            QCOMPARE(reports[i], (std::pair<qint64, qint64>(i, 11)));
        reports.clear();
        scan.scan([&](qint64 decoded, qint64 total) { reports.append({decoded, total}); });
        // One file to decode gives two reports, the one at the start and the one after it. The ten
        // good files are taken from the cache.
        QCOMPARE(reports.size(), 2); // only the failing file again
    }

    void refusedFiles()
    {
        // The link and the oversized file are refused; the rest is read.
        const QString target = root + QStringLiteral("/elsewhere.json");
        writeArray(target, QList<TapoMeter>{tapo("x", "X", 1, at(day1, 1))});
        QDir().mkpath(root + QStringLiteral("/Tapo"));
        // The target holds valid records, so the refusal must come from the link and not from the
        // content. Plug x must not show up among the samples.
        QVERIFY(QFile::link(target, root + QStringLiteral("/Tapo/devices.json")));
        appendDay(root, "Tapo", day1, QList<TapoMeter>{tapo("a", "A", 2, at(day1, 9))});
        QDir().mkpath(root + QStringLiteral("/Dirigera"));
        {
            QFile sparse(root + QStringLiteral("/Dirigera/devices.json"));
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // One byte more than 100,000,000, the smallest size that is refused. Resizing avoids
            // writing that much data, and the enclosing block closes the file before the scan.
            QVERIFY(sparse.resize(100000001));
        }
        appendDay(root, "Dirigera", day1, QList<DirigeraMeter>{dirigera("d", "D", 3, true, at(day1, 9))});

        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        QCOMPARE(bundle.errors, (QStringList{"Tapo/devices.json: Historien-Verknüpfung wird nicht gelesen",
                                             "Dirigera/devices.json: Historien-Datei über 100 MB"}));
        // A refused devices file does not take the day batches of its own source with it.
        QCOMPARE(sampleTexts(bundle), (QStringList{"Tapo:a 2 180", "Dirigera:d 3 180"}));
        // A failing file is tried again, and counts as a change, every time.
        const HistoryBundle again = TestSupport::wait(disk.history());
        QCOMPARE(again.revision, bundle.revision + 1);
        QCOMPARE(again.errors, bundle.errors);

        // One that does not decode names its file; all records or none.
        QFile::remove(root + QStringLiteral("/Dirigera/devices.json"));
        QFile broken(root + QStringLiteral("/Dirigera/devices.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("[{\"id\":\"o\"");
        broken.close();
        const HistoryBundle undecodable = TestSupport::wait(disk.history());
        // The Tapo link is still there and still comes first, so the new message is the second
        // one.
        QCOMPARE(undecodable.errors.size(), 2);
        QVERIFY2(undecodable.errors[1].startsWith(QStringLiteral("Dirigera/devices.json: ")),
                 qPrintable(undecodable.errors[1]));
    }

    void unreadableFolder()
    {
        // "Tapo" is a file, not a folder: the legacy migration and the
        // folder's listing each say so, and the same failures again are no
        // change.
        QFile file(root + QStringLiteral("/Tapo"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // This batch is stored but does not appear in the expected samples: when a source's folder
        // cannot be listed, its days in the database are left out as well.
        appendDay(root, "Tapo", day1, QList<TapoMeter>{tapo("a", "A", 2, at(day1, 9))});
        appendDay(root, "Dirigera", day1, QList<DirigeraMeter>{dirigera("d", "D", 3, true, at(day1, 9))});
        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        QCOMPARE(bundle.errors.size(), 2);
        // The database step runs before the folders are scanned, hence the order of the two
        // messages.
        QVERIFY2(bundle.errors[0].startsWith(QStringLiteral("Messdatenbank: ")),
                 qPrintable(bundle.errors[0]));
        QVERIFY2(bundle.errors[1].startsWith(QStringLiteral("Tapo: ")), qPrintable(bundle.errors[1]));
        QCOMPARE(sampleTexts(bundle), QStringList{"Dirigera:d 3 180"});
        QCOMPARE(TestSupport::wait(disk.history()).revision, bundle.revision);
    }

    void database()
    {
        // Unopenable: the empty bundle with the one sentence.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/history.sqlite3")));
        // A folder with the database's name stands in the way, so SQLite cannot open it as a file.
        InsightsDisk blocked(root);
        const HistoryBundle none = TestSupport::wait(blocked.history());
        // The revision stays at 0, as nothing was read.
        QCOMPARE(none.revision, 0);
        QCOMPARE(none.errors.size(), 1);
        QVERIFY2(none.errors[0].startsWith(QStringLiteral("Messdatenbank: ")), qPrintable(none.errors[0]));
        QVERIFY(none.profiles.isEmpty() && none.samples.isEmpty());
    }

    void legacyDayFiles()
    {
        // A sound legacy day file is taken into the database and read once;
        // a damaged one is one error line, and the rest is read anyway.
        appendDay(root, "Dirigera", day1, QList<DirigeraMeter>{dirigera("d", "D", 3, true, at(day1, 9))});
        QDir().mkpath(root + QStringLiteral("/Tapo"));
        QFile legacy(root + QStringLiteral("/Tapo/history-2026-03-02.jsonl"));
        QVERIFY(legacy.open(QIODevice::WriteOnly));
        // Written straight to disk in the line format of a history file, without going through the
        // database, which is how a legacy day looks to the scan.
        legacy.write(HistoryLines::line(QList<TapoMeter>{tapo("a", "A", 7, at(day2, 9))}));
        legacy.close();
        // The link points to nothing, which makes this day the damaged one.
        QVERIFY(QFile::link(root + QStringLiteral("/nowhere"),
                            root + QStringLiteral("/Tapo/history-2026-03-03.jsonl")));

        InsightsDisk disk(root);
        const HistoryBundle bundle = TestSupport::wait(disk.history());
        QCOMPARE(bundle.errors.size(), 1);
        QVERIFY2(bundle.errors[0].startsWith(QStringLiteral("Messdatenbank: ")),
                 qPrintable(bundle.errors[0]));
        QCOMPARE(bundle.revision, 1);
        // Plug a stands once, although its reading now exists both in the file and in the
        // database.
        QCOMPARE(sampleTexts(bundle), (QStringList{"Dirigera:d 3 180", "Tapo:a 7 180"}));
        // The same failure again and nothing else changed: the cached result.
        QCOMPARE(TestSupport::wait(disk.history()).revision, 1);
    }

    void settingsFile()
    {
        InsightsDisk disk(root);
        const QString file = root + QStringLiteral("/insights.json");
        const QString backup = root + QStringLiteral("/insights.backup.json");
        // A missing file is no error; it loads as the default settings.
        QCOMPARE(TestSupport::wait(disk.loadConfig()).toJson(), InsightsConfig().toJson());

        TestSupport::wait(disk.saveConfig(configWithProfile(QStringLiteral("Erste"))));
        QVERIFY(QFile::exists(file));
        // The first save has no earlier file to keep, so no backup appears.
        QVERIFY(!QFile::exists(backup));
        const QByteArray first = bytesOf(file);
        QVERIFY(!first.contains('\n'));

        TestSupport::wait(disk.saveConfig(configWithProfile(QStringLiteral("Zweite"))));
        // The second save keeps the bytes of the version before it. The backup therefore always
        // lags one successful save behind.
        QCOMPARE(bytesOf(backup), first);
        const QByteArray second = bytesOf(file);
        QCOMPARE(TestSupport::wait(disk.loadConfig()).profiles.first().name, QStringLiteral("Zweite"));

        // Invalid settings touch neither file.
        InsightsConfig invalid = configWithProfile(QStringLiteral("Dritte"));
        // Below the lower limit of one minute, so validation rejects it.
        invalid.profiles.first().quietMinutes = 0;
        // The check has to come before the backup is written. Otherwise the refused save would
        // replace "Erste" in the backup.
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::wait(disk.saveConfig(invalid)));
        QCOMPARE(bytesOf(file), second);
        QCOMPARE(bytesOf(backup), first);

        // Bytes that are no JSON fail the load and stay as they are.
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{nicht json");
        damaged.close();
        // A valid backup exists at this point, but loading reports the failure and does not fall
        // back to it.
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::wait(disk.loadConfig()));
        QCOMPARE(bytesOf(file), QByteArray("{nicht json"));
    }

    void reportsFile()
    {
        InsightsDisk disk(root);
        const QString file = root + QStringLiteral("/device-reports.json");
        // A missing file and an empty array both mean that there are no reports.
        QCOMPARE(TestSupport::wait(disk.reports()).size(), 0);
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write("[]");
        empty.close();
        QCOMPARE(TestSupport::wait(disk.reports()).size(), 0);

        InsightReport good;
        good.id = QUuid::createUuid();
        good.created = at(day2, 12);
        good.title = QStringLiteral("März");
        good.from = day1;
        good.to = day2;
        good.device = QStringLiteral("Waschmaschine");
        // Copied from the good report so that the date is the only fault. It gets its own id,
        // which rules out a duplicate id as the reason for the failure.
        InsightReport bad = good;
        bad.id = QUuid::createUuid();
        bad.from = QStringLiteral("2026-02-30");
        TestSupport::wait(disk.saveReports({good}));
        QCOMPARE(TestSupport::wait(disk.reports()).size(), 1);
        // Saving accepts the impossible date; it is reading that checks it. One bad report fails
        // the whole list, and the good one is not returned on its own.
        TestSupport::wait(disk.saveReports({good, bad}));
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::wait(disk.reports()));
    }

    void missingDataFolder()
    {
        InsightsDisk disk(root + QStringLiteral("/fehlt"));
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::wait(disk.saveConfig(InsightsConfig())));
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::wait(disk.saveReports({})));
        // Saving must not create the data folder. After both failed attempts it is still absent.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/fehlt")));
    }
};

ENLUMO_TEST(InsightsDiskTest)
#include "tst_InsightsDisk.moc"
