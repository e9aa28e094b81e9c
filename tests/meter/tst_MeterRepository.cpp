/*
 * Runs the repository against real files in a fresh home folder and compares what is on disk
 * before and after each call. Loading writes the seed if there is no file; saving validates, keeps
 * the former file as the backup and then writes the new one; undo exchanges the two. Around this,
 * the tests provoke failures at each stage, with bad readings, unreadable files, a blocked backup
 * and a limit on file size. After each of them the existing data must be byte for byte what it
 * was.
 */
#include "MeterFixtures.h"
#include "core/MeterError.h"
#include "meter/MeterFile.h"
#include "meter/MeterRepository.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using MeterFixtures::bytesOrMissing;
using MeterFixtures::reading;
using Readings = QList<MeterReading>;

namespace {

// A repository in a folder of its own that does not exist yet.
MeterRepository freshRepository()
{
    // The parent folders are missing as well, so the first write has to create them.
    return MeterRepository(TestSupport::useFreshHome() + QStringLiteral("/data/Enlumo/meter-readings.json"));
}

// Goes around the repository, so neither validation nor the backup step runs. This is how a test
// plants a file that save would refuse to write.
void place(const MeterRepository& repository, const QByteArray& bytes)
{
    AtomicFile::write(repository.url(), bytes);
}

// Decodes the file directly, so a test sees what was stored and not what load made of it.
Readings readingsOnDisk(const QString& path)
{
    return MeterFile::decode(AtomicFile::read(path)).readings;
}

// Files larger than `bytes` cannot be written while it lives (works for root too).
class FileSizeLimit
{
public:
    // The limit holds for the whole process, so an instance should enclose just the call under
    // test; other files written meanwhile would hit it too.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with an
        // error the code can report.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. An ordinary process cannot raise its hard limit again,
        // so the destructor could not restore one that had been reduced.
        const rlimit limit{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted while the signal is still ignored; in the other order a write in
        // between could end the process.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

class MeterRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    void loadWithoutFileWritesTheSeed()
    {
        const MeterRepository repository = freshRepository();
        // Given newest first, to show that the seed is sorted both in the result and in the file.
        const Readings seed{reading("2024-02-01", 20), reading("2024-01-01", 10)};
        const Readings loaded = repository.load(seed);
        QCOMPARE(MeterFixtures::days(loaded), (QList<QString>{"2024-01-01", "2024-02-01"}));
        QCOMPARE(readingsOnDisk(repository.url()), loaded);
        // There was no earlier file to keep, so writing the seed must not offer an undo.
        QVERIFY(!repository.hasBackup());

        // The file wins over any seed from now on.
        QCOMPARE(repository.load({reading("2023-01-01", 1)}), loaded);
    }

    void invalidSeedWritesNothing()
    {
        const MeterRepository repository = freshRepository();
        // Validation has to come before the first write; otherwise the bad seed would become the
        // file that later loads prefer.
        QVERIFY_THROWS_EXCEPTION(MeterError, repository.load({reading("2024-01-01", -1)}));
        QVERIFY(!QFileInfo::exists(repository.url()));
    }

    void unreadableFileIsNeverReplaced_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty: the decoder's own text
        const QString version =
            QStringLiteral("Unbekannte Version der Zählerdatei. Die Datei bleibt unverändert.");
        // A file of zero bytes exists, so it must not pass for a missing one and be filled with
        // the seed.
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("not JSON") << QByteArray("Zählerstände\n") << "";
        QTest::newRow("top-level array") << QByteArray("[]") << "";
        QTest::newRow("missing note") << TestSupport::fixture("meter/fixtures/missing-note.json") << "";
        QTest::newRow("reading not an object") << QByteArray(R"({"version":1,"readings":[5]})") << "";
        QTest::newRow("version as text") << QByteArray(R"({"version":"1","readings":[]})") << "";
        QTest::newRow("version 2") << TestSupport::fixture("meter/fixtures/version-2.json") << version;
        // Version 0 is refused like version 2, so rejecting just the newer versions would not do.
        // The empty list leaves the version as the sole reason.
        QTest::newRow("version 0, no readings") << QByteArray(R"({"version":0,"readings":[]})") << version;
        // Well-formed JSON with complete entries: this fails on the rule of one reading per day,
        // with the same text as a duplicate typed in by the user.
        QTest::newRow("duplicate day")
            << QByteArray(
                   R"({"version":1,"readings":[{"day":"2024-01-01","value":1,"note":"","newMeter":false},)"
                   R"({"day":"2024-01-01","value":2,"note":"","newMeter":false}]})")
            << "Für 2024-01-01 existiert bereits ein Zählerstand. Bitte den bestehenden Eintrag bearbeiten.";
    }
    void unreadableFileIsNeverReplaced()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const MeterRepository repository = freshRepository();
        place(repository, bytes);

