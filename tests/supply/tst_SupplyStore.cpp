/*
 * Tests what SupplyStore reads from and writes to its data folder: the first launch, merging
 * seeds, refusing broken files, saving with a previous version, and finishing a save that was cut
 * off. Tests lay files into a fresh folder, run the store's coroutines to their end with
 * TestSupport::wait, and compare both the store's state and the raw bytes on disk. A load has to
 * precede any save. After a failed load the store is ready but not writable, and later saves must
 * leave the files alone.
 */
#include "core/Dates.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyHistorySeed.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString failedLoad = "Lieferantendaten nicht lesbar; Originale bleiben erhalten: ";

// The last two fields are the same for all months, so entries differ only in key, value and
// source.
SupplyIndex month(const QString& key, double value = 80, const QString& source = "Seed")
{
    return {key, value, source, QStringLiteral("2026-11-02"), false};
}

// A missing file reads as empty bytes, just like an empty one; tests that care about the
// difference ask QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder, since init only names the paths. A failing QVERIFY marks the test as
// failed but returns from this helper only, so the caller runs on. The bytes are flushed when the
// QFile closes at the end.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// February stands before January on purpose: the store is expected to hand out its months in
// ascending order.
CociterFeed seedFeed()
{
    CociterFeed feed;
    feed.generated = "2026-11-02T06:00:00Z";
    feed.status = "ok";
    feed.indexes = {month("2026-02"), month("2026-01")};
    feed.warnings = {"Seed"};
    return feed;
}

QByteArray seriesBytes(const QList<SupplyIndex>& indexes)
{
    return QJsonDocument(SupplyIndexes::toJson(indexes)).toJson(QJsonDocument::Compact);
}

// Copies the data folder aside when the write of `second` begins: the folder
// as a kill at that instant leaves it. Its fetch answers `feed`.
class CutOffDisk : public SupplyDisk
{
public:
    CutOffDisk(QString root, QString second, QString frozen, CociterFeed feed)
        : SupplyDisk(std::move(root)), m_second(std::move(second)), m_frozen(std::move(frozen)),
          m_feed(std::move(feed))
    {
    }
    // Answers at once with the given feed, so refresh runs without a network.
    QCoro::Task<CociterFeed> fetch() override { co_return m_feed; }

protected:
    QCoro::Task<void> writeBytes(QByteArray bytes, QString name) override
    {
        // The existence of the frozen folder marks the copy as done, so a later write of the same
        // file cannot overwrite it. Copying before the base class writes keeps everything up to,
        // but not including, this write.
        if (name == m_second && !QDir(m_frozen).exists()) {
            QDir().mkpath(m_frozen);
            for (const QString& file : QDir(root()).entryList(QDir::Files))
                QFile::copy(root() + '/' + file, m_frozen + '/' + file);
        }
        co_await SupplyDisk::writeBytes(std::move(bytes), std::move(name));
    }

private:
    QString m_second;
    QString m_frozen;
    CociterFeed m_feed;
};

// Maps names to contents, so comparing two folders finds a missing file and an extra one as well
// as changed bytes. Subfolders are left out.
QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        files.insert(name, readAll(folder + '/' + name));
    return files;
}

} // namespace

class SupplyStoreTest : public QObject
{
    Q_OBJECT

private:
    QString m_data;
    QString m_seeds;

    // Only builds the store; each test calls load itself, after laying out its files. Without
    // seeds the path points to a folder that is never created.
    std::unique_ptr<SupplyStore> store(bool withSeeds = false)
    {
        return std::make_unique<SupplyStore>(std::make_unique<SupplyDisk>(m_data),
                                             withSeeds ? m_seeds : m_data + "/no-seeds");
    }
    QString file(const QString& name) const { return m_data + "/" + name; }

    // Passing nullopt leaves out the history file, so the feed is the only seed.
    void writeSeeds(std::optional<qint64> historyRevision = 1)
    {
        put(m_seeds + "/cociter-seed.json", seedFeed().encoded());
        if (historyRevision) {
            SupplyHistorySeed history;
            history.revision = *historyRevision;
            history.weights = {{"2021-01", 0.1}};
            history.profileSource = "Synergrid RLP 2021";
            put(m_seeds + "/supply-history.json", QJsonDocument(history.toJson()).toJson());
        }
    }

private slots:
    // Sets paths without creating the data folder, which lets a test check that a save before the
    // load creates nothing.
    void init()
    {
        const QString home = TestSupport::useFreshHome();
        m_data = home + "/data";
        m_seeds = home + "/Startdaten";
    }

