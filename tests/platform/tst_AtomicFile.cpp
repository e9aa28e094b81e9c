/*
 * Checks what a save and a read through AtomicFile promise: a file holds either its old or its new
 * bytes, failures arrive as FileError, and temporary files do not pile up. Most tests start from a
 * fresh home, bring the folder into a certain state, write or read, and then compare both the
 * bytes and the folder's listing. Helpers provoke what is hard to reach otherwise, such as a size
 * limit, a lock held by another process or a pause in the middle of a write. The tests with
 * threads join them before they check results, because a failed check returns from the function at
 * once.
 */
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "support/FileCallRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/LockingChild.h"
#include "support/ReadOnlyFolder.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

using TestSupport::LockingChild;
using TestSupport::SpecialFile;

class AtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
    // The part after the last dot of the file name gives way to .backup.json, whatever it was. So
    // notes.txt and notes share the backup name notes.backup.json, while supply.contracts.json
    // keeps its first dot. A dot in a folder name does not count as an extension.
    void backupSiblingName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("backup");
        QTest::newRow("json") << "/d/meter-readings.json"
                              << "/d/meter-readings.backup.json";
        QTest::newRow("connections") << "/d/connections.json"
                                     << "/d/connections.backup.json";
        QTest::newRow("other extension") << "/d/notes.txt"
                                         << "/d/notes.backup.json";
        QTest::newRow("two dots") << "/d/supply.contracts.json"
                                  << "/d/supply.contracts.backup.json";
        QTest::newRow("no extension") << "/d/notes"
                                      << "/d/notes.backup.json";
        QTest::newRow("dot in a folder") << "/d.v1/notes"
                                         << "/d.v1/notes.backup.json";
        QTest::newRow("relative") << "plain.json"
                                  << "plain.backup.json";
    }
    void backupSiblingName()
    {
        QFETCH(QString, path);
        QFETCH(QString, backup);
        QCOMPARE(AtomicFile::backupPath(path), backup);
    }

    void writesCreatesFoldersAndKeepsPreviousBytes()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/a/b");
        const QString path = folder + QStringLiteral("/file.json");
        AtomicFile::write(path, "one", AtomicFile::Backup::PreviousBytes);
        QCOMPARE(AtomicFile::read(path), QByteArray("one"));
        // The first write finds no previous bytes, so asking for a backup must not create one.
        QVERIFY(!QFile::exists(AtomicFile::backupPath(path)));

        AtomicFile::write(path, "two", AtomicFile::Backup::PreviousBytes);
        QCOMPARE(AtomicFile::read(path), QByteArray("two"));
        QCOMPARE(AtomicFile::read(AtomicFile::backupPath(path)), QByteArray("one"));

        // Without the backup argument an existing backup stays as it is: it still holds "one",
        // although the bytes replaced here are "two".
        AtomicFile::write(path, "three");
        QCOMPARE(AtomicFile::read(AtomicFile::backupPath(path)), QByteArray("one"));
        // No temporary files are left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void failedWriteLeavesTheOldFile()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/ro");
        const QString path = folder + QStringLiteral("/file.json");
        AtomicFile::write(path, "old");
        {
            const TestSupport::ReadOnlyFolder readOnly(folder);
            // Checked before the writes, because in a folder that is still writable they would
            // succeed and the missing exceptions would hide the real cause.
            QVERIFY2(readOnly.active(), qPrintable(readOnly.failure()));
            QVERIFY_THROWS_EXCEPTION(FileError, AtomicFile::write(path, "new"));
            QVERIFY_THROWS_EXCEPTION(FileError,
                                     AtomicFile::write(path, "new", AtomicFile::Backup::PreviousBytes));
        }
        QCOMPARE(AtomicFile::read(path), QByteArray("old"));
        // The listing includes hidden files, so a leftover temporary file or a backup from the
        // second attempt would show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"file.json"});
    }

    void failedWriteIntoAFileInPlaceOfTheFolder()
    {
        // Works as root too: the parent "folder" is a plain file.
        const QString home = TestSupport::useFreshHome();
        AtomicFile::write(home + QStringLiteral("/blocker"), "x");
        try {
            AtomicFile::write(home + QStringLiteral("/blocker/file.json"), "new");
            QFAIL("no exception");
        } catch (const FileError& error) {
            // The message has to name the file that was to be saved, not just the entry that
            // blocks its folder.
            QVERIFY2(error.message().contains(QStringLiteral("file.json")), qPrintable(error.message()));
        }
        // The write must not clear its way by replacing the file that stands where the folder
        // should be.
        QCOMPARE(AtomicFile::read(home + QStringLiteral("/blocker")), QByteArray("x"));
    }

    // One save reaches the disk in this order: the bytes, their sync, the
    // rename, the sync of the folder that lists the new name; a backup is in
    // place the same way before the file is replaced, and a new folder is
    // synced into its parent before anything is written in it.
    void oneSaveReachesTheDiskInOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QStringList>("calls");
        // Names are relative to the home, which itself appears as a dot. Temporary files are
        // listed without the PID and the counter that their names carry on disk.
        const QStringList save{"write file.json.tmp", "fdatasync file.json.tmp",
                               "rename file.json.tmp file.json", "fsync ."};
        QTest::newRow("new file") << "file.json" << false << false << save;
        QTest::newRow("replaced") << "file.json" << true << false << save;
        // The backup goes through all four steps before the first step of the file itself. After a
        // crash in between, the old file is still in place and the backup is already whole.
        QTest::newRow("replaced, previous bytes kept")
            << "file.json" << true << true
            << QStringList{"write file.backup.json.tmp", "fdatasync file.backup.json.tmp",
                           "rename file.backup.json.tmp file.backup.json", "fsync ."} +
                   save;
        // Creating a changes the home and creating b changes a, so these two folders are synced
        // first, from the top down. Without that a crash could lose a folder together with the
        // file saved in it.
        QTest::newRow("in new folders") << "a/b/file.json" << false << false
                                        << QStringList{"fsync .",
                                                       "fsync a",
                                                       "write a/b/file.json.tmp",
                                                       "fdatasync a/b/file.json.tmp",
                                                       "rename a/b/file.json.tmp a/b/file.json",
                                                       "fsync a/b"};
    }
    void oneSaveReachesTheDiskInOrder()
    {
        QFETCH(QString, file);
        QFETCH(bool, existing);
        QFETCH(bool, backup);
        QFETCH(QStringList, calls);
        const QString home = TestSupport::useFreshHome();
        const QString path = home + QLatin1Char('/') + file;
        if (existing)
            AtomicFile::write(path, "old");
        // Created after the old file is written, so that only the calls of the save under test are
        // recorded.
        const TestSupport::FileCallRecorder recorder(home);
        AtomicFile::write(path, "new", backup ? AtomicFile::Backup::PreviousBytes : AtomicFile::Backup::None);
        // As one text, so that a failure shows both orders whole.
        QCOMPARE(recorder.calls().join(QStringLiteral(" | ")), calls.join(QStringLiteral(" | ")));
        QCOMPARE(AtomicFile::read(path), QByteArray("new"));
    }

    // A save killed half-way leaves its temporary file. The next write in the
    // folder removes it, whoever has its writer's PID now (this process, a
    // child that writes something else), but never one whose writer, in
    // another process, still holds its lock on it.
    void temporaryFilesWithoutTheirWriterAreRemoved()
    {
        const QString home = TestSupport::useFreshHome();
        const QString path = home + QStringLiteral("/file.json");
        AtomicFile::write(path, "whole");
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        // Taken while the process is known to have started; once it has finished, the number
        // stands for a writer that is gone.
        const qint64 deadWriter = ended.processId();
        QVERIFY(ended.waitForFinished());

        LockingChild writer(home + QStringLiteral("/held"));
        QVERIFY(writer.holding());
        const auto temporary = [&path](qint64 pid, int n) {
            return QStringLiteral("%1.%2.%3.tmp").arg(path).arg(pid).arg(n);
        };
        const QString held = temporary(writer.pid(), 0);
        // The child's PID is known only after its start, so the file gets its final name
        // afterwards. The lock belongs to the open file and not to its name, so it survives the
        // rename.
        QVERIFY(QFile::rename(home + QStringLiteral("/held"), held));
        const QString foreign = home + QStringLiteral("/notes.tmp");
        // The first three names have the form of a temporary file but carry no lock, so they must
        // go even though two of the PIDs belong to living processes. The fourth has no PID and
        // counter in its name and must stay.
        for (const QString& file :
             {temporary(writer.pid(), 1), temporary(QCoreApplication::applicationPid(), 0),
              temporary(deadWriter, 0), foreign}) {
            QFile temp(file);
            QVERIFY(temp.open(QIODevice::WriteOnly));
            temp.write("half");
        }
        // In the order of QDir::Name, as the listings below are compared entry by entry.
        const QStringList kept{QStringLiteral("file.json"), QFileInfo(held).fileName(),
                               QStringLiteral("notes.tmp")};
        AtomicFile::write(path, "second");
        QCOMPARE(QDir(home).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
        // The save changed the folder: a read searches it again and finds the
        // held file only.
        QCOMPARE(AtomicFile::read(path), QByteArray("second"));
        QCOMPARE(QDir(home).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);

        // Its writer gone, the file goes with the next write, though nothing
        // changed in the folder since it was last searched.
        writer.end();
        AtomicFile::write(path, "third");
        QCOMPARE(QDir(home).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("file.json"), QStringLiteral("notes.tmp")}));
        QCOMPARE(AtomicFile::read(path), QByteArray("third"));
    }

    // A save of another thread in the middle of its write keeps its file: its
    // lock belongs to its own open file, not to the process.
    void aSaveOfAnotherThreadKeepsItsFile()
    {
        const QString home = TestSupport::useFreshHome();
        const QString first = home + QStringLiteral("/first.json");
        TestSupport::FileCallRecorder recorder(home);
        // The first semaphore tells this thread that the other has reached its write, the second
        // lets that one go on. The temporary file is therefore sure to exist during the calls in
        // between.
        QSemaphore inside, resume;
        recorder.beforeWriteOf(QStringLiteral("first.json.tmp"), [&] {
            inside.release();
            resume.acquire();
        });
        QString failure;
        std::thread saving([&] {
            // An exception that left the thread function would end the whole test program, so the
            // message is kept for the check after the join.
            try {
                AtomicFile::write(first, "from the thread");
            } catch (const FileError& error) {
                failure = error.message();
            }
        });
        // Limited to a minute, so that a write that never reaches the hook fails the test instead
        // of hanging it.
        const bool held = inside.tryAcquire(1, 60000);
        if (held) {
            // Both the write and the read get the chance to remove the waiting file, as either may
            // search the folder.
            AtomicFile::write(home + QStringLiteral("/second.json"), "from here");
            AtomicFile::read(home + QStringLiteral("/second.json"));
        }
        // Released even when the wait timed out, and joined before the first check. A check that
        // returned earlier would destroy a thread still running, which ends the program.
        resume.release();
        saving.join();
        QVERIFY(held);
        // Read without a lock, because the thread that writes it has been joined.
        QCOMPARE(failure, QString());
        QCOMPARE(AtomicFile::read(first), QByteArray("from the thread"));
    }

    // Saves and reads of many threads in one folder: every read searches the
    // folder while temporary files come and go, and no save loses its file
    // to a cleaner that came between its creation and its lock.
    void savesAmongReadsInOneFolder()
    {
        const QString home = TestSupport::useFreshHome();
        std::atomic<bool> saving{true};
        std::atomic<int> failed{0};
        QString failure;
        QMutex failureLock;
        std::vector<std::thread> readers, writers;
        for (int r = 0; r < 4; ++r) {
            const QString path = home + QStringLiteral("/read%1.json").arg(r);
            // Written before its reader starts: a read of a missing file throws, and nothing in
            // the reader catches it.
            AtomicFile::write(path, "read");
            readers.emplace_back([&saving, path] {
                while (saving)
                    AtomicFile::read(path);
            });
        }
        constexpr int saves = 300;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; i < saves; ++i) {
                    try {
                        // Each writer has a file of its own, so what is left at the end does not
                        // depend on which thread came last.
                        AtomicFile::write(home + QStringLiteral("/saved%1.json").arg(w),
                                          QByteArray::number(i));
                    } catch (const FileError& error) {
                        ++failed;
                        // Several writers may fail at the same time, and a QString must not be
                        // assigned from two threads at once. The counter is atomic and needs no
                        // lock.
                        const QMutexLocker lock(&failureLock);
                        failure = error.message();
                    }
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        // Cleared only after all writers have ended, so the folder is being read during every
        // save. The readers would never return without it.
        saving = false;
        for (std::thread& reader : readers)
            reader.join();
        QVERIFY2(failed == 0,
                 qPrintable(QStringLiteral("%1 failed saves: %2").arg(failed.load()).arg(failure)));
        // Each writer counts from 0 to 299, so its file must hold "299"; any other number means
        // that a later save was lost.
        for (int w = 0; w < 4; ++w)
            QCOMPARE(AtomicFile::read(home + QStringLiteral("/saved%1.json").arg(w)),
                     QByteArray::number(saves - 1));
        QCOMPARE(QDir(home).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A write cut short (a full disk, here a size limit) fails and leaves
    // the old bytes, also when the cut falls on the buffer's last flush.
    void shortWriteLeavesTheOldFile()
    {
        const QString home = TestSupport::useFreshHome();
        const QString path = home + QStringLiteral("/file.json");
        AtomicFile::write(path, "old");
        {
            // The 7000 bytes below are far beyond this limit. It applies only inside the block, so
            // the reads after it run without it.
            const TestSupport::FileSizeLimit limit(100);
            try {
                AtomicFile::write(path, QByteArray(7000, 'x'));
                QFAIL("no exception");
            } catch (const FileError& error) {
                // The message needs a real reason after the colon. "Unknown error" is what Qt
                // reports when none was recorded, for instance when the error is asked for too
                // late.
                QVERIFY2(error.message().startsWith(
                             QStringLiteral("Die Datei „file.json“ konnte nicht gespeichert "
                                            "werden: ")) &&
                             !error.message().contains(QStringLiteral("Unknown error")),
                         qPrintable(error.message()));
            }
        }
        QCOMPARE(AtomicFile::read(path), QByteArray("old"));
        QCOMPARE(QDir(home).entryList(QDir::Files | QDir::Hidden), QStringList{"file.json"});
    }

    void readingAMissingFileThrows()
    {
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 AtomicFile::read(TestSupport::useFreshHome() + QStringLiteral("/none")));
    }

    // What is no plain file, or too large, is refused at once with its reason
    // and left as it is; a FIFO is never opened for reading. A link to a
    // plain file reads as before.
    void readRefusesWhatIsNoPlainFile_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("reason"); // empty: read
        // The type of the entry itself, without following links: both link rows expect S_IFLNK,
        // although the read looks at what the link leads to.
        QTest::addColumn<int>("type");
        const QString noPlainFile = QStringLiteral("Sie ist keine gewöhnliche Datei.");
        QTest::newRow("FIFO") << "fifo" << noPlainFile << int(S_IFIFO);
        QTest::newRow("socket") << "socket" << noPlainFile << int(S_IFSOCK);
        QTest::newRow("link to /dev/zero") << "zero" << noPlainFile << int(S_IFLNK);
        QTest::newRow("folder") << "folder"
                                << "Sie ist ein Verzeichnis." << int(S_IFDIR);
        // The limit itself is still allowed: 67108864 bytes are read in the row below, and
        // 67108865 are refused here.
        QTest::newRow("one byte over the limit") << "over"
                                                 << "Sie ist größer als 64 MiB." << int(S_IFREG);
        QTest::newRow("at the limit") << "limit" << QString() << int(S_IFREG);
        QTest::newRow("link to a plain file") << "link" << QString() << int(S_IFLNK);
    }
    void readRefusesWhatIsNoPlainFile()
    {
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        QFETCH(int, type);
        const QString home = TestSupport::useFreshHome();
        const QString path = home + QStringLiteral("/data.json");
        QByteArray expected;
        // The first branch makes entries that must be refused, the second a link that must be
        // readable. The last one serves both rows about the limit, which differ by one byte.
        if (entry == u"fifo" || entry == u"socket" || entry == u"zero" || entry == u"folder") {
            const SpecialFile kind = entry == u"fifo"     ? SpecialFile::Fifo
                                     : entry == u"socket" ? SpecialFile::Socket
                                     : entry == u"zero"   ? SpecialFile::LinkToZero
                                                          : SpecialFile::Folder;
            QVERIFY2(TestSupport::makeSpecialFile(kind, path), std::strerror(errno));
        } else if (entry == u"link") {
            expected = "plain";
            AtomicFile::write(home + QStringLiteral("/plain.json"), expected);
            QVERIFY(QFile::link(home + QStringLiteral("/plain.json"), path));
        } else {
            // Sparse: no disk space, and nothing read when refused.
            const qint64 size = FileRead::defaultLimit + (entry == u"over" ? 1 : 0);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
            // The holes of a file that was only resized read as zero bytes.
            expected = QByteArray(size, '\0');
        }

        // Set up before the read, because opening a FIFO for reading can block until a writer
        // comes, and the test has to notice even a short opening.
        const TestSupport::FifoWatch watch(path);
        QString message;
        QByteArray bytes;
        try {
            bytes = AtomicFile::read(path);
        } catch (const FileError& error) {
            // An empty message afterwards means that nothing was thrown, which is what the
            // readable rows compare against.
            message = error.message();
        }
        QVERIFY2(!watch.openedForReading(), "the FIFO was opened for reading");
        if (reason.isEmpty()) {
            QCOMPARE(message, QString());
            QVERIFY(bytes == expected);
        } else {
            QCOMPARE(message, QStringLiteral("Die Datei „data.json“ konnte nicht gelesen werden: ") + reason);
        }
        // Looks at the entry again after the read: a refused one must not have been removed or
        // replaced, and a link must still be a link.
        QCOMPARE(int(TestSupport::entryType(path)), type);
        if (entry == u"zero")
            QCOMPARE(QFileInfo(path).symLinkTarget(), QStringLiteral("/dev/zero"));
    }
};

ENLUMO_TEST(AtomicFileTest)
#include "tst_AtomicFile.moc"
