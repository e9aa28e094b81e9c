/*
 * Exercises the store of official billing starts on real files: seeding, loading, confirming
 * today's reading and taking it back. Each test switches to a fresh home before it builds a store,
 * then compares the starts in memory with those on disk, so a change to only one of them shows.
 * Writes are coroutines that report failure by throwing, and a helper waits for them and returns
 * the message. Once a write has finished, failed or been refused, no saving may be left marked as
 * running.
 */
#include "MeterFixtures.h"
#include "core/PersistenceActivity.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterFile.h"
#include "meter/MeterMath.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using MeterFixtures::dayFromToday;
using MeterFixtures::reading;
using Readings = QList<MeterReading>;

namespace {

// The messages are spelled out here and not taken from the store, so a changed text fails the
// tests.
const QString busy = QStringLiteral("Speichern läuft bereits. Bitte kurz warten.");
const QString changedMessage = QStringLiteral(
    "Datum oder Zählerstand wurde inzwischen geändert. Bitte Dialog schließen und erneut prüfen.");
const QString takeBackRefused =
    QStringLiteral("Nur die letzte manuell bestätigte Ablesung kann zurückgenommen werden.");

// Asked for anew at each call, because a constant would be set before a test has switched to its
// fresh home.
QString billingFile()
{
    return BillingStore::defaultFilePath();
}
QString backupFile()
{
    return AtomicFile::backupPath(billingFile());
}
// Decodes the file without going through BillingStore, so it shows what was really written.
Readings startsOnDisk(const QString& path)
{
    return MeterFile::decode(AtomicFile::read(path)).readings;
}

const MeterReading annual = MeterReading{"2025-03-01", 49360.1, "Jahresablesung Netzbetreiber", false};

// A fresh data folder with one official annual reading.
void freshFolderWithAnnualReading()
{
    // The home has to change before the path below is asked for. The saved file also keeps the
    // store from starting with its seed.
    TestSupport::useFreshHome();
    MeterRepository(billingFile()).save({annual});
}

// Yesterday's reading is 1.5 above today's: 44915.5 for today gives 44917 for yesterday.
Readings readingsWithToday(double value)
{
    return {reading(dayFromToday(-1), value + 1.5), reading(dayFromToday(0), value, false, "heute")};
}

// Takes over the task and runs it to its end. Success returns a marker text, so an error that
// fails to appear breaks the comparison; exceptions other than AppError pass through.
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

class BillingStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWritesTheSeed()
    {
        TestSupport::useFreshHome();
        BillingStore billing;
        QCOMPARE(billing.loadError(), std::nullopt);
        QVERIFY(!billing.starts().isEmpty());
        // Without a file the store takes its seed and writes it during construction, before any
        // change is made.
        QCOMPARE(startsOnDisk(billingFile()), billing.starts());
        // Starts of the start data can never be taken back.
        QVERIFY(!billing.canRemoveLatest());
        QCOMPARE(thrownMessage(billing.removeLatest()), takeBackRefused);
        QCOMPARE(startsOnDisk(billingFile()), billing.starts());
        QVERIFY(!billing.saving());
    }

    void startDataAgree()
    {
        // Every official start matches the daily reading of its day, and no
        // period of the start data is interrupted.
        TestSupport::useFreshHome();
        MeterStore meter;
        BillingStore billing;
        // Two starts guarantee at least one closed period among those checked below.
        QVERIFY(billing.starts().size() >= 2);
        for (const MeterReading& start : billing.starts()) {
            const auto same = std::find_if(meter.readings().cbegin(), meter.readings().cend(),
                                           [&](const MeterReading& r) { return r.day == start.day; });
            QVERIFY2(same != meter.readings().cend(), qPrintable(start.day));
            QCOMPARE(same->value, start.value);
        }
        for (const BillingPeriodSummary& period : BillingMath::periods(billing.starts(), meter.readings())) {
            QVERIFY(!period.interrupted);
            // A period without a later daily reading would have its own start as the latest one.
            QVERIFY(period.latest.day > period.start.day);
        }
    }