    // With no tariffs, seeds or files, the load still yields one contract and writes both the
    // contracts and an empty series. No review file appears because no feed is pending.
    void firstLaunchWithoutSeeds()
    {
        auto supply = store();
        QSignalSpy ready(supply.get(), &SupplyStore::readyChanged);
        TestSupport::wait(supply->load({}, {}));
        QVERIFY(supply->ready());
        QVERIFY(supply->writable());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(supply->message(), QString());
        QCOMPARE(supply->config().contracts.size(), 1);
        QCOMPARE(supply->config().contracts.first().supplier, QString("COCITER"));
        QVERIFY(supply->config().migrated);
        QVERIFY(supply->indexes().isEmpty());
        QVERIFY(!supply->pending());
        const auto written = SupplyConfig::decode(readAll(file("supply-contracts.json")));
        QCOMPARE(written, supply->config());
        QVERIFY(SupplyIndexes::decode(readAll(file("index-series.json"))).isEmpty());
        QVERIFY(!QFile::exists(file("cociter-review.json")));
    }

    // The old tariff becomes an inactive contract at the front and the COCITER contract comes
    // last. With no review file stored, the seed feed is also offered as pending.
    void firstLaunchWithTariffsAndSeeds()
    {
        writeSeeds();
        auto supply = store(true);
        LegacyTariff tariff{"2025-01-01", 0.3, 0.05, 4};
        TestSupport::wait(supply->load({tariff}, {}));
        QVERIFY(supply->writable());
        const QList<SupplyContract>& contracts = supply->config().contracts;
        QVERIFY(contracts.size() >= 2);
        QVERIFY(!contracts.first().active);
        QCOMPARE(contracts.first().from, QString("2025-01-01"));
        QCOMPARE(contracts.last().supplier, QString("COCITER"));
        QCOMPARE(supply->indexes(), (QList<SupplyIndex>{month("2026-01"), month("2026-02")}));
        QCOMPARE(supply->pending(), std::optional<CociterFeed>(seedFeed()));
        // The history seed of a new revision is merged and announced.
        QCOMPARE(supply->config().historyRevision, std::optional<qint64>(1));
        QCOMPARE(supply->config().weights.value("2021-01"), 0.1);
        QCOMPARE(supply->message(), SupplyStore::historyMessage());
        QVERIFY(supply->message().contains("Haus: 8 kVA; Lieferbeginn 01.07.2026."));
        QCOMPARE(SupplyConfig::decode(readAll(file("supply-contracts.json"))), supply->config());
        QCOMPARE(readAll(file("supply-contracts.backup.json")).isEmpty(), false);

        // The same revision a second time changes nothing.
        const QByteArray contractsFile = readAll(file("supply-contracts.json"));
        // The stored config already carries revision 1, so the seed is skipped: no message, and
        // the contracts file keeps its exact bytes. The empty tariff list does not remove the
        // contract made from the tariff.
        auto again = store(true);
        TestSupport::wait(again->load({}, {}));
        QCOMPARE(again->message(), QString());
        QCOMPARE(readAll(file("supply-contracts.json")), contractsFile);
        QCOMPARE(again->config(), supply->config());
    }

    // The merge goes month by month. The file has February at 99 and the seed has January and
    // February at 80, so the result is January 80 from the seed and February 99 from the file.
    void storedMonthsWinAndAFullSeriesIsNotRewritten()
    {
        writeSeeds(std::nullopt);
        const QByteArray partial = seriesBytes({month("2026-02", 99, "Eigen")});
        put(file("index-series.json"), partial);
        auto supply = store(true);
        TestSupport::wait(supply->load({}, {}));
        QCOMPARE(supply->indexes(), (QList<SupplyIndex>{month("2026-01"), month("2026-02", 99, "Eigen")}));
        // Adding January rewrites the series, and the file as it was becomes the backup.
        QCOMPARE(readAll(file("index-series.backup.json")), partial);

        // Both seed months are present, so nothing is added. The months are stored in descending
        // order, which shows that order alone is no reason to rewrite the file, though the store
        // still lists January first.
        const QByteArray full = seriesBytes({month("2026-02", 99, "Eigen"), month("2026-01", 1, "Eigen")});
        put(file("index-series.json"), full);
        // The first load left this backup; it must go, or its presence below would say nothing
        // about the second load.
        QFile::remove(file("index-series.backup.json"));
        auto second = store(true);
        TestSupport::wait(second->load({}, {}));
        QCOMPARE(readAll(file("index-series.json")), full);
        QVERIFY(!QFile::exists(file("index-series.backup.json")));
        QCOMPARE(second->indexes().first().value, 1.0);
    }