        // Saving must look at the existing file as well. If it simply wrote the valid list it was
        // given, it would replace data it could not read.
        for (const auto& attempt : std::initializer_list<std::function<void()>>{
                 [&] { repository.load({reading("2024-01-01", 1)}); },
                 [&] { repository.save({reading("2024-01-01", 1)}); },
             }) {
            try {
                attempt();
                QFAIL("accepted");
            } catch (const AppError& error) {
                if (!message.isEmpty())
                    QCOMPARE(error.message(), message);
                else
                    QVERIFY(!error.message().isEmpty());
            }
            // Checked after each attempt, so damage done by load cannot be put down to save.
            QCOMPARE(AtomicFile::read(repository.url()), bytes);
            QVERIFY(!repository.hasBackup());
        }
    }

    void unsortedFileLoadsSortedAndStaysAsItIs()
    {
        const MeterRepository repository = freshRepository();
        const QByteArray bytes = TestSupport::fixture("meter/fixtures/unsorted.json");
        place(repository, bytes);
        // The empty seed is ignored because a file exists. Sorting happens in memory; loading
        // alone must not rewrite the file or create a backup.
        const Readings loaded = repository.load({});
        QCOMPARE(loaded, (Readings{reading("2024-03-01", 1000, false, "Jahresablesung"),
                                   reading("2024-06-01", 960)}));
        QCOMPARE(AtomicFile::read(repository.url()), bytes);
    }

    void backupIsTheOneStepUndo()
    {
        const MeterRepository repository = freshRepository();
        const MeterReading a = reading("2024-01-01", 10);
        const MeterReading b = reading("2024-01-02", 11.5, true, "neu");

        // The first save has nothing to back up, so there is no undo yet.
        repository.save({a});
        QVERIFY(!repository.hasBackup());
        const QByteArray first = AtomicFile::read(repository.url());

        // Passed in reverse to show that save sorts too. The backup is compared as bytes, since it
        // should be the former file itself.
        repository.save({b, a});
        QCOMPARE(readingsOnDisk(repository.url()), (Readings{a, b}));
        QCOMPARE(AtomicFile::read(repository.backupURL()), first);
        QCOMPARE(QFileInfo(repository.backupURL()).fileName(), QStringLiteral("meter-readings.backup.json"));

        // Undo swaps the files: {a} becomes current and {a, b} the backup. Nothing is lost, so the
        // second undo below acts as a redo.
        QCOMPARE(repository.undo(), Readings{a});
        QCOMPARE(readingsOnDisk(repository.url()), Readings{a});
        QCOMPARE(readingsOnDisk(repository.backupURL()), (Readings{a, b}));

        QCOMPARE(repository.undo(), (Readings{a, b}));
        QCOMPARE(readingsOnDisk(repository.url()), (Readings{a, b}));
        QCOMPARE(readingsOnDisk(repository.backupURL()), Readings{a});
    }

    void writtenFileShape()
    {
        const MeterRepository repository = freshRepository();
        repository.save({reading("2024-02-01", 2.5, true, "b"), reading("2024-01-01", 1)});
        const QByteArray bytes = AtomicFile::read(repository.url());
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        // QJsonObject sorts its keys by itself, so this proves which keys exist but nothing about
        // their order in the text. The searches in the raw bytes below do that.
        QCOMPARE(object.keys(), (QStringList{"readings", "version"}));
        QCOMPARE(object.value("version").toInt(), 1);
        const QJsonArray readings = object.value("readings").toArray();
        QCOMPARE(readings.size(), 2);
        QCOMPARE(readings[0].toObject().value("day").toString(), QStringLiteral("2024-01-01"));
        QCOMPARE(readings[1].toObject(),
                 (QJsonObject{{"day", "2024-02-01"}, {"newMeter", true}, {"note", "b"}, {"value", 2.5}}));
        // Pretty-printed, keys in alphabetical order as text.
        QVERIFY(bytes.contains("\n    \"readings\""));
        QVERIFY(bytes.indexOf("\"readings\"") < bytes.indexOf("\"version\""));
        const qsizetype day = bytes.indexOf("\"day\"");
        QVERIFY(day < bytes.indexOf("\"newMeter\"") &&
                bytes.indexOf("\"newMeter\"") < bytes.indexOf("\"note\"") &&
                bytes.indexOf("\"note\"") < bytes.indexOf("\"value\""));
    }

