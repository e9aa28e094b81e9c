#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "support/FileCallRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

class AtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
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
        QVERIFY(!QFile::exists(AtomicFile::backupPath(path)));

        AtomicFile::write(path, "two", AtomicFile::Backup::PreviousBytes);
        QCOMPARE(AtomicFile::read(path), QByteArray("two"));
        QCOMPARE(AtomicFile::read(AtomicFile::backupPath(path)), QByteArray("one"));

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
            QVERIFY2(readOnly.active(), qPrintable(readOnly.failure()));
            QVERIFY_THROWS_EXCEPTION(FileError, AtomicFile::write(path, "new"));
            QVERIFY_THROWS_EXCEPTION(FileError,
                                     AtomicFile::write(path, "new", AtomicFile::Backup::PreviousBytes));
        }
        QCOMPARE(AtomicFile::read(path), QByteArray("old"));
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
            QVERIFY2(error.message().contains(QStringLiteral("file.json")), qPrintable(error.message()));
        }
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
        const QStringList save{"write file.json.tmp", "fdatasync file.json.tmp",
                               "rename file.json.tmp file.json", "fsync ."};
        QTest::newRow("new file") << "file.json" << false << false << save;
        QTest::newRow("replaced") << "file.json" << true << false << save;
        QTest::newRow("replaced, previous bytes kept")
            << "file.json" << true << true
            << QStringList{"write file.backup.json.tmp", "fdatasync file.backup.json.tmp",
                           "rename file.backup.json.tmp file.backup.json", "fsync ."} +
                   save;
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
        const TestSupport::FileCallRecorder recorder(home);
        AtomicFile::write(path, "new", backup ? AtomicFile::Backup::PreviousBytes : AtomicFile::Backup::None);
        // As one text, so that a failure shows both orders whole.
        QCOMPARE(recorder.calls().join(QStringLiteral(" | ")), calls.join(QStringLiteral(" | ")));
        QCOMPARE(AtomicFile::read(path), QByteArray("new"));
    }

    // A save killed half-way leaves its temporary file; the next read in the
    // folder removes it, but never one whose writer still runs.
    void leftoversOfDeadWritersAreRemoved()
    {
        const QString home = TestSupport::useFreshHome();
        const QString path = home + QStringLiteral("/file.json");
        AtomicFile::write(path, "whole");
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        const qint64 deadWriter = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString dead = QStringLiteral("%1.%2.0.tmp").arg(path).arg(deadWriter);
        const QString living =
            QStringLiteral("%1.%2.0.tmp").arg(path).arg(QCoreApplication::applicationPid());
        const QString foreign = home + QStringLiteral("/notes.tmp");
        for (const QString& file : {dead, living, foreign}) {
            QFile temp(file);
            QVERIFY(temp.open(QIODevice::WriteOnly));
            temp.write("half");
        }
        QCOMPARE(AtomicFile::read(path), QByteArray("whole"));
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(living));
        QVERIFY(QFile::exists(foreign));
    }

    // A write cut short (a full disk, here a size limit) fails and leaves
    // the old bytes, also when the cut falls on the buffer's last flush.
    void shortWriteLeavesTheOldFile()
    {
        const QString home = TestSupport::useFreshHome();
        const QString path = home + QStringLiteral("/file.json");
        AtomicFile::write(path, "old");
        {
            const TestSupport::FileSizeLimit limit(100);
            try {
                AtomicFile::write(path, QByteArray(7000, 'x'));
                QFAIL("no exception");
            } catch (const FileError& error) {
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
};

ENLUMO_TEST(AtomicFileTest)
#include "tst_AtomicFile.moc"
