/*
 * Checks the two halves of a local backup: copying the data folder into a dated snapshot, and
 * packing a snapshot into one JSON envelope. A snapshot is first written under a pending name with
 * a lock file beside it, synced to disk and then renamed, so the tests look at the order of file
 * calls as well as at the result. They also cover what is left out, which old snapshots and
 * abandoned pending folders are removed, and what happens when files vanish or two backups
 * overlap. Most tests compare complete folder listings, so a leftover file shows up too.
 */
#include "core/LocalBackup.h"
#include "feeds/FeedNetwork.h"
#include "feeds/LocalData.h"
#include "platform/AppError.h"
#include "platform/WriterLock.h"
#include "support/Await.h"
#include "support/FileCallRecorder.h"
#include "support/LockingChild.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

// Creates missing parent folders. A failed check in here is recorded for the running test but
// returns from this helper alone, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The special text keeps a file that cannot be opened apart from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and link below the folder, hidden ones included, as paths
// relative to it.
QSet<QString> filesBelow(const QString& folder)
{
    // QDir::System brings in pipes and broken links. Linked folders are not entered, since the
    // walk is not told to follow links, and folders themselves are not listed.
    QSet<QString> found;
    QDirIterator walk(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        found.insert(QDir(folder).relativeFilePath(walk.next()));
    return found;
}

// One level only, but with hidden names, so that a leftover pending folder or lock file makes a
// comparison fail.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The German sentence of the error the call throws; empty when it throws none.
QString failure(const std::function<void()>& call)
{
    // Other exception types pass through and fail the test, so they cannot be mistaken for a
    // success.
    try {
        call();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// The text in .complete decides whether a folder counts as a finished snapshot, so callers choose
// it.
void makeSnapshot(const QString& folder, const QByteArray& marker)
{
    writeFile(folder + QStringLiteral("/.complete"), marker);
    writeFile(folder + QStringLiteral("/house.json"), "{}");
}

// A data folder of its own.
struct Fixture
{
    // Declared before data, whose root is built from its path, and therefore also destroyed, with
    // its contents, after data. The root is a subfolder, which leaves room for files beside it.
    QTemporaryDir folder;
    FeedNetwork network;
    LocalData data{folder.path() + QStringLiteral("/Enlumo"), network};

    QString path(const QString& relative) const { return data.root() + QLatin1Char('/') + relative; }
    QString snapshots() const { return path(QStringLiteral("Sicherungen")); }
};

const QString limitMessage = QStringLiteral(
    "JSON-Export überschreitet 512 MiB oder 100.000 Dateien. Die vollständige lokale Ordnersicherung bleibt "
    "erhalten.");

} // namespace

class LocalBackupSnapshotTest : public QObject
{
    Q_OBJECT

private slots:
    void snapshotHoldsSupportedFilesAndListsTheRest()
    {
        Fixture fixture;
        QTemporaryDir outside;
        // Reached through the link Tapo/outside below. Had the walk followed it, this file would
        // turn up in the snapshot.
        writeFile(outside.path() + QStringLiteral("/devices.json"), "outside");

        writeFile(fixture.path("house.json"), "{\"house\":1}");
        writeFile(fixture.path("meter-readings.json"), "[1,2]");
        writeFile(fixture.path("Tapo/devices.json"), "[\"plug\"]");
        writeFile(fixture.path("Shelly/latest.json"), "{}");
        writeFile(fixture.path("notes.txt"), "unsupported");
        writeFile(fixture.path(".hidden.json"), "{}");
        writeFile(fixture.path("Tapo/.secret.json"), "{}");
        writeFile(fixture.path("Tapo/sub/deep.json"), "{}");
        // A side file of the database is neither copied nor named in the list of exclusions,
        // unlike notes.txt.
        writeFile(fixture.path("history.sqlite3-journal"), "side file");
        writeFile(fixture.path("Tapo/history-2026-01-01.jsonl"), "[{\"w\":1}]\n");
        // An old day file holds a JSON array without a line end. In the snapshot it becomes a
        // .jsonl file whose first line is that array.
        writeFile(fixture.path("Tuya/history-2026-01-02.json"), "[{\"w\":2}]");
        // A supported name: a walk that followed links would copy it.
        QVERIFY(QFile::link(fixture.path("house.json"), fixture.path("studio.json")));
        QVERIFY(QFile::link(outside.path(), fixture.path("Tapo/outside")));
        // A pipe with a .json name must be told by its type: opening it for reading would block
        // until somebody writes to it.
        QCOMPARE(::mkfifo(QFile::encodeName(fixture.path("pipe.json")).constData(), 0600), 0);
        // An earlier snapshot is not part of the next one.
        makeSnapshot(fixture.path("Sicherungen/2020-01-01T00-00-00Z-00000000"), "Enlumo-local-v2");

        // The folder name holds whole seconds, so a backup at 12:00:05.7 is named 12-00-05. The
        // second taken off here keeps that from looking earlier than the start.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QString snapshot = TestSupport::wait(fixture.data.backup());
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

        QCOMPARE(QFileInfo(snapshot).path(), fixture.snapshots());
        // Hyphens replace the colons of the time in the name. The three groups let the test put
        // the colons back and parse the result as a UTC time; the eight hexadecimal digits tell
        // snapshots of one second apart.
        const QRegularExpressionMatch name =
            QRegularExpression(
                QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d)-(\\d\\d)-(\\d\\dZ)-[0-9A-F]{8}$"))
                .match(QFileInfo(snapshot).fileName());
        QVERIFY2(name.hasMatch(), qPrintable(snapshot));
        // UTC, whatever the machine's zone.
        const QDateTime taken = QDateTime::fromString(
            name.captured(1) + ':' + name.captured(2) + ':' + name.captured(3), Qt::ISODate);
        QVERIFY(taken >= before && taken <= after);

        // The exact set also shows that neither the links, the pipe nor the earlier snapshot were
        // copied.
        QCOMPARE(filesBelow(snapshot),
                 (QSet<QString>{".complete", ".excluded.json", "house.json", "meter-readings.json",
                                "Tapo/devices.json", "Shelly/latest.json", "Tapo/history-2026-01-01.jsonl",
                                "Tuya/history-2026-01-02.jsonl"}));
        QCOMPARE(contents(snapshot + "/house.json"), "{\"house\":1}");
        QCOMPARE(contents(snapshot + "/Tapo/devices.json"), "[\"plug\"]");
        QVERIFY(!QFileInfo(snapshot + "/house.json").isSymLink());
        // Day files come from the history database, one line per batch.
        QCOMPARE(contents(snapshot + "/Tapo/history-2026-01-01.jsonl"), "[{\"w\":1}]\n");
        // The line end was added on the way through the history.
        QCOMPARE(contents(snapshot + "/Tuya/history-2026-01-02.jsonl"), "[{\"w\":2}]\n");

        // The list is sorted by character code, so the dot comes first and capitals come before
        // small letters. Links carry the suffix "(Verknüpfung)". Slashes appear escaped, as the
        // JSON writer puts them.
        QCOMPARE(contents(snapshot + "/.excluded.json"),
                 QStringLiteral("[\".hidden.json\",\"Tapo\\/.secret.json\",\"Tapo\\/outside (Verknüpfung)\","
                                "\"Tapo\\/sub\\/deep.json\",\"notes.txt\",\"pipe.json\","
                                "\"studio.json (Verknüpfung)\"]")
                     .toUtf8());
        QCOMPARE(contents(snapshot + "/.complete"), "Enlumo-local-v2");
        // The earlier snapshot stays, and no pending folder or lock file is left beside the new
        // one.
        QCOMPARE(entriesOf(fixture.snapshots()),
                 (QStringList{"2020-01-01T00-00-00Z-00000000", QFileInfo(snapshot).fileName()}));
    }

    // The stores save while a backup runs: a file that goes between the
    // listing of its folder and its copy (a save's temporary file renamed
    // into place, a file removed) is not part of the snapshot, and the
    // backup goes on.
    void aFileGoneDuringTheWalkIsLeftOut()
    {
        Fixture fixture;
        writeFile(fixture.path("house.json"), "{\"house\":1}");
        writeFile(fixture.path("meter-readings.json"), "[1]");
        writeFile(fixture.path("meter-readings.json.4311.9.tmp"), "[1,2]");
        TestSupport::FileCallRecorder recorder(fixture.data.root());
        // Acts just before the copy of one of the two files is synced. By then that copy has been
        // made and the folder listed, so removing the sources leaves the walk with names that no
        // longer exist.
        recorder.beforeSyncMatching(
            QRegularExpression(
                QStringLiteral("^Sicherungen/\\.pending-pid\\d+-[^/]+/(house|meter-readings)\\.json$")),
            [&] {
                // The folder was listed when its walk began.
                for (const char* name :
                     {"house.json", "meter-readings.json", "meter-readings.json.4311.9.tmp"})
                    QFile::remove(fixture.path(QString::fromLatin1(name)));
            });
        QString snapshot;
        // A source that is gone is no error, so the failure text must be empty.
        QCOMPARE(failure([&] { snapshot = LocalBackup::snapshot(fixture.data.root()); }), QString());
        QCOMPARE(contents(snapshot + "/.complete"), "Enlumo-local-v2");
        // Which file is copied first depends on the order of the listing, so the test accepts
        // either one, but exactly one.
        const QSet<QString> copied =
            filesBelow(snapshot) & QSet<QString>{"house.json", "meter-readings.json"};
        QCOMPARE(copied.size(), 1);
        QVERIFY(!filesBelow(snapshot).contains("meter-readings.json.4311.9.tmp"));
    }

    // Every file of a snapshot and every name in its folders is on disk
    // before the snapshot is renamed into place, and the rename before the
    // backup is done.
    void snapshotIsOnDiskBeforeItIsNamed()
    {
        Fixture fixture;
        writeFile(fixture.path("house.json"), "{}");
        writeFile(fixture.path("Tapo/devices.json"), "[]");
        writeFile(fixture.path("Shelly/latest.json"), "{}");
        writeFile(fixture.path("Tapo/history-2026-01-01.jsonl"), "[{\"w\":1}]\n");
        QStringList calls;
        QString snapshot;
        {
            // Recording ends with this block. The calls are copied out before that, so the checks
            // below work on a finished list.
            const TestSupport::FileCallRecorder recorder(fixture.data.root());
            snapshot = TestSupport::wait(fixture.data.backup());
            calls = recorder.calls();
        }
        const QString name = QFileInfo(snapshot).fileName();
        // The pending name carries the process id and the final name, so it can be worked out from
        // the finished snapshot.
        const QString pending =
            QStringLiteral("Sicherungen/.pending-pid%1-%2").arg(QCoreApplication::applicationPid()).arg(name);
        const qsizetype renamed = calls.indexOf("rename " + pending + " Sicherungen/" + name);
        const auto trace = [&calls] { return qPrintable(calls.join(QLatin1Char('\n'))); };
        QVERIFY2(renamed >= 0, trace());
        // Syncing the parent folder is what makes the rename itself last through a crash, and it
        // must follow at once.
        QCOMPARE(calls.value(renamed + 1), QStringLiteral("fsync Sicherungen"));

        // What each call before the rename put into the snapshot's folders.
        QStringList placed;
        // Collects the position and path of each file that was synced in place or renamed into
        // place. The last word is the subject in both cases, since a rename names its target last;
        // this relies on paths without spaces.
        for (qsizetype i = 0; i < renamed; ++i) {
            const QStringList words = calls[i].split(QLatin1Char(' '));
            const QString subject = words.last();
            if ((words.first() == "fdatasync" || words.first() == "rename") &&
                subject.startsWith(pending + '/'))
                placed.append(QStringLiteral("%1 %2").arg(i).arg(subject));
        }
        // Six files at least: the two JSON files in the subfolders, house.json, the day file,
        // .excluded.json and .complete.
        QVERIFY2(placed.size() >= 6, trace());
        for (const QString& entry : placed) {
            const qsizetype at = entry.section(QLatin1Char(' '), 0, 0).toLongLong();
            const QString file = entry.section(QLatin1Char(' '), 1);
            // A file copied in place was synced, and its folder after it.
            const QString folder = QFileInfo(file).path();
            // Searches from the file's own call onwards, because a sync of the folder made earlier
            // does not cover a name added later. If there is none, the index is -1 and the check
            // below fails.
            const qsizetype synced = calls.indexOf("fsync " + folder, at);
            QVERIFY2(synced > at && synced < renamed, qPrintable(file + '\n' + calls.join('\n')));
        }
        QVERIFY2(calls.mid(0, renamed).contains("fdatasync " + pending + "/Tapo/devices.json"), trace());
        // The pending folder needs its own sync, since it holds the names of Tapo and Shelly.
        QVERIFY2(calls.mid(0, renamed).contains("fsync " + pending), trace());
    }

    void emptyDataFolderGivesAnEmptySnapshot()
    {
        Fixture fixture;
        const QString snapshot = TestSupport::wait(fixture.data.backup());
        // The marker and the list are written even with nothing to copy, so an empty snapshot
        // still counts as complete.
        QCOMPARE(filesBelow(snapshot), (QSet<QString>{".complete", ".excluded.json"}));
        QCOMPARE(contents(snapshot + "/.excluded.json"), "[]");
    }

    void backupsOfOneSecondGetTheirOwnNames()
    {
        Fixture fixture;
        // Started together; the executor runs them one after the other.
        QCoro::Task<QString> first = fixture.data.backup();
        QCoro::Task<QString> second = fixture.data.backup();
        const QString a = TestSupport::wait(std::move(first));
        const QString b = TestSupport::wait(std::move(second));
        // The time in both names may be the same, so the digits at the end have to differ.
        QVERIFY(a != b);
        QCOMPARE(entriesOf(fixture.snapshots()).size(), 2);
        QCOMPARE(contents(a + "/.complete"), "Enlumo-local-v2");
        QCOMPARE(contents(b + "/.complete"), "Enlumo-local-v2");
    }

    void retentionCountsOnlyCompleteSnapshots_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<bool>("oldestRemoved");
        // The limit is 32 including the new one: 32 present and one new make 33, so the oldest
        // goes, while 31 and one new just fit.
        QTest::newRow("32 present: the oldest goes") << 32 << true;
        QTest::newRow("31 present: none goes") << 31 << false;
    }
    void retentionCountsOnlyCompleteSnapshots()
    {
        QFETCH(int, present);
        QFETCH(bool, oldestRemoved);
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString snapshots = fixture.snapshots();
        QStringList current;
        for (int i = 0; i < present; ++i) {
            // The counter becomes the seconds, padded to two digits, so 7 gives "00-00-07Z".
            // Sorting by name is then sorting by age, and the first entry is the oldest.
            current.append(QStringLiteral("2025-01-01T00-00-%1Z-ABCDEF00").arg(i, 2, 10, QLatin1Char('0')));
            makeSnapshot(snapshots + '/' + current.last(), "Enlumo-local-v2");
        }
        // Older by name than all of them, yet none of them counts.
        const QStringList ignored{"2000-01-01T00-00-00Z-OLDMARKR", "2000-01-01T00-00-00Z-NOMARKER",
                                  ".pending-2000-01-01T00-00-00Z-00000000", "2000-01-01T00-00-00Z-LINK0000",
                                  "2000-01-01T00-00-00Z-FILE0000"};
        // An outdated marker, a missing marker, a pending name, a link to a folder and a plain
        // file. They must neither be removed nor use up a place among the 32.
        makeSnapshot(snapshots + '/' + ignored[0], "Enlumo-local-v1");
        writeFile(snapshots + '/' + ignored[1] + "/house.json", "{}");
        makeSnapshot(snapshots + '/' + ignored[2], "Enlumo-local-v2");
        // The link's target is itself a complete snapshot, so the link is ignored for being a link
        // and not for what it leads to.
        makeSnapshot(elsewhere.path(), "Enlumo-local-v2");
        QVERIFY(QFile::link(elsewhere.path(), snapshots + '/' + ignored[3]));
        writeFile(snapshots + '/' + ignored[4], "Enlumo-local-v2");

        const QString snapshot = TestSupport::wait(fixture.data.backup());

        QStringList expected = ignored + current;
        if (oldestRemoved)
            expected.removeOne(current.first());
        expected.append(QFileInfo(snapshot).fileName());
        // entriesOf() returns names in order, so the expected list must be sorted as well.
        expected.sort();
        QCOMPARE(entriesOf(snapshots), expected);
        // The folder behind the link must be untouched too.
        QCOMPARE(contents(elsewhere.path() + "/.complete"), "Enlumo-local-v2");
    }

    // A backup or a removal that was killed leaves its pending folder and the
    // lock file beside it. The next backup removes both, whoever has the PID
    // in the name now (this process, a child that writes something else),
    // but never one whose writer, here or in another process, holds its lock.
    void pendingFoldersWithoutTheirWriterGo_data()
    {
        // The lock column says "none" for no lock file, "free" for one nobody holds, "here" for
        // one held by this process and "child" for one held by the child. In the expected results
        // only the holding decides, not the PID.
        QTest::addColumn<bool>("byChild");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("kept");
        QTest::newRow("own PID, no lock file") << false << true << "none" << false;
        QTest::newRow("a live child's PID, no lock file") << true << true << "none" << false;
        QTest::newRow("own PID, its lock file free") << false << true << "free" << false;
        QTest::newRow("a live child's PID, its lock file free") << true << true << "free" << false;
        QTest::newRow("lock file alone, free") << false << false << "free" << false;
        QTest::newRow("own PID, locked in this process") << false << true << "here" << true;
        QTest::newRow("a live child's PID, locked by the child") << true << true << "child" << true;
        QTest::newRow("lock file alone, locked by the child") << true << false << "child" << true;
    }
    void pendingFoldersWithoutTheirWriterGo()
    {
        QFETCH(bool, byChild);
        QFETCH(bool, folder);
        QFETCH(QString, lock);
        QFETCH(bool, kept);
        Fixture fixture;
        writeFile(fixture.path("house.json"), "{}");
        QVERIFY(QDir().mkpath(fixture.snapshots()));
        // The child lives while the backup runs; it locks the pending folder's
        // lock file or a file of its own.
        const QString childsFile = fixture.path("child.lock");
        // In the rows without a child's lock the child holds an unrelated file beside the data
        // folder, so its PID is alive but does not protect anything.
        const TestSupport::LockingChild child(lock == "child" ? childsFile
                                                              : fixture.folder.filePath("other"));
        QVERIFY(child.holding());
        const qint64 pid = byChild ? child.pid() : QCoreApplication::applicationPid();
        const QString name = QStringLiteral(".pending-pid%1-2020-01-01T00-00-00Z-0000ABCD").arg(pid);
        const QString pending = fixture.snapshots() + '/' + name;
        // The folder even has a valid marker. That does not save it while its name is still a
        // pending one.
        if (folder)
            makeSnapshot(pending, "Enlumo-local-v2");
        // Declared outside the branches so that the lock stays held until the backup is over.
        std::optional<WriterLock> held;
        if (lock == "free")
            writeFile(pending + ".lock", {});
        else if (lock == "here")
            held.emplace(WriterLock::create(pending + ".lock"));
        else if (lock == "child")
            QVERIFY(QFile::rename(childsFile, pending + ".lock"));
        QVERIFY(!held || held->held());

        const QString snapshot = TestSupport::wait(fixture.data.backup());

        QStringList expected{QFileInfo(snapshot).fileName()};
        if (kept) {
            expected.append(name + ".lock");
            if (folder)
                expected.append(name);
        }
        expected.sort();
        QCOMPARE(entriesOf(fixture.snapshots()), expected);
        // Staying is not enough: the contents of a protected folder must be complete as well.
        if (kept && folder)
            QCOMPARE(filesBelow(pending), (QSet<QString>{".complete", "house.json"}));
    }

    // A backup paused in the middle of its snapshot keeps its folder while
    // another thread's backup of the same data folder runs, and both end whole.
    void aPausedBackupOfAnotherThreadKeepsItsFolder()
    {
        Fixture fixture;
        writeFile(fixture.path("house.json"), "{}");
        TestSupport::FileCallRecorder recorder(fixture.data.root());
        // The backup releases inside when it reaches the pause and then waits on resume until the
        // test lets it go on.
        QSemaphore inside, resume;
        // The list of exclusions is written after house.json was copied, so the paused folder is
        // partly filled and has no marker yet.
        recorder.beforeWriteMatching(QRegularExpression(QStringLiteral(
                                         "^Sicherungen/\\.pending-pid\\d+-[^/]+/\\.excluded\\.json\\.tmp$")),
                                     [&] {
                                         inside.release();
                                         resume.acquire();
                                     });
        QCoro::Task<QString> paused = fixture.data.backup();
        // Waiting has a limit of one minute, so a backup that does not get to the pause fails the
        // test and does not hang it.
        const bool held = inside.tryAcquire(1, 60000);
        QString second, secondFailure;
        // Called directly on this thread. Another backup() would queue behind the paused one in
        // the executor and could not run now.
        if (held)
            secondFailure = failure([&] { second = LocalBackup::snapshot(fixture.data.root()); });
        // Released before any check, because a failed QVERIFY returns at once and would leave the
        // paused thread waiting. For the same reason held is checked further down, after the first
        // backup has ended.
        resume.release();
        const QString first = TestSupport::wait(std::move(paused));
        QVERIFY(held);
        QCOMPARE(secondFailure, QString());
        QCOMPARE(contents(first + "/.complete"), "Enlumo-local-v2");
        QCOMPARE(contents(first + "/house.json"), "{}");
        QCOMPARE(contents(second + "/.complete"), "Enlumo-local-v2");
        QStringList expected{QFileInfo(first).fileName(), QFileInfo(second).fileName()};
        expected.sort();
        // Both snapshots and nothing else: neither backup removed the other's folder or left a
        // pending one.
        QCOMPARE(entriesOf(fixture.snapshots()), expected);
    }

    void failedHistoryExportLeavesNoFolder_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("linked day file") << "Ungültige Historien-Datei: history-2026-01-01.jsonl";
        QTest::newRow("old day file without an array") << "Ungültige alte Tageshistorie.";
    }
    // Day files pass through the history, and an error there ends the whole backup. This is
    // stricter than for other files, where an unsuitable one is merely listed as excluded.
    void failedHistoryExportLeavesNoFolder()
    {
        QFETCH(QString, message);
        Fixture fixture;
        writeFile(fixture.path("house.json"), "{}");
        makeSnapshot(fixture.path("Sicherungen/2020-01-01T00-00-00Z-00000000"), "Enlumo-local-v2");
        if (QTest::currentDataTag() == QByteArray("linked day file")) {
            writeFile(fixture.path("day.jsonl"), "[1]\n");
            QVERIFY(QDir().mkpath(fixture.path("Tapo")));
            // The target is a proper day file, so the link itself is the cause. A linked
            // studio.json, by contrast, was just left out of the snapshot.
            QVERIFY(QFile::link(fixture.path("day.jsonl"), fixture.path("Tapo/history-2026-01-01.jsonl")));
        } else {
            // Valid JSON, but an object where the old format needs an array.
            writeFile(fixture.path("Tapo/history-2026-01-01.json"), "{\"w\":1}");
        }

        QCOMPARE(failure([&] { TestSupport::wait(fixture.data.backup()); }), message);
        // The pending folder and its lock file are cleared away after the error, and the earlier
        // snapshot is not touched.
        QCOMPARE(entriesOf(fixture.snapshots()), QStringList{"2020-01-01T00-00-00Z-00000000"});
    }
};
ENLUMO_TEST(LocalBackupSnapshotTest)

