/*
 * Drives the store as the user interface would, against a real meter file in a fresh home folder.
 * A store reads its file when constructed; saving, deleting and undoing are coroutines that the
 * tests wait for. A refused or failed save throws through its task, while delete and undo put a
 * failed write into the store's error. A failed load locks all three, and a running write turns
 * others away. Many tests also check that the process-wide count of running writes returns to
 * zero.
 */
#include "MeterFixtures.h"
#include "core/MeterError.h"
#include "core/PersistenceActivity.h"
#include "meter/MeterFile.h"
#include "meter/MeterMath.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

using MeterFixtures::bytesOrMissing;
using MeterFixtures::dayFromToday;
using MeterFixtures::reading;
using Readings = QList<MeterReading>;

namespace {

const QString busy = QStringLiteral("Speichern läuft bereits. Bitte kurz warten.");
// Ends with a blank because the reason for the failure is appended directly.
const QString loadPrefix =
    QStringLiteral("Zählerstände konnten nicht geladen werden. Die gespeicherte Datei bleibt unverändert. ");

// Worked out on each call, unlike the constant texts above, because each test moves to a new home.
// Call it after useFreshHome.
QString meterFile()
{
    return MeterStore::defaultFilePath();
}
QString backupFile()
{
    return AtomicFile::backupPath(meterFile());
}

// A fresh data folder holding a meter file with readings of the last three days.
Readings freshFolderWithRecentReadings()
{
    TestSupport::useFreshHome();
    // Days relative to today keep the readings in the past and leave today free for a test to add.
    const Readings readings{reading(dayFromToday(-3), 100), reading(dayFromToday(-2), 98.5),
                            reading(dayFromToday(-1), 99, false, "gestern")};
    // Saved exactly once, so there is no backup yet. Tests that begin without an undo step rely on
    // this.
    MeterRepository(meterFile()).save(readings);
    return readings;
}

// The task is taken by value because QCoro tasks can be moved but not copied. If nothing is
// thrown, the marker makes the caller's comparison fail with a readable text.
QString thrownMessage(QCoro::Task<void> task)
{
    try {
        TestSupport::wait(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    return QStringLiteral("<nothing thrown>");
}

} // namespace

class MeterStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWritesTheSeed()
    {
        TestSupport::useFreshHome();
        MeterStore store;
        QCOMPARE(store.loadError(), std::nullopt);
        QVERIFY(store.readings().size() >= 12);
        // Validation returns a sorted list, so getting the same one back shows that the seed is
        // both valid and in order.
        QCOMPARE(MeterMath::validate(store.readings()), store.readings());
        QCOMPARE(MeterFile::decode(AtomicFile::read(meterFile())).readings, store.readings());
        // Writing the seed replaces nothing, so there is no earlier state to return to.
        QVERIFY(!store.canUndo());
        QVERIFY(!QFileInfo::exists(backupFile()));
        QCOMPARE(store.intervals().size(), store.readings().size());
    }

    void seedProblemsLockWrites_data()
    {
        QTest::addColumn<QByteArray>("seed"); // empty: no seed resource at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing seed") << QByteArray() << "Die Startdaten der Zählerstände fehlen.";
        QTest::newRow("negative value in the seed")
            << TestSupport::fixture("meter/fixtures/seed-invalid.json")
            << "Ungültiger Zählerstand oder ungültiges Datum: 2024-02-01.";
    }
    void seedProblemsLockWrites()
    {
        QFETCH(QByteArray, seed);
        QFETCH(QString, reason);
        const QString home = TestSupport::useFreshHome();
        QString seedPath = QStringLiteral(":/Startdaten/no-such-seed.json");
        // The row without bytes keeps the resource path that does not exist; the other row gets a
        // real file with a negative value.
        if (!seed.isEmpty()) {
            seedPath = home + QStringLiteral("/seed.json");
            AtomicFile::write(seedPath, seed);
        }
        MeterStore store(MeterRepository(meterFile()), seedPath);
        QCOMPARE(store.loadError(), loadPrefix + reason);
        QVERIFY(store.readings().isEmpty());
        // If the meter file were created here, later starts would load it and the seed would not
        // be tried again.
        QVERIFY(!QFileInfo::exists(meterFile()));

        // While locked, save throws the load error because its caller is waiting for an answer.
        // Delete and undo return quietly and leave the error unset, as checked below.
        QCOMPARE(thrownMessage(store.save(reading(dayFromToday(0), 1), std::nullopt)), loadPrefix + reason);
        TestSupport::wait(store.deleteReading(dayFromToday(0)));
        TestSupport::wait(store.undo());
        QVERIFY(!QFileInfo::exists(meterFile()));
        QCOMPARE(store.error(), std::nullopt);
        QVERIFY(!store.saving());
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void unreadableFileIsLeftByteIdentical()
    {
        TestSupport::useFreshHome();
        const QByteArray file = TestSupport::fixture("meter/fixtures/version-2.json");
        AtomicFile::write(meterFile(), file);
        // A valid backup lies next to the unreadable file. Undo must not swap it in, or the file
        // the store could not read would be moved aside.
        const QByteArray backup = R"({"version":1,"readings":[]})";
        AtomicFile::write(backupFile(), backup);

        MeterStore store;
        QCOMPARE(store.loadError(),
                 loadPrefix +
                     QStringLiteral("Unbekannte Version der Zählerdatei. Die Datei bleibt unverändert."));
        QVERIFY(store.readings().isEmpty());

        QCOMPARE(thrownMessage(store.save(reading(dayFromToday(0), 1), std::nullopt)), *store.loadError());
        TestSupport::wait(store.deleteReading(QStringLiteral("2024-05-01")));
        TestSupport::wait(store.undo());
        QCOMPARE(AtomicFile::read(meterFile()), file);
        QCOMPARE(AtomicFile::read(backupFile()), backup);
        QCOMPARE(store.error(), std::nullopt);
    }

    // Read at start on the GUI thread: a FIFO there must not be waited on.
    void aFifoInPlaceOfTheFileIsRefusedAtOnce()
    {
        TestSupport::useFreshHome();
        QVERIFY(QDir().mkpath(QFileInfo(meterFile()).absolutePath()));
        QVERIFY(TestSupport::makeSpecialFile(TestSupport::SpecialFile::Fifo, meterFile()));
        // Set up before the store, because the constructor is what might open the file. Opening a
        // FIFO for reading normally blocks until a writer comes, which would freeze the start.
        const TestSupport::FifoWatch watch(meterFile());
        MeterStore store;
        QVERIFY2(!watch.openedForReading(), "the FIFO was opened for reading");
        QCOMPARE(store.loadError(),
                 loadPrefix + QStringLiteral("Die Datei „meter-readings.json“ konnte nicht "
                                             "gelesen werden: Sie ist keine gewöhnliche Datei."));
        QVERIFY(store.readings().isEmpty());
        // The FIFO itself must still be there; taking it for a missing file would have put the
        // seed in its place.
        QCOMPARE(TestSupport::entryType(meterFile()), mode_t(S_IFIFO));
        QVERIFY(!QFileInfo::exists(backupFile()));
    }

    void secondWriteWhileOneRunsIsRefused()
    {
        const Readings before = freshFolderWithRecentReadings();
        MeterStore store;
        QSignalSpy readingsChanged(&store, &MeterStore::readingsChanged);
        const MeterReading today = reading(dayFromToday(0), 101.25, false, "heute");

        QList<qint64> counted;
        QString refused;
        Readings meanwhile;
        // Registered before the save starts, so that the change of the saving flag is not missed.
        TestSupport::whenRunning(
            &store, &MeterStore::savingChanged, [&] { return store.saving(); },
            [&] {
                // Counted before and after the three refused calls. Both must be 1: a refused call
                // neither adds to the count nor releases the running save's share.
                counted << PersistenceActivity::count();
                refused = thrownMessage(store.save(reading(dayFromToday(-4), 1), std::nullopt));
                TestSupport::wait(store.deleteReading(before[0].day)); // returns silently
                TestSupport::wait(store.undo());
                meanwhile = store.readings();
                counted << PersistenceActivity::count();
            });
        // A QCoro task runs from the moment it is called, not when it is awaited. Saving turns
        // true inside this call, so the callback's results can be checked before the task is
        // awaited.
        auto first = store.save(today, std::nullopt);
        QCOMPARE(counted, (QList<qint64>{1, 1}));
        QCOMPARE(refused, busy);
        // New readings appear after the write has succeeded, so during the write the store still
        // shows the old ones.
        QCOMPARE(meanwhile, before);

        TestSupport::wait(std::move(first));
        QCOMPARE(store.readings(), before + Readings{today});
        QCOMPARE(MeterFile::decode(AtomicFile::read(meterFile())).readings, store.readings());
        // One signal for the accepted save; the refused calls must not announce a change.
        QCOMPARE(readingsChanged.count(), 1);
        QVERIFY(store.canUndo());
        QVERIFY(!store.saving());
        QCOMPARE(PersistenceActivity::count(), 0);
        QCOMPARE(store.error(), std::nullopt);
    }

    void refusedSaveKeepsEverything_data()
    {
        QTest::addColumn<MeterReading>("entry");
        QTest::addColumn<std::optional<QString>>("replacing");
        QTest::addColumn<QString>("message");
        QTest::newRow("second reading of a day")
            << reading(dayFromToday(-1), 5) << std::optional<QString>()
            << QStringLiteral(
                   "Für %1 existiert bereits ein Zählerstand. Bitte den bestehenden Eintrag bearbeiten.")
                   .arg(dayFromToday(-1));
        QTest::newRow("tomorrow") << reading(dayFromToday(1), 5) << std::optional<QString>()
                                  << "Ein Ablesedatum in der Zukunft ist nicht möglich.";
        // No reading exists for 2001-01-01, as when the entry was deleted while its editor was
        // open.
        QTest::newRow("edited entry gone")
            << reading(dayFromToday(0), 5) << std::optional<QString>("2001-01-01")
            << "Der zu bearbeitende Eintrag wurde nicht gefunden.";
    }
    void refusedSaveKeepsEverything()
    {
        QFETCH(MeterReading, entry);
        QFETCH(std::optional<QString>, replacing);
        QFETCH(QString, message);
        const Readings before = freshFolderWithRecentReadings();
        const QByteArray file = AtomicFile::read(meterFile());
        MeterStore store;
        QCOMPARE(thrownMessage(store.save(entry, replacing)), message);
        QCOMPARE(store.readings(), before);
        QCOMPARE(AtomicFile::read(meterFile()), file);
        QVERIFY(!store.saving());
        // The refusal comes before anything is written, so it must not leave a backup or offer an
        // undo.
        QVERIFY(!store.canUndo());
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void editMovesAReadingToAnotherDay()
    {
        const Readings before = freshFolderWithRecentReadings();
        MeterStore store;
        // The third reading moves from yesterday to today. Its old day must vanish from the list,
        // or the edit would have made a copy.
        TestSupport::wait(store.save(reading(dayFromToday(0), 99, false, "verschoben"), before[2].day));
        QCOMPARE(MeterFixtures::days(store.readings()),
                 (QList<QString>{before[0].day, before[1].day, dayFromToday(0)}));
    }

    void deleteAndUndoAcrossARestart()
    {
        const Readings before = freshFolderWithRecentReadings();
        {
            MeterStore store;
            QVERIFY(!store.canUndo());
            // A day without a reading still writes the file.
            TestSupport::wait(store.deleteReading(QStringLiteral("2001-01-01")));
            QCOMPARE(store.readings(), before);
            QVERIFY(store.canUndo());
            // File and backup now hold the same readings, so an undo at this point would change
            // nothing visible.
            QCOMPARE(MeterFile::decode(AtomicFile::read(backupFile())).readings, before);

            // The file now holds two readings and the backup all three. The undo that follows
            // swaps them, leaving the two-reading state as the backup.
            TestSupport::wait(store.deleteReading(before[1].day));
            QCOMPARE(store.readings(), (Readings{before[0], before[2]}));
            TestSupport::wait(store.undo());
            QCOMPARE(store.readings(), before);
            // The backup file still exists, but a running store offers one step: after an undo it
            // does not offer to reverse it.
            QVERIFY(!store.canUndo());
            QCOMPARE(PersistenceActivity::count(), 0);
        }
        // The next start offers undo again, and it brings the deleted state back.
        MeterStore restarted;
        QCOMPARE(restarted.readings(), before);
        // A new store does not know that the last step was an undo. It finds a backup and offers
        // it, so undoing here repeats the deletion.
        QVERIFY(restarted.canUndo());
        TestSupport::wait(restarted.undo());
        QCOMPARE(restarted.readings(), (Readings{before[0], before[2]}));
        QCOMPARE(restarted.error(), std::nullopt);
    }

    void failedWriteLeavesTheFileByteIdentical()
    {
        const Readings before = freshFolderWithRecentReadings();
        const QByteArray file = AtomicFile::read(meterFile());
        QVERIFY(QDir().mkpath(backupFile())); // nothing can be written in the backup's place
        MeterStore store;
        QSignalSpy errorChanged(&store, &MeterStore::errorChanged);

        // The message names the backup, which shows that the save stopped there, before the meter
        // file was reached.
        QVERIFY(thrownMessage(store.save(reading(dayFromToday(0), 1), std::nullopt)).contains("backup.json"));
        QCOMPARE(store.readings(), before);
        QVERIFY(!store.saving());

        TestSupport::wait(store.deleteReading(before[0].day));
        QCOMPARE(store.readings(), before);
        QVERIFY(store.error() && store.error()->contains("backup.json"));
        // One change in total, and it comes from the delete. The failed save threw its message and
        // did not also put it in the error.
        QCOMPARE(errorChanged.count(), 1);

        // Cleared by hand so that the check after the undo cannot pass on the message left by the
        // delete.
        store.setError(std::nullopt);
        TestSupport::wait(store.undo());
        QVERIFY(store.error());
        QCOMPARE(store.readings(), before);
        QCOMPARE(AtomicFile::read(meterFile()), file);
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void undoWithoutBackupReportsIt()
    {
        const Readings before = freshFolderWithRecentReadings();
        MeterStore store;
        // Undo can be called although it is not offered. The missing file is then reported through
        // the error instead of an exception.
        TestSupport::wait(store.undo());
        QCOMPARE(store.error(),
                 QStringLiteral("Die Datei „meter-readings.backup.json“ wurde nicht gefunden."));
        QCOMPARE(store.readings(), before);
        QCOMPARE(bytesOrMissing(backupFile()), QByteArray("<missing>"));
        // A later success does not clear the message; the page does.
        TestSupport::wait(store.deleteReading(before[0].day));
        // The delete succeeded and yet the message stays, so whoever shows it has to reset it with
        // setError.
        QVERIFY(store.error());
    }
};

ENLUMO_TEST(MeterStoreTest)
#include "tst_MeterStore.moc"
