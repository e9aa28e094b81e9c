/*
 * Checks how the Shelly archive keeps its devices, latest values and history on disk. Each case
 * starts in a fresh home folder, runs the archive's coroutines to their end with wait and compares
 * the returned contents or the raw bytes of the files. Expected refusals mostly go through
 * failure(), which turns an exception into a text to compare. Where a restart matters, a second
 * archive on the same root shows what was really stored.
 */
#include "core/DataError.h"
#include "core/HistoryDatabase.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "platform/AtomicFile.h"
#include "sources/shelly/ShellyArchive.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

using TestSupport::wait;

// Compared word for word, so a change to the archive's message has to be made here too.
const QString invalidDevice =
    QStringLiteral("Ungültige Shelly-Messstelle. Bitte lokale IPv4-Adresse und Namen prüfen.");
// 11:00 UTC is 12:00 in Brussels in January.
const QDateTime noon = QDateTime::fromString(QStringLiteral("2026-01-15T11:00:00Z"), Qt::ISODate);

// The defaults give a device that passes validation; cases break it through the host.
ShellyDevice device(const QString& id, const QString& host = QStringLiteral("192.168.1.40"))
{
    return ShellyDevice{id, host, QStringLiteral("Messstelle ") + id, QStringLiteral("SPEM-003CEBEU"), true};
}

// Valid as it stands, with no energy readings set. Cases vary the time and the channel, which
// decide the thinning, and spoil a sample with a negative energy.
ShellySample sample(const QDateTime& received, const QString& channel = QStringLiteral("em:0"),
                    const QString& deviceID = QStringLiteral("pro3em"))
{
    ShellySample value;
    value.device = deviceID;
    value.channel = channel;
    value.received = received;
    value.watts = 500;
    return value;
}

// Returns an empty string when nothing is thrown, so a comparison with an expected error also
// fails if the task succeeds. Only MeterError yields its message; the other two are told apart by
// type.
QString failure(QCoro::Task<> task)
{
    try {
        wait(std::move(task));
    } catch (const MeterError& error) {
        return error.message();
    } catch (const JsonError&) {
        return QStringLiteral("JsonError");
    } catch (const DataError&) {
        return QStringLiteral("DataError");
    }
    return {};
}

// load() returns contents, but failure() takes a task without a result, so this drops them. The
// archive is held by reference and must outlive the task.
QCoro::Task<> loading(ShellyArchive& archive, QList<ShellyDevice> seed = {})
{
    co_await archive.load(std::move(seed));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    AtomicFile::write(path, bytes);
}