    void loadFailureLocksWrites_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file and no seed
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing seed") << QByteArray() << "Startdaten der Abrechnungszeiträume fehlen.";
        QTest::newRow("unknown version")
            << TestSupport::fixture("meter/fixtures/version-2.json")
            << "Unbekannte Version der Zählerdatei. Die Datei bleibt unverändert.";
    }
    void loadFailureLocksWrites()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        TestSupport::useFreshHome();
        if (!file.isEmpty())
            AtomicFile::write(billingFile(), file);
        // The seed path leads nowhere in both rows. A file that exists but cannot be read must be
        // reported for what it is, so the second row still expects the version message and not the
        // missing seed.
        BillingStore billing(MeterRepository(billingFile()),
                             QStringLiteral(":/Startdaten/no-such-seed.json"));
        const QString loadError =
            QStringLiteral("Abrechnungszeiträume konnten nicht geladen werden. ") + reason;
        QCOMPARE(billing.loadError(), loadError);
        QVERIFY(billing.starts().isEmpty());

        // The readings do match the confirmation, so the load error alone causes this refusal.
        QCOMPARE(thrownMessage(billing.confirmToday(readingsWithToday(10), dayFromToday(0), 10)), loadError);
        // With no starts loaded there is nothing to take back, which gives the usual refusal and
        // not the load error.
        QCOMPARE(thrownMessage(billing.removeLatest()), takeBackRefused);
        QCOMPARE(MeterFixtures::bytesOrMissing(billingFile()),
                 file.isEmpty() ? QByteArray("<missing>") : file);
        QVERIFY(!QFileInfo::exists(backupFile()));
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void confirmationNoLongerMatching_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<QString>("expectedDay");
        QTest::addColumn<double>("expectedValue");
        // The values differ by only 0.001, which still counts as a change.
        QTest::newRow("value edited after the sheet took it")
            << readingsWithToday(44915.5) << dayFromToday(0) << 44915.501;
        // Yesterday's value is 44915.5 + 1.5 = 44917, exactly as expected here, so the day alone
        // causes the refusal.
        QTest::newRow("sheet open past midnight")
            << readingsWithToday(44915.5) << dayFromToday(-1) << 44917.0;
        QTest::newRow("today's reading deleted")
            << Readings{reading(dayFromToday(-1), 44917)} << dayFromToday(0) << 44915.5;
    }
    void confirmationNoLongerMatching()
    {
        QFETCH(Readings, readings);
        QFETCH(QString, expectedDay);
        QFETCH(double, expectedValue);
        freshFolderWithAnnualReading();
        const QByteArray file = AtomicFile::read(billingFile());
        BillingStore billing;
        QCOMPARE(thrownMessage(billing.confirmToday(readings, expectedDay, expectedValue)), changedMessage);
        QCOMPARE(billing.starts(), Readings{annual});
        // Comparing bytes also catches a rewrite that holds the same starts in another layout.
        QCOMPARE(AtomicFile::read(billingFile()), file);
        QVERIFY(!billing.saving());
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void confirmAndTakeBack()
    {
        freshFolderWithAnnualReading();
        BillingStore billing;
        QSignalSpy startsChanged(&billing, &BillingStore::startsChanged);
        const Readings readings = readingsWithToday(44915.5);

        TestSupport::wait(billing.confirmToday(readings, dayFromToday(0), 44915.5));
        const Readings confirmed{annual,
                                 MeterReading{dayFromToday(0), 44915.5, BillingMath::confirmedNote(), false}};
        QCOMPARE(billing.starts(), confirmed);
        QCOMPARE(startsOnDisk(billingFile()), confirmed);
        QVERIFY(billing.canRemoveLatest());
        QCOMPARE(startsChanged.count(), 1);

        // A second confirmation on the same day; the first one stays.
        QCOMPARE(thrownMessage(billing.confirmToday(readings, dayFromToday(0), 44915.5)),
                 QStringLiteral(
                     "Für heute existiert bereits eine offizielle Ablesung oder ein späterer Zeitraum."));
        QCOMPARE(billing.starts(), confirmed);

        TestSupport::wait(billing.removeLatest());
        QCOMPARE(billing.starts(), Readings{annual});
        QCOMPARE(startsOnDisk(billingFile()), Readings{annual});
        // The backup keeps the state before the last write, here both starts as they were before
        // the take-back.
        QCOMPARE(startsOnDisk(backupFile()), confirmed);
        QVERIFY(!billing.canRemoveLatest());
        // Only the annual reading is left. A repeated take-back must not go on to remove older
        // starts.
        QCOMPARE(thrownMessage(billing.removeLatest()), takeBackRefused);
        QCOMPARE(startsOnDisk(billingFile()), Readings{annual});
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void takeBackWhileConfirming()
    {
        freshFolderWithAnnualReading();
        BillingStore billing;
        qint64 counted = 0;
        QStringList refused;
        // Set up before the confirmation starts, since the callback has to run while saving is
        // true. Its results are stored and compared later, because a failed QCOMPARE inside the
        // lambda would only leave the lambda.
        TestSupport::whenRunning(
            &billing, &BillingStore::savingChanged, [&] { return billing.saving(); },
            [&] {
                counted = PersistenceActivity::count();
                refused << thrownMessage(billing.removeLatest())
                        << thrownMessage(billing.confirmToday(readingsWithToday(7), dayFromToday(0), 7));
            });
        // The task is kept and not yet awaited. The call itself must already reach the saving
        // state, or the two comparisons below would find nothing recorded.
        auto confirming = billing.confirmToday(readingsWithToday(7), dayFromToday(0), 7);
        QCOMPARE(counted, 1);
        QCOMPARE(refused, (QStringList{busy, busy}));

        TestSupport::wait(std::move(confirming));
        // The annual start and today's one: the confirmation refused in between added nothing.
        QCOMPARE(billing.starts().size(), 2);
        QCOMPARE(billing.starts().last().day, dayFromToday(0));
        QVERIFY(!billing.saving());
        QCOMPARE(PersistenceActivity::count(), 0);
    }

    void failedWriteKeepsTheStarts()
    {
        freshFolderWithAnnualReading();
        const QByteArray file = AtomicFile::read(billingFile());
        QVERIFY(QDir().mkpath(backupFile())); // nothing can be written in the backup's place
        BillingStore billing;
        QVERIFY(thrownMessage(billing.confirmToday(readingsWithToday(7), dayFromToday(0), 7))
                    .contains("backup.json"));
        QCOMPARE(billing.starts(), Readings{annual});
        // The backup comes before the replacement of the file, so when it fails the old file must
        // still be there unchanged.
        QCOMPARE(AtomicFile::read(billingFile()), file);
        QVERIFY(!billing.saving());
        QCOMPARE(PersistenceActivity::count(), 0);
    }
};

ENLUMO_TEST(BillingStoreTest)
#include "tst_BillingStore.moc"
