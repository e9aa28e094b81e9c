/*
 * Checks the store that writes backups to a folder of the user's choice, retires older ones into
 * an archive folder and prepares a chosen file for a restore. Setup joins a RecoveryStore to real
 * local data through a snapshot callback that counts its calls, and gives it a clock the tests can
 * move. The store's operations are coroutines, so tests wait for them and then read the outcome
 * from its message, the counter and the files on disk. Its settings live in an object shared by
 * the whole process, which is why init() clears them before each test.
 */
#include "RecoveryFixture.h"
#include "core/Dates.h"
#include "feeds/LocalData.h"
#include "platform/ObservedSettings.h"
#include "recovery/BackupInspection.h"
#include "recovery/FolderReference.h"
#include "recovery/Recovery.h"
#include "recovery/RecoveryStore.h"
#include "support/Await.h"
#include "support/FileCallRecorder.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace RecoveryFixture;

namespace {

// Creates missing parent folders, which is how rotation() gets its archive folder. The bytes are
// on file once the helper returns, because the QFile closes itself there.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// System entries are asked for because Qt lists a symbolic link with a missing target only among
// them. rotation() leaves such a link behind and expects to see it.
QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Makes a complete, restorable backup with a chosen creation time. Test files are written within
// moments of each other, so this field, not the file time, is what sets their age.
QByteArray backupCreated(const QString& created)
{
    QJsonObject extra{{QStringLiteral("created"), created}};
    return envelope(restorable(), extra);
}

// A data folder with the two meter files, its real snapshots and a
// destination folder beside it.
struct Setup
{
    // The order of the members matters: the paths come from the temporary folder, the local data
    // from the data path, and the store uses all of them. The store also holds callbacks that
    // capture this, so a Setup must stay where it was built.
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("Enlumo"));
    QString target = dir.filePath(QStringLiteral("Ziel"));
    LocalData local{data};
    int snapshots = 0;
    // Takes a real snapshot and exports it as the bytes of one backup. The counter goes up before
    // the first wait, so it counts attempts, including those whose backup fails later.
    RecoveryStore store{[this]() -> QCoro::Task<QByteArray> {
                            ++snapshots;
                            const QString folder = co_await local.backup();
                            co_return co_await local.backupExport(folder);
                        },
                        data};
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

    Setup()
    {
        writeFile(data + QStringLiteral("/meter-readings.json"), meterFile());
        writeFile(data + QStringLiteral("/billing-periods.json"), meterFile());
        QDir().mkpath(target);
        // Reads the member at each call, so a test moves time for the store by assigning to now.
        store.setClock([this] { return now; });
    }
    // Counts backups directly in the destination. The archive folder does not match the prefix, so
    // retired files are left out.
    QStringList backups() const
    {
        QStringList result;
        for (const QString& name : names(target))
            if (name.startsWith(QLatin1String("Enlumo-")))
                result << name;
        return result;
    }
};

} // namespace

class RecoveryStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without it, a destination or
    // last success from one test would decide whether a backup is due in the next.
    void init()
    {
        TestSupport::useFreshHome();
        for (const QString& key :
             {RecoveryStore::destinationKey, RecoveryStore::destinationNameKey, RecoveryStore::automaticKey,
              RecoveryStore::intervalKey, RecoveryStore::rotateKey, RecoveryStore::lastSuccessKey})
            ObservedSettings::shared().remove(key);
    }

    void interval_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("seconds");
        // A missing setting means a day: 24 hours of 3600 seconds.
        QTest::newRow("missing") << QVariant() << qint64(86400);
        QTest::newRow("hour") << QVariant(1) << qint64(3600);
        QTest::newRow("day") << QVariant(24) << qint64(86400);
        QTest::newRow("week") << QVariant(168) << qint64(604800);
        // Zero and negative values are raised to one hour, so a bad setting cannot make a backup
        // due all the time.
        QTest::newRow("zero") << QVariant(0) << qint64(3600);
        QTest::newRow("negative") << QVariant(-5) << qint64(3600);
        // The stored value counts hours, and multiplying the largest one by 3600 would overflow.
        // The result is capped at the greatest whole number of hours that fits:
        // 9223372036854775807 / 3600 * 3600 in integers is 9223372036854774000.
        QTest::newRow("huge") << QVariant(std::numeric_limits<qint64>::max())
                              << qint64(std::numeric_limits<qint64>::max() / 3600 * 3600);
    }
    void interval()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, seconds);
        QCOMPARE(RecoveryStore::intervalSeconds(stored), seconds);
    }

    // The time 00:26:22 appears as 00-26-22, as a colon is not allowed in file names everywhere.
    // The last six hex digits are not predictable here, so only their form is matched.
    void fileNameForm()
    {
        const QString name =
            RecoveryStore::fileName(QDateTime(QDate(2026, 12, 15), QTime(0, 26, 22), Qt::UTC));
        static const QRegularExpression form(
            QStringLiteral("^Enlumo-2026-12-15T00-26-22Z-[0-9A-F]{6}\\.json$"));
        QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
    }

    // Even a forced backup does nothing without a destination: no snapshot, no error message.
    void withoutDestinationNothingHappens()
    {
        Setup setup;
        TestSupport::wait(setup.store.backup(true));
        QCOMPARE(setup.store.message(), QString());
        QCOMPARE(setup.snapshots, 0);
        QCOMPARE(setup.store.folderName(), QStringLiteral("Kein externes Ziel gewählt"));
    }

    void backupDueAndVerified()
    {
        Setup setup;
        setup.store.destination(setup.target);
        QCOMPARE(setup.store.message(), QStringLiteral("Sicherungsziel gespeichert: Ziel"));
        QCOMPARE(setup.store.folderName(), QStringLiteral("Ziel"));

        // Never backed up: due at once.
        TestSupport::wait(setup.store.backup(false));
        // Start and end of the message are checked separately because the file name between them
        // has unpredictable digits.
        QVERIFY2(setup.store.message().startsWith(QStringLiteral("Extern gesichert: Enlumo-")),
                 qPrintable(setup.store.message()));
        QVERIFY(setup.store.message().endsWith(QStringLiteral(
            " · SHA-256 und Wiederherstellbarkeit geprüft · 0 ältere Sicherungen ins Archiv verschoben")));
        QCOMPARE(setup.backups().size(), 1);
        // The time recorded is that of the store's clock, so the steps below can count from it
        // exactly.
        QCOMPARE(RecoveryStore::lastSuccess(), std::optional(setup.now));

        // One second short of the interval: not due; exactly the interval: due.
        setup.now = setup.now.addSecs(86399);
        TestSupport::wait(setup.store.backup(false));
        QCOMPARE(setup.snapshots, 1);
        setup.now = setup.now.addSecs(1);
        TestSupport::wait(setup.store.backup(false));
        QCOMPARE(setup.snapshots, 2);
        QCOMPARE(setup.backups().size(), 2);
    }

    // The destination is checked before the snapshot is taken, so an unreachable one costs no
    // work. The counter staying at 0 proves that order.
    void goneOrReplacedDestinationMakesNoSnapshot()
    {
        Setup setup;
        setup.store.destination(setup.target);
        // Moves the folder away, so nothing exists at the stored path.
        QVERIFY(QDir().rename(setup.target, setup.target + QStringLiteral("-weg")));
        TestSupport::wait(setup.store.backup(true));
        QVERIFY2(
            setup.store.message().startsWith(QStringLiteral("Sicherung fehlgeschlagen: Sicherungsziel „")),
            qPrintable(setup.store.message()));
        QCOMPARE(setup.snapshots, 0);

        // Another folder at the same path is not the chosen one.
        QDir().mkpath(setup.target);
        TestSupport::wait(setup.store.backup(true));
        // The path exists again, but the stored reference identifies the folder itself, not just
        // its path. Writing here could put backups on the wrong medium, so the user has to choose
        // again.
        QCOMPARE(setup.store.message(),
                 QStringLiteral("Sicherung fehlgeschlagen: Sicherungsziel erneut auswählen; "
                                "Zugriffsfreigabe veraltet."));
        QCOMPARE(setup.snapshots, 0);
        QVERIFY(setup.backups().isEmpty());
        // Failed attempts leave no success time behind.
        QCOMPARE(RecoveryStore::lastSuccess(), std::nullopt);

        // A newly chosen folder works again.
        setup.store.destination(setup.target);
        // An unforced backup runs at once here, although two forced ones have just failed at the
        // same clock time.
        TestSupport::wait(setup.store.backup(false));
        QVERIFY(setup.store.message().startsWith(QStringLiteral("Extern gesichert: ")));
    }

    // After a failure there is no success time, so by that alone the next check would be due at
    // once. The store also has to remember the attempt, or it would write another useless file at
    // each check.
    void failedAutomaticBackupWaitsAnInterval()
    {
        Setup setup;
        setup.store.destination(setup.target);
        // No meter files: the read-back is not restorable.
        QFile::remove(setup.data + QStringLiteral("/billing-periods.json"));
        // The snapshot and the file are written, and only reading the file back finds that it
        // cannot be restored. That is why one backup lies in the destination although the message
        // reports a failure.
        TestSupport::wait(setup.store.backup(false));
        QCOMPARE(setup.store.message(),
                 QStringLiteral("Sicherung fehlgeschlagen: Zählerstände oder Ablesezeiträume "
                                "fehlen. Keine vollständige Wiederherstellung möglich."));
        QCOMPARE(setup.backups().size(), 1); // the file stays
        QCOMPARE(setup.snapshots, 1);
        // Five minutes later is well within the interval, so the counter must not move.
        setup.now = setup.now.addSecs(300);
        TestSupport::wait(setup.store.backup(false));
        QCOMPARE(setup.snapshots, 1);
        // A forced one is never held back.
        TestSupport::wait(setup.store.backup(true));
        QCOMPARE(setup.snapshots, 2);
        // Now 86400 seconds after the forced attempt and 86700 after the automatic one, so the
        // next is due whichever of them counts.
        setup.now = setup.now.addSecs(86400);
        TestSupport::wait(setup.store.backup(false));
        QCOMPARE(setup.snapshots, 3);
    }

    // Puts candidates and files that must be left alone into one folder and runs the rotation on
    // it directly, with a fixed time. Within a day the newer backup stays and the older one moves
    // to the archive.
    void rotation()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        // Same day: the older one retires.
        writeFile(folder + QStringLiteral("/Enlumo-a.json"),
                  backupCreated(QStringLiteral("2026-03-10T08:00:00Z")));
        writeFile(folder + QStringLiteral("/Enlumo-b.json"),
                  backupCreated(QStringLiteral("2026-03-10T11:00:00Z")));
        // Another same-day pair whose older name is already archived.
        writeFile(folder + QStringLiteral("/Enlumo-c.json"),
                  backupCreated(QStringLiteral("2026-03-09T08:00:00Z")));
        writeFile(folder + QStringLiteral("/Enlumo-d.json"),
                  backupCreated(QStringLiteral("2026-03-09T11:00:00Z")));
        // The text takes 6 bytes in UTF-8, since the umlaut needs two. The size check further down
        // uses that to show that the archived file was not overwritten.
        writeFile(folder + QStringLiteral("/Archiv/Enlumo-c.json"), "älter");
        // In the future: never retired, takes no slot.
        writeFile(folder + QStringLiteral("/Enlumo-e.json"),
                  backupCreated(QStringLiteral("2026-04-01T08:00:00Z")));
        writeFile(folder + QStringLiteral("/Enlumo-f.json"),
                  backupCreated(QStringLiteral("2026-04-01T09:00:00Z")));
        // Not candidates: kept wherever their dates would put them.
        const QByteArray old = backupCreated(QStringLiteral("2026-03-10T01:00:00Z"));
        // These carry the earliest time on the day of a and b, so they would be the first to
        // retire if they counted. What excludes them is the wrong prefix here and the capital
        // suffix in the next line.
        writeFile(folder + QStringLiteral("/Other-x.json"), old);
        writeFile(folder + QStringLiteral("/Enlumo-x.JSON"), old);
        writeFile(folder + QStringLiteral("/Enlumo-broken.json"), "{");
        // The fraction of a second makes the creation time unusable for the rotation, so the file
        // stays.
        writeFile(folder + QStringLiteral("/Enlumo-fraction.json"),
                  backupCreated(QStringLiteral("2026-03-10T01:00:00.5Z")));
        // A folder and, below, a link with fitting names: only regular files are moved. The link's
        // target is itself moved, so the link dangles afterwards.
        QDir().mkpath(folder + QStringLiteral("/Enlumo-dir.json"));
        QVERIFY(QFile::link(folder + QStringLiteral("/Enlumo-a.json"),
                            folder + QStringLiteral("/Enlumo-link.json")));

        // Only a moves. c is older than d but its name is taken in the archive, so it stays in
        // place; e and f lie after the given time.
        QCOMPARE(RecoveryStore::rotate(folder, QStringLiteral("Enlumo-b.json"), now), 1);
        QCOMPARE(names(folder + QStringLiteral("/Archiv")),
                 (QStringList{QStringLiteral("Enlumo-a.json"), QStringLiteral("Enlumo-c.json")}));
        QCOMPARE(names(folder),
                 (QStringList{QStringLiteral("Archiv"), QStringLiteral("Enlumo-b.json"),
                              QStringLiteral("Enlumo-broken.json"), QStringLiteral("Enlumo-c.json"),
                              QStringLiteral("Enlumo-d.json"), QStringLiteral("Enlumo-dir.json"),
                              QStringLiteral("Enlumo-e.json"), QStringLiteral("Enlumo-f.json"),
                              QStringLiteral("Enlumo-fraction.json"), QStringLiteral("Enlumo-link.json"),
                              QStringLiteral("Enlumo-x.JSON"), QStringLiteral("Other-x.json")}));
        QCOMPARE(QFile(folder + QStringLiteral("/Archiv/Enlumo-c.json")).size(), qint64(6));

        // The file just written never moves, even when it is the older one.
        writeFile(folder + QStringLiteral("/Enlumo-g.json"),
                  backupCreated(QStringLiteral("2026-03-08T08:00:00Z")));
        writeFile(folder + QStringLiteral("/Enlumo-h.json"),
                  backupCreated(QStringLiteral("2026-03-08T09:00:00Z")));
        // g is older than h from the same day, yet it is named as the file just written and stays.
        // c is still blocked by its namesake and b is alone on its day, so nothing moves.
        QCOMPARE(RecoveryStore::rotate(folder, QStringLiteral("Enlumo-g.json"), now), 0);
    }

    // Each move into the archive is on disk, the archive folder's list and
    // the destination's, before the backup reports it: a power cut cannot
    // bring a retired file back.
    void rotationReachesTheDiskInOrder_data()
    {
        QTest::addColumn<bool>("archiveExists");
        QTest::addColumn<QStringList>("calls");
        // The newer of the two retiring files goes first. After each rename the archive folder is
        // synced before the destination, so the new entry is on disk before the loss of the old
        // one is.
        const QStringList moves{"rename Enlumo-a2.json Archiv/Enlumo-a2.json", "fsync Archiv", "fsync .",
                                "rename Enlumo-a1.json Archiv/Enlumo-a1.json", "fsync Archiv", "fsync ."};
        // Creating the archive folder adds one sync of the destination before the first move, so
        // the folder's own entry is on disk before files go into it.
        QTest::newRow("new archive") << false << QStringList{"fsync ."} + moves;
        QTest::newRow("archive exists") << true << moves;
    }
    void rotationReachesTheDiskInOrder()
    {
        QFETCH(bool, archiveExists);
        QFETCH(QStringList, calls);
        QTemporaryDir dir;
        const QString folder = dir.path();
        if (archiveExists)
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/Archiv")));
        // Three backups of one day, with b both the newest and the one just written. The other two
        // retire, hence the result of 2.
        for (const auto& [name, created] :
             {std::pair{"a1", "2026-03-10T08:00:00Z"}, std::pair{"a2", "2026-03-10T09:00:00Z"},
              std::pair{"b", "2026-03-10T11:00:00Z"}})
            writeFile(folder + QStringLiteral("/Enlumo-%1.json").arg(QLatin1String(name)),
                      backupCreated(QLatin1String(created)));
        // Created after the files are written, so the list holds only what the rotation does.
        const TestSupport::FileCallRecorder recorder(folder);
        QCOMPARE(RecoveryStore::rotate(folder, QStringLiteral("Enlumo-b.json"),
                                       QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)),
                 2);
        // Joined into one string so that a failure prints the whole sequence and not just the
        // first differing entry.
        QCOMPARE(recorder.calls().join(QStringLiteral(" | ")), calls.join(QStringLiteral(" | ")));
    }

    void rotationThroughTheBackup()
    {
        Setup setup;
        // The envelope carries the real time of its making; an older backup
        // of the same moment's day is there already.
        // The store's clock runs a minute ahead: the backup is made in
        // between, and a clock behind it would take the new file as one from
        // the future, which never takes a slot.
        const QDateTime current = QDateTime::currentDateTimeUtc();
        setup.now = current.addSecs(60);
        const QDateTime earlier = current.addSecs(-1);
        // The time is written in whole seconds because a backup with a fraction would not be a
        // candidate, as rotation() shows.
        writeFile(setup.target + QStringLiteral("/Enlumo-alt.json"),
                  backupCreated(earlier.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z')));
        setup.store.destination(setup.target);
        ObservedSettings::shared().setValue(RecoveryStore::rotateKey, true);
        TestSupport::wait(setup.store.backup(true));
        // The older file retires only if it falls on the same day as the store's clock. A run at
        // 23:59:30 puts that clock at 00:00:30 of the next day, so the outcome cannot be checked
        // then.
        if (Dates::day(earlier) != Dates::day(setup.now))
            QSKIP("started across midnight");
        QVERIFY2(
            setup.store.message().endsWith(QStringLiteral(" · 1 ältere Sicherungen ins Archiv verschoben")),
            qPrintable(setup.store.message()));
        QCOMPARE(setup.backups().size(), 1);
        QCOMPARE(names(setup.target + QStringLiteral("/Archiv")),
                 QStringList{QStringLiteral("Enlumo-alt.json")});
    }

    // Goes through a whole restore request: inspect a file, confirm it, queue it. It then shows
    // that a bad file withdraws what was prepared.
    void inspectAndQueue()
    {
        Setup setup;
        const QString file = setup.dir.filePath(QStringLiteral("wahl.json"));
        // The hidden file does not stop the restore but causes the one warning expected below.
        writeFile(file, envelope(restorable({{QStringLiteral(".x"), "y"}})));
        TestSupport::wait(setup.store.inspect(file));
        QCOMPARE(setup.store.message(),
                 QStringLiteral("Sicherung lesbar und zur Wiederherstellung vorbereitet."));
        QVERIFY(setup.store.inspection());
        QCOMPARE(setup.store.inspection()->warnings.size(), 1);

        // The word has to match exactly: small letters, a leading space and a trailing space are
        // all refused, although the box is ticked. queue() then writes no pending file.
        for (const QString& typed : {QStringLiteral("wiederherstellen"), QStringLiteral(" WIEDERHERSTELLEN"),
                                     QStringLiteral("WIEDERHERSTELLEN ")}) {
            setup.store.setConfirmed(true);
            setup.store.setConfirmation(typed);
            TestSupport::wait(setup.store.queue());
            QVERIFY(!QFile::exists(Recovery::pending(setup.data)));
        }
        setup.store.setConfirmation(QStringLiteral("WIEDERHERSTELLEN"));
        // The right word alone is not enough either; word and tick are both needed.
        setup.store.setConfirmed(false);
        QVERIFY(!setup.store.confirmationComplete());
        setup.store.setConfirmed(true);
        TestSupport::wait(setup.store.queue());
        QCOMPARE(setup.store.message(),
                 QStringLiteral("Wiederherstellung vorgemerkt. Enlumo beenden und neu öffnen. "
                                "Bis dahin wird weiter mit den aktuellen Daten gearbeitet."));
        QVERIFY(QFile::exists(Recovery::pending(setup.data)));
        // Queuing uses up the prepared backup and the confirmation, so a further restore needs a
        // new inspection.
        QVERIFY(!setup.store.prepared());
        QVERIFY(!setup.store.confirmationComplete());

        // A bad file prepares nothing; the chosen file is never changed.
        const QByteArray bad = envelope({{QStringLiteral("meter-readings.json"), meterFile()}});
        writeFile(file, bad);
        TestSupport::wait(setup.store.inspect(file));
        QCOMPARE(setup.store.message(),
                 QStringLiteral("Zählerstände oder Ablesezeiträume fehlen. Keine vollständige "
                                "Wiederherstellung möglich."));
        QVERIFY(!setup.store.inspection());
        QVERIFY(!setup.store.prepared());
        QFile chosen(file);
        QVERIFY(chosen.open(QIODevice::ReadOnly));
        QCOMPARE(chosen.readAll(), bad);
    }

    // The limit is 512 * 1024 * 1024 = 536870912 bytes. One byte more is refused by size; exactly
    // that many pass this check and fail later for another reason, since the file is not a backup.
    void inspectChecksTheSizeFirst()
    {
        Setup setup;
        const QString file = setup.dir.filePath(QStringLiteral("gross.json"));
        QFile big(file);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(536870913));
        big.close();
        TestSupport::wait(setup.store.inspect(file));
        QCOMPARE(setup.store.message(), QStringLiteral("JSON-Datei über 512 MiB"));
        // The QFile is closed by now, so this resizes the file by its name.
        QVERIFY(big.resize(536870912));
        TestSupport::wait(setup.store.inspect(file));
        QVERIFY(setup.store.message() != QStringLiteral("JSON-Datei über 512 MiB"));
    }

    // A reference has to survive being stored: decoding its encoded form gives an equal one, and
    // it resolves to the same path. Bytes that are no reference give nothing instead of throwing.
    void folderReferenceForm()
    {
        QTemporaryDir dir;
        const auto reference = FolderReference::of(dir.path());
        QVERIFY(reference);
        QCOMPARE(FolderReference::decode(reference->encoded()), reference);
        QCOMPARE(reference->resolve(), dir.path());
        QCOMPARE(FolderReference::decode("kaputt"), std::nullopt);
    }
};

ENLUMO_TEST(RecoveryStoreTest)
#include "tst_RecoveryStore.moc"