class LocalBackupEnvelopeTest : public QObject
{
    Q_OBJECT

private:
    // The envelope with its time stamp checked and replaced by "T".
    static QByteArray withoutTime(QByteArray envelope)
    {
        // Expects the time as the first key: 19 characters and a Z. An envelope of another shape
        // is returned unchanged, and the comparison then fails showing the real text.
        const QRegularExpression created(QStringLiteral("^\\{\"created\":\"([0-9T:-]{19}Z)\","));
        const QRegularExpressionMatch match = created.match(QString::fromUtf8(envelope));
        if (!match.hasMatch())
            return envelope;
        const QDateTime time = QDateTime::fromString(match.captured(1), Qt::ISODate);
        // More than five seconds away from now is not accepted as the time of this envelope, and
        // the text stays as it is.
        if (qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) > 5)
            return envelope;
        return envelope.replace(match.captured(1).toLatin1(), "T");
    }

private slots:
    void envelopeOfAFreshSnapshot_data()
    {
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("files, a day and an exclusion")
            << true
            << QByteArray(
                   "{\"created\":\"T\",\"encoding\":\"base64\",\"excluded\":[\"notes.txt\"],\"files\":{"
                   "\"Tapo\\/devices.json\":\"W10=\",\"Tapo\\/history-2026-01-01.jsonl\":\"WzFdCg==\","
                   "\"house.json\":\"Pz8\\/\"},\"format\":\"Enlumo-backup-v1\"}");
        QTest::newRow("empty data folder")
            << false
            << QByteArray("{\"created\":\"T\",\"encoding\":\"base64\",\"excluded\":[],\"files\":{},"
                          "\"format\":\"Enlumo-backup-v1\"}");
    }
    void envelopeOfAFreshSnapshot()
    {
        QFETCH(bool, withFiles);
        QFETCH(QByteArray, expected);
        Fixture fixture;
        if (withFiles) {
            writeFile(fixture.path("house.json"), "???"); // base64 with a "/"
            writeFile(fixture.path("Tapo/devices.json"), "[]");
            writeFile(fixture.path("Tapo/history-2026-01-01.jsonl"), "[1]\n");
            writeFile(fixture.path("notes.txt"), "x");
        }
        const QString snapshot = TestSupport::wait(fixture.data.backup());
        QCOMPARE(withoutTime(TestSupport::wait(fixture.data.backupExport(snapshot))), expected);
    }

    void excludedStartsWithTheStoredList_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("start");
        // The stored entries come first and in their own order, z before a, so they are not sorted
        // again.
        QTest::newRow("stored order kept")
            << QByteArray("[\"z\",\"a (Verknüpfung)\"]") << QStringList{"z", "a (Verknüpfung)"};
        // This list and the two after it cannot be used. They count as empty and do not stop the
        // export, even where one entry would have been a valid string.
        QTest::newRow("not an array") << QByteArray("{\"z\":1}") << QStringList{};
        QTest::newRow("not only strings") << QByteArray("[\"z\",1]") << QStringList{};
        QTest::newRow("no JSON") << QByteArray("[") << QStringList{};
    }
    void excludedStartsWithTheStoredList()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, start);
        QTemporaryDir folder;
        writeFile(folder.filePath(".excluded.json"), stored);
        writeFile(folder.filePath(".complete"), "Enlumo-local-v2");
        // Hidden files are passed over in silence: this one is neither packed nor added to the
        // exclusions, and the same goes for .complete and .excluded.json.
        writeFile(folder.filePath(".stray.txt"), "hidden, unsupported");
        writeFile(folder.filePath("Tapo/stray.txt"), "unsupported");
        writeFile(folder.filePath("studio.json"), "{}");
        // A link in the snapshot is not packed although its name is supported. It is listed by its
        // plain name, without the suffix a backup adds.
        QVERIFY(QFile::link(folder.filePath("studio.json"), folder.filePath("house.json")));

        const QJsonObject envelope = QJsonDocument::fromJson(LocalBackup::envelope(folder.path())).object();
        const QStringList excluded = envelope.value("excluded").toVariant().toStringList();
        QCOMPARE(excluded.mid(0, start.size()), start);
        // The walk's own finds come after the stored entries. Their order is not fixed, so they
        // are compared as a set, and the separate size check catches a name listed twice.
        const QStringList found = excluded.mid(start.size());
        QCOMPARE(QSet<QString>(found.begin(), found.end()), (QSet<QString>{"house.json", "Tapo/stray.txt"}));
        QCOMPARE(found.size(), 2);
        QCOMPARE(envelope.value("files").toObject().keys(), QStringList{"studio.json"});
    }

    void limits_data()
    {
        // Two files of 3 bytes: "house.json" counts 10 + 4 + 16, "studio.json" 11 + 4 + 16.
        QTest::addColumn<qint64>("archiveBytes");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("refused");
        // The two files count 30 and 31, together 61, where 4 is the base64 length of 3 bytes. A
        // margin of 1000000 is taken off the limit, so 1000061 leaves 61, which is reached and
        // refused, while 1000062 leaves 62 and passes.
        QTest::newRow("estimate reaches the margin") << qint64(1000061) << 10 << true;
        QTest::newRow("estimate one below the margin") << qint64(1000062) << 10 << false;
        // The byte limit is far away in this row and the next, so the number of files decides: two
        // files are too many for a limit of 1 and fit a limit of 2.
        QTest::newRow("file count reached") << qint64(1 << 30) << 1 << true;
        QTest::newRow("file count not reached") << qint64(1 << 30) << 2 << false;
    }
    void limits()
    {
        QFETCH(qint64, archiveBytes);
        QFETCH(int, files);
        QFETCH(bool, refused);
        QTemporaryDir folder;
        writeFile(folder.filePath("house.json"), "abc");
        writeFile(folder.filePath("studio.json"), "def");
        QByteArray envelope;
        const QString message = failure([&] {
            envelope = LocalBackup::envelope(folder.path(), LocalBackup::Limits{archiveBytes, files});
        });
        // An empty message stands for no error, so one comparison covers both outcomes.
        QCOMPARE(message, refused ? limitMessage : QString());
        if (!refused)
            QCOMPARE(QJsonDocument::fromJson(envelope).object().value("files").toObject().size(), 2);
    }

    void tooLargeSnapshotIsRefusedAndKept()
    {
        Fixture fixture;
        writeFile(fixture.path("house.json"), "{}");
        const QString snapshot = TestSupport::wait(fixture.data.backup());
        // Sparse: the size alone decides, before anything is read.
        QFile large(snapshot + "/Tapo/devices.json");
        // The snapshot has no Tapo folder, since only house.json was copied, and opening a file
        // for writing does not create one.
        QVERIFY(QDir().mkpath(snapshot + "/Tapo"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        // Below 512 MiB as it is, but base64 turns 3 bytes into 4, which makes 536000000. The
        // limit of 536870912 less the margin of 1000000 is 535870912, so the estimate is just over
        // it.
        QVERIFY(large.resize(402000000));
        large.close();

        QCOMPARE(failure([&] { TestSupport::wait(fixture.data.backupExport(snapshot)); }), limitMessage);
        // A refused export leaves the snapshot as it was, which is what the message promises.
        QCOMPARE(contents(snapshot + "/.complete"), "Enlumo-local-v2");
        QCOMPARE(contents(snapshot + "/house.json"), "{}");
    }

    void unreadableSnapshot_data()
    {
        QTest::addColumn<bool>("asFile");
        // A missing folder and a file in its place give the same message, so the caller need not
        // tell them apart.
        QTest::newRow("missing folder") << false;
        QTest::newRow("a file") << true;
    }
    void unreadableSnapshot()
    {
        QFETCH(bool, asFile);
        Fixture fixture;
        const QString path = fixture.path("Sicherungen/missing");
        if (asFile)
            writeFile(path, "{}");
        QCOMPARE(failure([&] { TestSupport::wait(fixture.data.backupExport(path)); }),
                 QStringLiteral("Sicherung nicht lesbar."));
    }
};
ENLUMO_TEST(LocalBackupEnvelopeTest)

#include "tst_LocalBackup.moc"