    // Both feeds are alike except for their warnings, which therefore tell which one became
    // pending.
    void aReviewFileWinsOverTheSeed()
    {
        writeSeeds(std::nullopt);
        CociterFeed review = seedFeed();
        review.warnings = {"Review"};
        put(file("cociter-review.json"), review.encoded());
        auto supply = store(true);
        TestSupport::wait(supply->load({}, {}));
        QCOMPARE(supply->pending()->warnings, QStringList{"Review"});
    }

    void aFailedLoadLeavesTheFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // the start of the error's sentence
        // The running month is taken from the clock in UTC, because a fixed month would be over
        // sooner or later and then be accepted.
        const QString today = Dates::key(QDateTime::currentDateTimeUtc());
        QTest::newRow("running month")
            << "index-series.json" << seriesBytes({month(today.left(7))})
            << "Ungültiger, laufender oder doppelter BELIX-Monat: " + today.left(7);
        // The values differ, 80 and 3, yet neither entry wins: a repeated month fails the whole
        // load.
        QTest::newRow("duplicate month")
            << "index-series.json" << seriesBytes({month("2026-01"), month("2026-01", 3)})
            << "Ungültiger, laufender oder doppelter BELIX-Monat: 2026-01";
        // A value of 5001 is refused with the same sentence as a bad month.
        QTest::newRow("value out of range") << "index-series.json" << seriesBytes({month("2026-01", 5001)})
                                            << "Ungültiger, laufender oder doppelter BELIX-Monat: 2026-01";
        // The reason is empty here and in the next row, so only the common prefix of the message
        // is compared.
        QTest::newRow("broken contracts") << "supply-contracts.json" << QByteArray("{\"version\": 1") << "";
        // Valid JSON, but an array where a feed is expected. A broken review file alone is enough
        // to stop all saving.
        QTest::newRow("broken review") << "cociter-review.json" << QByteArray("[]") << "";
    }
    void aFailedLoadLeavesTheFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        put(file(name), bytes);
        auto supply = store();
        TestSupport::wait(supply->load({}, {}));
        QVERIFY(supply->ready());
        // Ready means that the load has ended, not that it succeeded; writable tells the two
        // apart.
        QVERIFY(!supply->writable());
        QVERIFY2(supply->message().startsWith(failedLoad + reason), qPrintable(supply->message()));
        QCOMPARE(readAll(file(name)), bytes);
        // For example, index-series.json becomes index-series.backup.json. No backup means that
        // the load did not start to replace the file.
        QVERIFY(!QFile::exists(file(QString(name).replace(".json", ".backup.json"))));

        // Nothing is saved after a failed load, and no message replaces the load's.
        const QString message = supply->message();
        TestSupport::wait(supply->save());
        QCOMPARE(supply->message(), message);
        QCOMPARE(readAll(file(name)), bytes);
    }

    // A file without an end is not read at all, so no library text of a
    // read beyond memory reaches the message.
    void aLinkToDevZeroInPlaceOfTheContractsIsRefused()
    {
        // The link needs an existing folder, and no load has created one yet.
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(TestSupport::makeSpecialFile(TestSupport::SpecialFile::LinkToZero,
                                             file("supply-contracts.json")));
        auto supply = store();
        TestSupport::wait(supply->load({}, {}));
        QVERIFY(supply->ready());
        QVERIFY(!supply->writable());
        QCOMPARE(supply->message(), failedLoad +
                                        "Die Datei „supply-contracts.json“ konnte nicht gelesen werden: "
                                        "Sie ist keine gewöhnliche Datei.");
        TestSupport::wait(supply->save());
        // A save that replaced the file would have put a regular one in place of the link.
        QCOMPARE(QFileInfo(file("supply-contracts.json")).symLinkTarget(), QStringLiteral("/dev/zero"));
        QVERIFY(!QFile::exists(file("supply-contracts.backup.json")));
    }

    void savesTwiceLeavingBothPreviousVersions()
    {
        auto supply = store();
        TestSupport::wait(supply->save()); // before the load: nothing
        QVERIFY(!QDir(m_data).exists());
        QCOMPARE(supply->message(), QString());

        TestSupport::wait(supply->load({}, {}));
        SupplyConfig config = supply->config();
        config.nearZero = 20;
        supply->setConfig(config);
        TestSupport::wait(supply->save());
        QCOMPARE(supply->message(), QString("Verträge und BELIX lokal mit Vorversion gesichert."));
        // These are the versions that the second save has to move into the backups. That save
        // follows no change, so it also shows that saving again still replaces the backup, which
        // until then held the contracts from the load.
        const QByteArray contracts = readAll(file("supply-contracts.json"));
        const QByteArray series = readAll(file("index-series.json"));
        TestSupport::wait(supply->save());
        QCOMPARE(readAll(file("supply-contracts.backup.json")), contracts);
        QCOMPARE(readAll(file("index-series.backup.json")), series);
        QCOMPARE(SupplyConfig::decode(contracts).nearZero, 20.0);

        // An invalid configuration is reported and not written.
        config.nearZero = 0;
        // setConfig accepts the invalid value; the check comes with the save, which leaves the
        // file with nearZero 20.
        supply->setConfig(config);
        TestSupport::wait(supply->save());
        QCOMPARE(supply->message(), QString("Ungültige Lieferantenkonfiguration."));
        QCOMPARE(readAll(file("supply-contracts.json")), contracts);
    }

    // A kill between the two files of a save leaves its journal; the next
    // load completes the save before it reads anything.
    void aSaveCutOffBetweenItsFilesIsCompletedByTheNextLoad_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<QString>("second");
        // A series file in another form (restored, say): the save rewrites it.
        QTest::newRow("contracts, then the series") << false << "index-series.json";
        QTest::newRow("the series, then the feed for review") << true << "cociter-review.json";
    }
    // The first store is not really killed. It completes its save in m_data and so provides the
    // reference, while CutOffDisk keeps the folder as it was just before the second file was
    // written. A new store then loads that copy and must reach the same state.
    void aSaveCutOffBetweenItsFilesIsCompletedByTheNextLoad()
    {
        QFETCH(bool, refresh);
        QFETCH(QString, second);
        put(file("index-series.json"), seriesBytes({month("2026-01")}));
        CociterFeed feed = seedFeed();
        // A month that the stored series lacks, so the refresh brings something new.
        feed.indexes = {month("2026-03", 95, "Abruf")};
        const QString frozen = m_data + "-killed";
        SupplyStore supply(std::make_unique<CutOffDisk>(m_data, second, frozen, feed), m_data + "/no-seeds");
        TestSupport::wait(supply.load({}, {}));
        if (refresh) {
            TestSupport::wait(supply.refresh(true));
        } else {
            SupplyConfig config = supply.config();
            config.nearZero = 20;
            supply.setConfig(config);
            TestSupport::wait(supply.save());
        }
        // The reference counts only if the whole save succeeded, and the frozen folder exists only
        // if the second file was really written.
        QVERIFY2(supply.message().startsWith(refresh ? "Abruf erfolgreich." : "Verträge und BELIX"),
                 qPrintable(supply.message()));
        QVERIFY(QDir(frozen).exists());

        // A plain disk is used now, as the recovery has to work from the copied files alone.
        SupplyStore next(std::make_unique<SupplyDisk>(frozen), m_data + "/no-seeds");
        TestSupport::wait(next.load({}, {}));
        QVERIFY(next.writable());
        // Byte for byte as the whole save left its folder, previous versions included.
        QCOMPARE(filesIn(frozen), filesIn(m_data));
        QCOMPARE(next.indexes(), supply.indexes());
        QCOMPARE(next.pending(), supply.pending());
    }

    void loadsOnce()
    {
        auto supply = store();
        TestSupport::wait(supply->load({}, {}));
        // Had the second load read this file, the store would no longer be writable.
        put(file("supply-contracts.json"), "broken");
        // The spy is attached after the first load, so it counts only signals from the second.
        QSignalSpy changed(supply.get(), &SupplyStore::configChanged);
        TestSupport::wait(supply->load({}, {}));
        QVERIFY(supply->writable());
        QCOMPARE(changed.size(), 0);
    }
};

ENLUMO_TEST(SupplyStoreTest)
#include "tst_SupplyStore.moc"