    void refusedSaveWritesNothing()
    {
        const MeterRepository repository = freshRepository();
        repository.save({reading("2024-01-01", 1)});
        // A second save is needed so that a backup exists whose loss would be noticed.
        repository.save({reading("2024-01-01", 1), reading("2024-01-02", 2)});
        const QByteArray file = AtomicFile::read(repository.url());
        const QByteArray backup = AtomicFile::read(repository.backupURL());

        // The first entry is good and the second is not. The whole list must be validated before
        // the backup is touched, or the refused save would use up the undo step.
        QVERIFY_THROWS_EXCEPTION(MeterError,
                                 repository.save({reading("2024-01-03", 3), reading("2024-01-04", -3)}));
        QCOMPARE(AtomicFile::read(repository.url()), file);
        QCOMPARE(AtomicFile::read(repository.backupURL()), backup);
    }

    void failedWriteLeavesFileAndBackupByteIdentical()
    {
        const MeterRepository repository = freshRepository();
        repository.save({reading("2024-01-01", 1)});
        repository.save({reading("2024-01-01", 1), reading("2024-01-02", 2)});
        const QByteArray file = AtomicFile::read(repository.url());
        const QByteArray backup = AtomicFile::read(repository.backupURL());

        // Large enough that only the new file exceeds the limit: the backup
        // is written, then the file fails.
        Readings many;
        // The days are distinct, so validation passes. The "day" fields alone take about 300 x 19
        // = 5700 bytes, above the limit of 4096, while the backup of two readings stays far below
        // it.
        for (int i = 0; i < 300; ++i)
            many.append(reading(Dates::key(QDate(2020, 1, 1).addDays(i)), i));
        {
            FileSizeLimit limit(4096);
            QVERIFY_THROWS_EXCEPTION(FileError, repository.save(many));
        }
        QCOMPARE(AtomicFile::read(repository.url()), file);
        // By the time the new file fails, the backup has already been overwritten with the
        // two-reading file. It has to be put back to the older one-reading state.
        QCOMPARE(AtomicFile::read(repository.backupURL()), backup);
        // Exactly the file and its backup may remain. Hidden entries are counted so that a
        // leftover temporary file shows up.
        QCOMPARE(QDir(QFileInfo(repository.url()).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // The same on the second write of a file, when no backup existed yet.
        const MeterRepository second = freshRepository();
        second.save({reading("2024-01-01", 1)});
        const QByteArray only = AtomicFile::read(second.url());
        {
            FileSizeLimit limit(4096);
            QVERIFY_THROWS_EXCEPTION(FileError, second.save(many));
        }
        QCOMPARE(AtomicFile::read(second.url()), only);
        // Here the backup was created by the failed save itself, so it has to be removed;
        // otherwise undo would be offered for a change that did not happen.
        QVERIFY(!second.hasBackup());
    }

    void backupThatCannotBeWrittenLeavesTheFile()
    {
        const MeterRepository repository = freshRepository();
        repository.save({reading("2024-01-01", 1)});
        const QByteArray file = AtomicFile::read(repository.url());
        // Unlike missing write permission, this obstacle also stops root.
        QVERIFY(QDir().mkpath(repository.backupURL())); // a folder in the backup's place
        // The backup comes before the file, so its failure must end the save while the file is
        // still untouched.
        QVERIFY_THROWS_EXCEPTION(FileError, repository.save({reading("2024-01-02", 2)}));
        QCOMPARE(AtomicFile::read(repository.url()), file);
    }

    void undoWithoutBackupChangesNothing()
    {
        const MeterRepository repository = freshRepository();
        repository.save({reading("2024-01-01", 1)});
        const QByteArray file = AtomicFile::read(repository.url());
        QVERIFY_THROWS_EXCEPTION(FileError, repository.undo());
        QCOMPARE(AtomicFile::read(repository.url()), file);
        // The marker tells an absent backup from an empty one that a failed undo might leave
        // behind.
        QCOMPARE(bytesOrMissing(repository.backupURL()), QByteArray("<missing>"));
    }
};

ENLUMO_TEST(MeterRepositoryTest)
#include "tst_MeterRepository.moc"