// Keeps the order of the list and writes compact JSON, because the result is compared byte for
// byte with the archive's own file.
QByteArray devicesJson(const QList<ShellyDevice>& devices)
{
    QJsonArray array;
    for (const ShellyDevice& d : devices)
        array.append(d.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Keeps the order, so one comparison covers the number of samples and their sequence.
QList<QDateTime> times(const QList<ShellySample>& samples)
{
    QList<QDateTime> result;
    for (const ShellySample& s : samples)
        result.append(s.received);
    return result;
}

} // namespace

class ShellyArchiveTest : public QObject
{
    Q_OBJECT

    QString m_root;

    QString file(const QString& name) const { return m_root + QStringLiteral("/Shelly/") + name; }

private slots:
    // Qt Test calls this before each test function and each data row, so no files carry over.
    void init() { m_root = TestSupport::useFreshHome() + QStringLiteral("/data"); }

    void firstStartWithoutDevicesFile()
    {
        ShellyArchive empty(m_root);
        // No files and no seed give empty contents, and the load must not even create the folder.
        const ShellyArchive::Contents nothing = wait(empty.load({}));
        QVERIFY(nothing.devices.isEmpty() && nothing.latest.isEmpty());
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/Shelly")));

        // An invalid seed device fails the load, and nothing is written.
        ShellyArchive badSeed(m_root);
        // The first device is valid. The public address of the second is enough to refuse the
        // whole list.
        QCOMPARE(failure(loading(badSeed, {device("a"), device("b", "8.8.8.8")})), invalidDevice);
        QVERIFY(!QFileInfo::exists(file("devices.json")));

        // The seed becomes the devices file; a latest file is not read then.
        writeFile(file("latest.json"), "[{\"device\":\"a\"}]");
        // The latest file just written lacks keys that a sample needs, so this load would fail if
        // it were read.
        ShellyArchive seeded(m_root);
        const ShellyArchive::Contents contents = wait(seeded.load({device("a")}));
        QCOMPARE(contents.devices, QList<ShellyDevice>{device("a")});
        QVERIFY(contents.latest.isEmpty());
        QCOMPARE(AtomicFile::read(file("devices.json")), devicesJson({device("a")}));
        // There was no earlier devices file, so there is nothing to back up.
        QVERIFY(!QFileInfo::exists(file("devices.backup.json")));
    }

    // An empty latest column means that no latest file is written for that row.
    void unusableFilesFailTheLoad_data()
    {
        QTest::addColumn<QByteArray>("devices");
        QTest::addColumn<QByteArray>("latest");
        QTest::addColumn<QString>("error");
        // Rows about the latest file use these valid devices, so that the load gets past the first
        // file.
        const QByteArray sound = devicesJson({device("a")});
        // The first entry also has a public address, so validating before looking for duplicates
        // would give the other message.
        QTest::newRow("duplicate ids, checked before validation")
            << devicesJson({device("a", "8.8.8.8"), device("a")}) << QByteArray()
            << "Doppelte Shelly-Messstellen in der Gerätedatei.";
        // The address lies in a private range; the leading zeros in 001 are what is refused.
        QTest::newRow("invalid device")
            << devicesJson({device("a"), device("b", "192.168.001.2")}) << QByteArray() << invalidDevice;
        QTest::newRow("missing key") << QByteArray(R"([{"id":"a","host":"10.0.0.2","name":"n","model":"m"}])")
                                     << QByteArray() << "DataError";
        // Text that does not parse is a JsonError, while sound JSON of the wrong shape, as in the
        // next row, is a DataError.
        QTest::newRow("no JSON") << QByteArray("[{") << QByteArray() << "JsonError";
        QTest::newRow("an object") << QByteArray("{}") << QByteArray() << "DataError";
        // This sample can be decoded but fails validation for its negative energy. The next row
        // fails earlier, while it is being decoded.
        QTest::newRow("invalid latest sample")
            << sound
            << QByteArray(R"([{"device":"a","channel":"em:0","received":790000000,"forwardKWh":-1,)"
                          R"("phases":[],"errors":[]}])")
            << "Ungültige Shelly-Messwerte.";
        QTest::newRow("latest sample without phases")
            << sound << QByteArray(R"([{"device":"a","channel":"em:0","received":790000000,"errors":[]}])")
            << "DataError";
    }

    void unusableFilesFailTheLoad()
    {
        QFETCH(QByteArray, devices);
        QFETCH(QByteArray, latest);
        QFETCH(QString, error);
        writeFile(file("devices.json"), devices);
        if (!latest.isEmpty())
            writeFile(file("latest.json"), latest);
        ShellyArchive archive(m_root);
        // A seed is offered on purpose: it must neither hide the broken file nor replace it, which
        // the comparison of the bytes confirms.
        QCOMPARE(failure(loading(archive, {device("seed")})), error);
        QCOMPARE(AtomicFile::read(file("devices.json")), devices);
    }

    void savingKeepsThePreviousBytes()
    {
        ShellyArchive archive(m_root);
        wait(archive.saveDevices({device("a")}));
        const QByteArray first = AtomicFile::read(file("devices.json"));
        wait(archive.saveDevices({device("a"), device("b", "10.1.2.3")}));
        // The backup holds the state before the last save, here the list with one device.
        QCOMPARE(AtomicFile::read(file("devices.backup.json")), first);

        // A list that does not validate writes nothing at all.
        const QByteArray second = AtomicFile::read(file("devices.json"));
        // A host name is refused where an IPv4 address is expected.
        QCOMPARE(failure(archive.saveDevices({device("c", "shelly.local")})), invalidDevice);
        QCOMPARE(AtomicFile::read(file("devices.json")), second);
        // If the backup were made before validation, it would now hold the second list.
        QCOMPARE(AtomicFile::read(file("devices.backup.json")), first);

        // A new archive has nothing in memory, so the list it returns must come from disk.
        const ShellyArchive::Contents contents = wait(ShellyArchive(m_root).load({}));
        QCOMPARE(contents.devices, (QList<ShellyDevice>{device("a"), device("b", "10.1.2.3")}));
    }

    void historyIsThinnedToOneSamplePerMinute()
    {
        ShellyArchive archive(m_root);
        const ShellySample first = sample(noon);
        // The first list is offered to the history; the second becomes the latest file.
        wait(archive.record({first}, {first}));

        const ShellySample tooSoon = sample(noon.addSecs(30));
        wait(archive.record({tooSoon}, {tooSoon}));
        // Not in the history, but the current value.
        QCOMPARE(times(wait(archive.history(noon))), QList<QDateTime>{noon});
        // The latest file is replaced, not extended, and takes the sample that the history turned
        // down.
        QCOMPARE(AtomicFile::read(file("latest.json")),
                 QJsonDocument(QJsonArray{tooSoon.toJson()}).toJson(QJsonDocument::Compact));

        // The next tick's read, a few milliseconds short of a minute after the
        // last recorded one, is due; so is a channel never recorded, and two
        // samples of one call are judged against the same past.
        const ShellySample due = sample(noon.addMSecs(59948));
        const ShellySample otherChannel = sample(noon.addSecs(61), QStringLiteral("em1:0"));
        const ShellySample sameCall = sample(noon.addSecs(65));
        // Both em:0 samples are measured against noon, at 59.948 s and 65 s, so both pass although
        // they lie only 5.052 s apart. The rejected sample at 30 s must not have moved that mark,
        // or the first would be just 29.948 s old and dropped.
        wait(archive.record({due, otherChannel, sameCall}, {sameCall, otherChannel}));
        QCOMPARE(times(wait(archive.history(noon))),
                 (QList<QDateTime>{noon, noon.addMSecs(59948), noon.addSecs(61), noon.addSecs(65)}));

        // A sample that fails validation records nothing and keeps the latest file.
        const QByteArray latest = AtomicFile::read(file("latest.json"));
        ShellySample broken = sample(noon.addSecs(300));
        broken.returnedKWh = -0.5;
        // The sample at 240 s would be due by itself. The count staying at 4 shows that one broken
        // sample refuses the whole call.
        QCOMPARE(failure(archive.record({sample(noon.addSecs(240)), broken}, {broken})),
                 QStringLiteral("Ungültige Shelly-Messwerte."));
        QCOMPARE(AtomicFile::read(file("latest.json")), latest);
        QCOMPARE(wait(archive.history(noon)).size(), 4);
    }

    void thinningResumesFromTheLatestFile()
    {
        {
            ShellyArchive archive(m_root);
            // Needed for the restart: without a devices file, load() does not read the latest
            // file, as the first case shows.
            wait(archive.saveDevices({device("pro3em")}));
            wait(archive.record({sample(noon)}, {sample(noon)}));
        }
        ShellyArchive restarted(m_root);
        // The first archive is gone by now, so the time of the last recording can only come from
        // disk through this load.
        wait(restarted.load({}));
        // 30 s after the sample stored before the restart is too soon, so the count stays at 1.
        wait(restarted.record({sample(noon.addSecs(30))}, {}));
        QCOMPARE(wait(restarted.history(noon)).size(), 1);
        // Exactly 60 s is enough; the limit itself counts as due.
        wait(restarted.record({sample(noon.addSecs(60))}, {}));
        QCOMPARE(wait(restarted.history(noon)).size(), 2);
    }

    void daysFollowBrusselsMidnight()
    {
        // 23:59:30 and 00:00:40 in Brussels (UTC+1 in January).
        const QDateTime before = QDateTime::fromString(QStringLiteral("2026-01-14T22:59:30Z"), Qt::ISODate);
        const QDateTime after = QDateTime::fromString(QStringLiteral("2026-01-14T23:00:40Z"), Qt::ISODate);
        ShellyArchive archive(m_root);
        // Nothing is thinned out here: this is the first recording, so neither channel has an
        // earlier sample.
        wait(archive.record({sample(before), sample(after), sample(after, QStringLiteral("em1:0"))}, {}));

        HistoryDatabase database(m_root);
        QStringList paths;
        for (const HistoryDatabase::Entry& entry : database.entries(QStringLiteral("Shelly")))
            paths.append(entry.path);
        // Both times fall on 14 January in UTC, so naming the files by UTC date would give a
        // single entry.
        QCOMPARE(paths, (QStringList{"Shelly/history-2026-01-14.jsonl", "Shelly/history-2026-01-15.jsonl"}));
        // One batch per day, in input order.
        QCOMPARE(database.read(QStringLiteral("Shelly/history-2026-01-15.jsonl")).count('\n'), 1);
        // Reading joins the days again, and the two samples with the same time both survive
        // because their channels differ.
        QCOMPARE(times(wait(archive.history(after))), (QList<QDateTime>{before, after, after}));
    }

    void historyFromTheDaySevenDaysBack()
    {
        ShellyArchive archive(m_root);
        // An archive without any history gives an empty list, not an error.
        QVERIFY(wait(archive.history(noon)).isEmpty());

        const QString folder = m_root + QStringLiteral("/Shelly/history-");
        // Writes to the database directly, past the archive's thinning and validation, so a case
        // can store samples 10 s apart and even an invalid one.
        const auto store = [&](const QString& day, const QList<ShellySample>& samples) {
            HistoryDatabase::record(samples, folder + day + QStringLiteral(".jsonl"));
        };
        const QDateTime eightDaysBack = noon.addDays(-8);
        // 23:30 UTC on the 7th is 00:30 on the 8th in Brussels. That is the seventh day before the
        // 15th, so the sample is stored under the 8th and still counts.
        const QDateTime sevenDaysBack =
            QDateTime::fromString(QStringLiteral("2026-01-07T23:30:00Z"), Qt::ISODate);
        const QDateTime tomorrow = noon.addDays(1);
        store(QStringLiteral("2026-01-07"), {sample(eightDaysBack)});
        store(QStringLiteral("2026-01-16"), {sample(tomorrow)});
        // Stored with the later sample first, to show that history() sorts by time.
        store(QStringLiteral("2026-01-15"), {sample(noon.addSecs(10)), sample(noon)});
        store(QStringLiteral("2026-01-08"), {sample(sevenDaysBack)});
        // The 7th is left out as the eighth day back, while the sample from tomorrow stays: the
        // range has a start but does not end at the given time.
        QCOMPARE(times(wait(archive.history(noon))),
                 (QList<QDateTime>{sevenDaysBack, noon, noon.addSecs(10), tomorrow}));

        ShellySample broken = sample(noon.addSecs(20));
        broken.forwardKWh = -3;
        store(QStringLiteral("2026-01-15"), {broken});
        // failure() takes a task without a result, and history() returns samples, so the exception
        // is caught here. One invalid stored sample must fail the whole read and not be skipped.
        try {
            wait(archive.history(noon));
            QFAIL("an invalid sample was accepted");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), QStringLiteral("Ungültige Shelly-Messwerte."));
        }
    }
};

ENLUMO_TEST(ShellyArchiveTest)
#include "tst_ShellyArchive.moc"
