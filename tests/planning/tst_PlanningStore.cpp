/*
 * Runs the planning store against real files in a fresh home folder: first start, migration,
 * loading, saving and start at login. Tests prepare the files with the helpers below, load a store
 * and compare its state and message with the bytes left on disk. Loading goes from the
 * configuration to the reports and then to the solar estimate, and a failure on the way leaves the
 * store ready but not writable. That flag is what later saves depend on, so a file that could not
 * be read is not overwritten.
 */
#include "PlanningFixtures.h"
#include "core/Household.h"
#include "core/PersistenceActivity.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "platform/Autostart.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using PlanningFixtures::fileBytes;

namespace {

// Shared start of the load failures, whichever file caused them; the reason follows it.
const QString loadPrefix = QStringLiteral("Planungsdaten nicht lesbar; Original bleibt erhalten: ");

QString folder()
{
    return Paths::dataDirectory();
}
QString configFile()
{
    return folder() + QStringLiteral("/planning.json");
}
QString backupFile()
{
    return folder() + QStringLiteral("/planning.backup.json");
}
QString reportsFile()
{
    return folder() + QStringLiteral("/monthly-reports.json");
}
QString forecastFile()
{
    return folder() + QStringLiteral("/solar-forecast.json");
}

// The fixture with the migration already done, as a file.
PlanningConfig writeMigratedFile()
{
    // The returned configuration equals what the file holds, so tests can compare a loaded store
    // with it directly.
    PlanningConfig config = PlanningConfig::read(fileBytes());
    config.applyConfirmedPlantRatings();
    AtomicFile::write(configFile(), config.encoded());
    return config;
}

MonthlySummary report(const QString& month)
{
    // The 125 ms are there to show that fractions of a second survive the way through the file.
    return {month,
            QDateTime(QDate(2024, 6, 1), QTime(3, 0, 0, 125), Qt::UTC),
            {QStringLiteral("Zeile 1"), QStringLiteral("Zeile 2")}};
}

SolarForecast estimate()
{
    return {QDateTime(QDate(2024, 6, 1), QTime(5, 30), Qt::UTC),
            QStringLiteral("key-1"),
            {{QStringLiteral("2024-06-01"), 41.5}},
            {{QStringLiteral("2024-06-01 12:00:00"), 6123.0}},
            QStringLiteral("Europe/Brussels")};
}

QDateTime modified(const QString& path)
{
    // A new QFileInfo for each call, because an existing one may answer from its cache and hide a
    // rewrite.
    return QFileInfo(path).lastModified();
}

} // namespace

class PlanningStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so no planning file or login entry is
    // carried over.
    void init() { TestSupport::useFreshHome(); }

    void firstStartWritesTheMigratedDefaults()
    {
        PlanningStore store;
        // Connected before load() so that the single change to ready is counted.
        QSignalSpy ready(&store, &PlanningStore::readyChanged);
        TestSupport::wait(store.load());
        QVERIFY(store.ready() && store.writable());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(store.message(), QString());
        QVERIFY(store.reports().isEmpty());
        QCOMPARE(store.forecast(), std::nullopt);
        // The mark that the migration has run; a file that carries it is not migrated again.
        QCOMPARE(store.config().confirmedPlantRatings, qint64(1));
        QCOMPARE(store.config().arrays[0].kWp, Household::house.kWp);
        QCOMPARE(store.config().arrays[1].inverterLimitKW, Household::studio.inverterLimitKW);

        const QByteArray written = AtomicFile::read(configFile());
        // The file is compact JSON on one line.
        QVERIFY(!written.contains('\n'));
        QCOMPARE(PlanningConfig::read(written), store.config());
        // There were no earlier bytes to keep, so the migrated defaults are written without a
        // backup.
        QVERIFY(!QFile::exists(backupFile()));
        QVERIFY(!QFile::exists(reportsFile()));
        QCOMPARE(store.reminderDue(), std::nullopt);

        // The next start migrates nothing and writes nothing.
        const QDateTime before = modified(configFile());
        // Separates the time stamps, so that a rewrite by the second store would show as a
        // different modification time.
        QTest::qWait(20);
        PlanningStore next;
        TestSupport::wait(next.load());
        QCOMPARE(next.config(), store.config());
        QCOMPARE(modified(configFile()), before);
        QVERIFY(!QFile::exists(backupFile()));
    }

    void migrationKeepsThePreviousBytesOnce()
    {
        AtomicFile::write(configFile(), fileBytes());
        PlanningStore store;
        TestSupport::wait(store.load());
        QVERIFY(store.writable());
        // The backup is the old file byte for byte, not the old configuration encoded anew.
        QCOMPARE(AtomicFile::read(backupFile()), fileBytes());
        const PlanningConfig migrated = PlanningConfig::read(AtomicFile::read(configFile()));
        QCOMPARE(migrated, store.config());
        QCOMPARE(migrated.confirmedPlantRatings, qint64(1));
        QCOMPARE(migrated.arrays[0].id, QStringLiteral("Atelier"));
        // In the defaults the first array has the house rating, here it has the studio one: the
        // rating belongs to the array and not to its position in the list.
        QCOMPARE(migrated.arrays[0].kWp, Household::studio.kWp);
        // Payments come through the migration unchanged, compared here with the plain decoded
        // fixture.
        QCOMPARE(migrated.payments, PlanningConfig::decode(fileBytes()).payments);

        const QDateTime config = modified(configFile()), backup = modified(backupFile());
        QTest::qWait(20);
        PlanningStore next;
        TestSupport::wait(next.load());
        // Both times matter: a second migration would replace the backup with bytes that are
        // already migrated, and the original would be lost.
        QCOMPARE(modified(configFile()), config);
        QCOMPARE(modified(backupFile()), backup);
    }

    void unreadablePlanningFilesAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QByteArray invalid = fileBytes();
        // Still well-formed JSON with all its fields; it is the version number that gets it
        // refused.
        invalid.replace("\"version\":1", "\"version\":2");
        QByteArray missingKey = fileBytes();
        // Renames the key instead of cutting it out, which keeps the JSON well-formed and makes
        // the field check fail, not the parser.
        missingKey.replace(",\"surplusRules\":[", ",\"surplus\":[");
        QTest::newRow("invalid") << invalid << PlanningConfig::invalidMessage();
        QTest::newRow("missing key") << missingKey
                                     << QStringLiteral(
                                            "Das Feld „surplusRules“ fehlt oder hat einen ungültigen Typ.");
        // An empty reason means that just the prefix is compared, since the rest is the parser's
        // own text.
        QTest::newRow("not JSON") << QByteArray("{\"version\":") << QString();
    }
    void unreadablePlanningFilesAreLeftAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        AtomicFile::write(configFile(), bytes);
        PlanningStore store;
        TestSupport::wait(store.load());
        // Ready says that loading has ended, not that it went well; writable tells the two apart.
        QVERIFY(store.ready());
        QVERIFY(!store.writable());
        QVERIFY2(store.message().startsWith(loadPrefix), qPrintable(store.message()));
        if (!reason.isEmpty())
            QCOMPARE(store.message(), loadPrefix + reason);
        // Nothing of the refused file gets in: the store stays with the plain defaults.
        QCOMPARE(store.config(), PlanningConfig());
        const QString failure = store.message();

        // Refused saves write nothing and say why again.
        store.setLogin(false);
        // The load failure is now gone from message(), so finding it again after save() proves
        // that the refusal set it anew.
        QCOMPARE(store.message(), QStringLiteral("Anmeldeeinstellung geändert."));
        PlanningConfig edited = store.config();
        // A real change, so that the save is refused because of the failed load and not because
        // there is nothing to write.
        edited.latitude = 50;
        store.setConfig(edited);
        QVERIFY(!TestSupport::wait(store.save()));
        QCOMPARE(store.message(), failure);
        QCOMPARE(AtomicFile::read(configFile()), bytes);
        QVERIFY(!QFile::exists(backupFile()));
    }

    void aBrokenReportFileStopsTheLoadAfterTheConfiguration_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        // True in the estimate rows: the reports are read first and stay in the store when the
        // estimate then fails.
        QTest::addColumn<bool>("reportsRead");
        // File names only: the data folder is made after this table.
        const QString reports = QStringLiteral("monthly-reports.json");
        const QString forecast = QStringLiteral("solar-forecast.json");
        QTest::newRow("reports not JSON") << reports << QByteArray("[{") << false;
        // The date must be a number of seconds; the same instant as ISO text is refused.
        QTest::newRow("report dates as text")
            << reports
            << QByteArray(R"([{"month":"2024-05","created":"2024-06-01T03:00:00Z","lines":["a"]}])") << false;
        QTest::newRow("report without lines")
            << reports << QByteArray(R"([{"month":"2024-05","created":1}])") << false;
        QTest::newRow("estimate without timezone")
            << forecast << QByteArray(R"({"fetched":1,"configKey":"k","days":{},"watts":{}})") << true;
        // The 4 is quoted, so the day's value has the wrong type although it looks like a number.
        QTest::newRow("estimate with a text value")
            << forecast
            << QByteArray(
                   R"({"fetched":1,"configKey":"k","days":{"2024-06-01":"4"},"watts":{},"timezone":""})")
            << true;
    }
    void aBrokenReportFileStopsTheLoadAfterTheConfiguration()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reportsRead);
        const PlanningConfig config = writeMigratedFile();
        const QList<MonthlySummary> reports{report(QStringLiteral("2024-05"))};
        // A good report file comes first. The next write either replaces it or puts a broken
        // estimate beside it, depending on the row.
        AtomicFile::write(reportsFile(), MonthlySummary::encodeList(reports));
        AtomicFile::write(folder() + QLatin1Char('/') + file, bytes);

        PlanningStore store;
        TestSupport::wait(store.load());
        // The configuration was read before the failure and is kept, yet the store refuses to
        // write it.
        QCOMPARE(store.config(), config);
        QCOMPARE(store.reports(), reportsRead ? reports : QList<MonthlySummary>());
        QCOMPARE(store.forecast(), std::nullopt);
        QVERIFY(!store.writable() && store.ready());
        QVERIFY(store.message().startsWith(loadPrefix));
        QCOMPARE(AtomicFile::read(folder() + QLatin1Char('/') + file), bytes);
    }

    void reportsAndEstimateAreReadAsStored()
    {
        writeMigratedFile();
        // Newest first as stored; the store does not sort.
        const QList<MonthlySummary> reports{report(QStringLiteral("2024-04")),
                                            report(QStringLiteral("2024-05"))};
        {
            // Writes through the same class that does the store's disk work, in a scope of its own
            // so that it is gone before the store loads.
            PlanningDisk disk(folder());
            TestSupport::wait(disk.saveReports(reports));
        }
        const QByteArray stored = AtomicFile::read(reportsFile());
        // A compact array at the top level, without an object around it.
        QVERIFY(stored.startsWith('[') && !stored.contains('\n'));
        // 2024-06-01T03:00:00.125Z in seconds since 2001.
        QVERIFY2(stored.contains("\"created\":738903600.125"), stored.constData());
        // Stored before load(), which reads the estimate after the reports.
        AtomicFile::write(forecastFile(), estimate().encoded());

        PlanningStore store;
        TestSupport::wait(store.load());
        QVERIFY(store.writable());
        QCOMPARE(store.reports(), reports);
        QCOMPARE(store.forecast(), estimate());
    }

    void loadsOnlyOnce()
    {
        const PlanningConfig config = writeMigratedFile();
        PlanningStore store;
        TestSupport::wait(store.load());
        PlanningConfig changed = config;
        changed.latitude = 10;
        // Valid but different, while the report file is broken: a second read would show up either
        // as a new latitude or as a store that is no longer writable.
        AtomicFile::write(configFile(), changed.encoded());
        AtomicFile::write(reportsFile(), "broken");
        // Created after the first load, so it counts just what the second one does.
        QSignalSpy configs(&store, &PlanningStore::configChanged);
        TestSupport::wait(store.load());
        QCOMPARE(store.config(), config);
        QVERIFY(store.writable());
        QCOMPARE(configs.size(), 0);
    }

    // Before the load the store does not know what is on disk, and a save could replace a file
    // nobody has read. It returns false without a message.
    void saveIsIgnoredBeforeTheLoad()
    {
        PlanningStore store;
        PlanningConfig edited;
        edited.latitude = 50.88;
        store.setConfig(edited);
        QVERIFY(!TestSupport::wait(store.save()));
        QCOMPARE(store.message(), QString());
        QVERIFY(!QFile::exists(configFile()));
    }

    void saveWritesAValidConfiguration()
    {
        writeMigratedFile();
        PlanningStore store;
        TestSupport::wait(store.load());
        PlanningConfig edited = store.config();
        edited.payments.append(AdvancePayment());
        edited.monthlyReports = true;
        QSignalSpy configs(&store, &PlanningStore::configChanged);
        store.setConfig(edited);
        // Setting an equal configuration emits nothing, so the two calls give one signal.
        store.setConfig(edited);
        QCOMPARE(configs.size(), 1);

        // The task has started and taken its configuration by the time save() returns; it is
        // awaited further down.
        QCoro::Task<bool> saving = store.save();
        // The disk has its own copy: later edits do not reach this write.
        PlanningConfig later = edited;
        later.latitude = 1;
        store.setConfig(later);
        // Checked before the event loop runs again, while the write is still counted as open.
        QCOMPARE(PersistenceActivity::count(), 1);
        // A task can be moved but not copied, hence the move into wait().
        QVERIFY(TestSupport::wait(std::move(saving)));
        QCOMPARE(PersistenceActivity::count(), 0);
        QCOMPARE(store.message(), QStringLiteral("Planung gespeichert."));
        // Latitude 1 was set after the save began and is not in the file.
        QCOMPARE(PlanningConfig::read(AtomicFile::read(configFile())), edited);
        // Backups belong to the migration; an ordinary save makes none.
        QVERIFY(!QFile::exists(backupFile()));
    }

    void anInvalidConfigurationIsNotWritten()
    {
        writeMigratedFile();
        const QByteArray before = AtomicFile::read(configFile());
        PlanningStore store;
        TestSupport::wait(store.load());
        PlanningConfig edited = store.config();
        // Hours end at 23, so 24 is the first invalid one.
        edited.reminderHour = 24;
        // Switched on so that scheduling would leave a trace: with no notification server here it
        // would set the reminder message.
        edited.reminderEnabled = true;
        store.setConfig(edited);
        QSignalSpy reminder(&store, &PlanningStore::reminderMessageChanged);
        QVERIFY(!TestSupport::wait(store.save()));
        QCOMPARE(store.message(), PlanningConfig::invalidMessage());
        QCOMPARE(AtomicFile::read(configFile()), before);
        // The check comes before both the write and the scheduling, so a refused save leaves the
        // reminder alone.
        QCOMPARE(reminder.size(), 0);
        QCOMPARE(store.reminderDue(), std::nullopt);
    }

    void aFailedWriteLeavesTheFile()
    {
        writeMigratedFile();
        const QByteArray before = AtomicFile::read(configFile());
        PlanningStore store;
        TestSupport::wait(store.load());
        PlanningConfig edited = store.config();
        edited.latitude = 12;
        store.setConfig(edited);
        {
            // Limited to this block: the folder must take writes again for the save at the end.
            const TestSupport::ReadOnlyFolder readOnly(folder());
            // If the folder could not be made read-only the save would succeed, so the test stops
            // here with that reason.
            QVERIFY2(readOnly.active(), qPrintable(readOnly.failure()));
            QVERIFY(!TestSupport::wait(store.save()));
        }
        // Just the beginning is compared, as the reason after the colon comes from the system.
        QVERIFY2(store.message().startsWith(
                     QStringLiteral("Die Datei „planning.json“ konnte nicht gespeichert werden: ")),
                 qPrintable(store.message()));
        QCOMPARE(AtomicFile::read(configFile()), before);
        // The count goes back to zero after a failed write too; otherwise the write would seem to
        // go on for good.
        QCOMPARE(PersistenceActivity::count(), 0);
        // Once the folder takes writes again, so does the store.
        QVERIFY(TestSupport::wait(store.save()));
    }

    // A migration that cannot be stored counts as a failed load, although the file itself was
    // readable. The old bytes stay in place without a backup, so a later start finds the same file
    // to migrate.
    void aFailedMigrationWriteFailsTheLoad()
    {
        AtomicFile::write(configFile(), fileBytes());
        PlanningStore store;
        {
            const TestSupport::ReadOnlyFolder readOnly(folder());
            QVERIFY2(readOnly.active(), qPrintable(readOnly.failure()));
            TestSupport::wait(store.load());
        }
        QVERIFY(!store.writable() && store.ready());
        QVERIFY(store.message().startsWith(loadPrefix));
        QCOMPARE(AtomicFile::read(configFile()), fileBytes());
        QVERIFY(!QFile::exists(backupFile()));
    }

    void startAtLogin()
    {
        PlanningStore store;
        // Works without load(), since the login entry is separate from the planning data.
        store.setLogin(true);
        QCOMPARE(store.message(), QStringLiteral("Anmeldeeinstellung geändert."));
        QVERIFY(store.loginEnabled());
        // The line breaks on both sides make this match the whole Exec line and not a part of a
        // longer one.
        QVERIFY(QString::fromUtf8(AtomicFile::read(Autostart::entryPath()))
                    .contains(QStringLiteral("\nExec=") +
                              Autostart::execValue(QCoreApplication::applicationFilePath()) +
                              QLatin1Char('\n')));
        store.setLogin(false);
        QVERIFY(!QFile::exists(Autostart::entryPath()));
        QVERIFY(!store.loginEnabled());

        QDir(Autostart::folder()).removeRecursively();
        // A plain file now stands where the folder was, so the entry cannot be created and
        // switching on must fail.
        AtomicFile::write(Autostart::folder(), "blocked");
        store.setLogin(true);
        QVERIFY2(store.message().contains(QStringLiteral("enlumo.desktop")), qPrintable(store.message()));
        // After the failure the store does not claim to start at login.
        QVERIFY(!store.loginEnabled());
    }
};

ENLUMO_TEST(PlanningStoreTest)
#include "tst_PlanningStore.moc"
