/*
 * Checks how ReportStore keeps the list of saved reports in step with its JSON file. A store reads
 * the file when it is built, and a save runs as a task that the tests wait for before they look at
 * the list and the bytes on disk. The tests cover the order of the list, the backup of the
 * previous bytes, a file that can't be read, a second save during a running one, and a write that
 * fails. After most of them the shared PersistenceActivity count has to be back at 0, since a save
 * that left it raised would look as if it were still running.
 */
#include "core/DataError.h"
#include "core/PersistenceActivity.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "reports/ReportStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Reports from two calls have different ids even with equal content, and the store tells them
// apart by id. Five rows are passed, but the range runs from 1 to 4 May, so the row of 5 May lies
// outside it.
EnergyReport report(const QString& title)
{
    QList<EnergyRow> rows;
    for (int i = 0; i < 5; ++i) {
        EnergyRow row;
        row.date = QDate(2024, 5, 1).addDays(i);
        row.house = 10 + i;
        row.days = 1;
        row.houseDays = 1;
        rows.append(row);
    }
    const QDateTime from(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    return EnergyReport(title, from, from.addDays(3), Resolution::day, rows,
                        {QStringLiteral("PV Haus: aktuell")},
                        {MeterReading{QStringLiteral("2024-05-02"), 1234.5, QStringLiteral("Notiz"), false}});
}

// Reads the file directly, past the store, so a test sees the order on disk and not the list in
// memory.
QJsonArray fileArray(const QString& path)
{
    return QJsonDocument::fromJson(AtomicFile::read(path)).array();
}

} // namespace

class ReportStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // The first save has no earlier file to keep, so no backup may appear. The second one puts the
    // bytes of the first into reports.backup.json before the list on disk changes to two entries.
    void savesNewestFirstAndKeepsThePreviousBytes()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/data/Enlumo");
        ReportStore store(folder);
        QVERIFY(store.saved().isEmpty() && !store.error());

        const EnergyReport first = report(QStringLiteral("Mai"));
        TestSupport::wait(store.save(first));
        QVERIFY(QFile::exists(store.file()));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/reports.backup.json")));
        // Has to be read before the second save, which replaces this file.
        const QByteArray firstBytes = AtomicFile::read(store.file());

        const EnergyReport second = report(QStringLiteral("Juni"));
        TestSupport::wait(store.save(second));
        QCOMPARE(store.saved().size(), 2);
        QCOMPARE(store.saved().first(), second);
        QCOMPARE(fileArray(store.file()).first().toObject().value("title").toString(),
                 QStringLiteral("Juni"));
        QCOMPARE(AtomicFile::read(folder + QStringLiteral("/reports.backup.json")), firstBytes);

        // Saving an id again replaces it and moves it to the front.
        TestSupport::wait(store.save(first));
        // The list was Juni, Mai and is now Mai, Juni: the same two ids in a new order.
        QCOMPARE(store.saved().size(), 2);
        QCOMPARE(store.saved().first().id(), first.id());

        // A new store reads the same list back.
        ReportStore reread(folder);
        QCOMPARE(reread.saved(), store.saved());
        QCOMPARE(PersistenceActivity::count(), 0);
        QVERIFY(!store.saving());
    }

    void unreadableFileRefusesEverySaveAndStaysUntouched_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{kaputt");
        QTest::newRow("an object") << QByteArray("{}");
        // The key is renamed in the finished bytes, so the rest of the element stays valid and the
        // missing key is the one reason for refusing it.
        QByteArray withoutReadings = QJsonDocument(QJsonArray{report(QStringLiteral("x")).toJson()}).toJson();
        withoutReadings.replace("\"meterReadings\"", "\"andereSchluessel\"");
        QTest::newRow("element without meterReadings") << withoutReadings;
        QByteArray rowWithoutDays = QJsonDocument(QJsonArray{report(QStringLiteral("x")).toJson()}).toJson();
        rowWithoutDays.replace("\"days\"", "\"tage\"");
        QTest::newRow("row without days") << rowWithoutDays;
        // One bad element spoils the whole file. The good first one is not offered on its own, as
        // a later save would then drop the other from disk.
        QTest::newRow("second element broken")
            << QByteArray("[" + QJsonDocument(report(QStringLiteral("gut")).toJson()).toJson() + ",{}]");
    }
    void unreadableFileRefusesEverySaveAndStaysUntouched()
    {
        QFETCH(QByteArray, bytes);
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/data");
        // The file must be there before the store is built, because the list and the error are
        // checked straight after construction.
        AtomicFile::write(folder + QStringLiteral("/reports.json"), bytes);
        ReportStore store(folder);
        QVERIFY(store.saved().isEmpty());
        QVERIFY(store.error());
        QVERIFY(store.error()->startsWith(
            QStringLiteral("Gespeicherte Auswertungen konnten nicht geladen werden: ")));
        // Catches by hand because the message is compared too: a refused save repeats the error
        // from loading.
        try {
            TestSupport::wait(store.save(report(QStringLiteral("neu"))));
            QFAIL("saved");
        } catch (const DataError& error) {
            QCOMPARE(error.message(), *store.error());
        }
        QCOMPARE(AtomicFile::read(folder + QStringLiteral("/reports.json")), bytes);
        QCOMPARE(PersistenceActivity::count(), 0);
        QVERIFY(!store.saving());
    }

    void secondSaveWhileOneRunsIsRefused()
    {
        ReportStore store(TestSupport::useFreshHome() + QStringLiteral("/data"));
        QList<qint64> counted;
        QString refused;
        // The hook must be in place before the first save, which reports that it is saving during
        // the call itself; the results are compared before anything is waited for.
        TestSupport::whenRunning(
            &store, &ReportStore::savingChanged, [&] { return store.saving(); },
            [&] {
                counted << PersistenceActivity::count();
                refused = TestSupport::failure(store.save(report(QStringLiteral("zwei"))));
                // The refused save must leave the running one alone, so the store is still saving
                // and the count stays 1, not 2. The value -1 would show that the refusal had
                // cleared the saving state.
                counted << (store.saving() ? PersistenceActivity::count() : -1);
            });
        auto running = store.save(report(QStringLiteral("eins")));
        QCOMPARE(counted, (QList<qint64>{1, 1}));
        QCOMPARE(refused, QStringLiteral("Eine Auswertung wird bereits gespeichert."));
        TestSupport::wait(std::move(running));
        QCOMPARE(store.saved().size(), 1);
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void failedWriteKeepsTheList()
    {
        const QString home = TestSupport::useFreshHome();
        // A plain file where the data folder should be: every write fails, even as root.
        AtomicFile::write(home + QStringLiteral("/blocked"), "x");
        ReportStore store(home + QStringLiteral("/blocked/Enlumo"));
        // The list in memory may change only after the file is written. Otherwise the store would
        // show a report that is gone after a restart.
        QVERIFY_THROWS_EXCEPTION(FileError, TestSupport::wait(store.save(report(QStringLiteral("x")))));
        QVERIFY(store.saved().isEmpty());
        QVERIFY(!store.saving());
        QCOMPARE(PersistenceActivity::count(), 0);
    }
};

ENLUMO_TEST(ReportStoreTest)
#include "tst_ReportStore.moc"
