/*
 * Tests the supply store from fetching a feed to the files it leaves on disk, with a local HTTP
 * peer in place of the collector and a clock the tests can move. A refresh fetches the feed,
 * checks it, adds new months to the index series, and then keeps the feed as a review copy. The
 * other tests confirm single indexes, import tariff cards and calculate the costs of billing
 * periods. Most tests look at the store's message, its data in memory and the written files
 * together, since these must agree.
 */
#include "SupplyFixtures.h"
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "supply/TariffMath.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString success = "Abruf erfolgreich. Neue abgeschlossene BELIX-Monate sind gespeichert. "
                        "Tarifänderungen und Indexkorrekturen unter Import prüfen bestätigen.";
const QString saved = "Verträge und BELIX lokal mit Vorversion gesichert.";
const QString cardPresent = "Tarifkarte bereits vorhanden. Einzelne Netz-/Steuersätze im bestehenden "
                            "Vertrag mit eigener Gültigkeit ergänzen.";

// The automatic flag marks months taken over by a refresh. Feeds are built without it, so expected
// lists show which entries the store added itself.
SupplyIndex month(const QString& key, double value = 80, bool automatic = false)
{
    return {key, value, QStringLiteral("https://example.invalid/belix"), QStringLiteral("2026-11-02"),
            automatic};
}

// A missing file reads as empty, so a before-and-after comparison also holds for a file that was
// never written.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The creation time is one minute before the system's time, not before m_now, so moving the test
// clock leaves the feed's time alone.
CociterFeed feed(const QList<SupplyIndex>& indexes)
{
    CociterFeed result;
    result.generated = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
    result.status = "ok";
    result.indexes = indexes;
    result.warnings = {};
    return result;
}

} // namespace

class SupplyRefreshTest : public QObject
{
    Q_OBJECT

private:
    QString m_data;
    std::unique_ptr<LocalHttpPeer> m_peer;
    // The time the store sees. Tests move it to let waiting times pass without waiting.
    QDateTime m_now;

    // Returns a store that has finished loading. Given indexes are written to the series file
    // first, so they reach the store through its normal load; the seed folder points to a path
    // that is not created here.
    std::unique_ptr<SupplyStore> loadedStore(const QList<SupplyIndex>& stored = {})
    {
        auto store =
            std::make_unique<SupplyStore>(std::make_unique<SupplyDisk>(m_data), m_data + "/no-seeds");
        // The lambda reads m_now at each call, so a later change reaches a store that already
        // exists. Capturing the value would freeze its time.
        store->setClock([this] { return m_now; });
        if (!stored.isEmpty()) {
            QDir().mkpath(m_data);
            // The file object lives only in this block, so it is closed and its contents flushed
            // before load reads the path.
            QFile file(m_data + "/index-series.json");
            file.open(QIODevice::WriteOnly);
            file.write(QJsonDocument(SupplyIndexes::toJson(stored)).toJson());
        }
        TestSupport::wait(store->load({}, {}));
        return store;
    }
    // Calling it again changes the answer for later requests. A delay keeps the request open,
    // which gives a test time to act while the store is busy.
    void serve(const CociterFeed& body, int delayMs = 0)
    {
        m_peer->serve("/cociter.json", 200, body.encoded(), delayMs);
    }
    // The peer's count is the proof of whether a refresh really fetched; the message alone could
    // be left over from an earlier one.
    qsizetype requests() const { return m_peer->requests().size(); }
    QString file(const QString& name) const { return m_data + "/" + name; }

private slots:
    // Every test gets a fresh home and a new peer. The network needs the peer's client
    // configuration and the cociter address must lead to the peer before a store refreshes.
    void init()
    {
        m_data = TestSupport::useFreshHome() + "/data";
        m_now = QDateTime::currentDateTimeUtc();
        m_peer = std::make_unique<LocalHttpPeer>();
        FeedNetwork::shared().setSslConfiguration(m_peer->clientConfiguration());
        ConnectionSettings settings;
        settings.urls.insert("cociter", m_peer->url("/cociter.json").toString());
        ConnectionPreferences::install(settings);
    }
    // The connection settings are shared by the whole process, so the peer's address is taken out
    // before the peer goes away; later tests would otherwise inherit it.
    void cleanup()
    {
        ConnectionPreferences::install(ConnectionSettings());
        m_peer.reset();
    }

    // Follows one store through failure, success and switching off. After a failure an automatic
    // refresh waits until more than 300 seconds have passed, after a success until more than
    // 86400.
    void automaticRefreshWaits()
    {
        auto store = loadedStore();
        m_peer->serve("/cociter.json", 503, "");
        // The first automatic refresh after launch fetches at once.
        TestSupport::wait(store->refresh(false));
        QCOMPARE(requests(), 1);
        QCOMPARE(store->message(),
                 QString("COCITER-Collector nicht erreichbar. Lokale Daten bleiben erhalten."));
        QVERIFY(!store->busy());
        const QDateTime failed = m_now;
        // Exactly 300 seconds is still too early; the fetch comes at 301.
        m_now = failed.addSecs(300);
        TestSupport::wait(store->refresh(false));
        QCOMPARE(requests(), 1);
        m_now = failed.addSecs(301);
        serve(feed({month("2026-01")}));
        TestSupport::wait(store->refresh(false));
        QCOMPARE(requests(), 2);
        QCOMPARE(store->message(), success);
        QCOMPARE(store->lastChecked(), std::optional<QDateTime>(m_now));

        const QDateTime succeeded = m_now;
        // The same edge for the daily wait, counted from the last success: 86400 seconds gives no
        // request, 86401 does.
        m_now = succeeded.addSecs(86400);
        TestSupport::wait(store->refresh(false));
        QCOMPARE(requests(), 2);
        m_now = succeeded.addSecs(86401);
        TestSupport::wait(store->refresh(false));
        QCOMPARE(requests(), 3);

        // Switched off, only a forced refresh fetches.
        SupplyConfig config = store->config();
        config.automatic = false;
        store->setConfig(config);
        // Three days are well past the daily wait, so only the switch can hold this refresh back.
        m_now = m_now.addDays(3);
        TestSupport::wait(store->refresh(false));
        QCOMPARE(requests(), 3);
        TestSupport::wait(store->refresh(true));
        QCOMPARE(requests(), 4);
    }

    // The first answer is held back for 1.5 seconds. The second call must return without a request
    // of its own, so the peer counts one.
    void aForcedRefreshWhileBusyDoesNothing()
    {
        auto store = loadedStore();
        serve(feed({month("2026-01")}), 1500);
        auto first = store->refresh(true);
        // Holds right after the call, before anything is awaited: the store marks itself busy at
        // once, which is what turns the second call away.
        QVERIFY(store->busy());
        TestSupport::wait(store->refresh(true));
        TestSupport::wait(std::move(first));
        QCOMPARE(requests(), 1);
        QVERIFY(!store->busy());
    }

    // A refresh only adds months the store lacks. The stored 70 for 2026-01 wins over the feed's
    // 75, and that difference is left to the review copy.
    void storedMonthsStayAndTheFeedWaitsForReview()
    {
        auto store = loadedStore({month("2026-01", 70)});
        const CociterFeed fetched = feed({month("2026-02", 90), month("2026-01", 75)});
        serve(fetched);
        TestSupport::wait(store->refresh(false));
        QCOMPARE(store->message(), success);
        // Stored values stay; new ones are marked automatic. (The fetch refuses a month twice in a feed.)
        QCOMPARE(store->indexes(), (QList<SupplyIndex>{month("2026-01", 70), month("2026-02", 90, true)}));
        QCOMPARE(SupplyIndexes::decode(readAll(file("index-series.json"))), store->indexes());
        // The review copy is the feed as received, without automatic flags.
        QCOMPARE(store->pending(), std::optional<CociterFeed>(fetched));
        QCOMPARE(CociterFeed::decode(readAll(file("cociter-review.json"))), fetched);

        // Without a new month the series is still written, with its previous version.
        const QByteArray series = readAll(file("index-series.json"));
        // Brings only a month that is already stored, with another value, so the series keeps its
        // contents and its backup must equal the file read just before.
        const CociterFeed second = feed({month("2026-01", 76)});
        serve(second);
        TestSupport::wait(store->refresh(true));
        QCOMPARE(store->message(), success);
        QCOMPARE(readAll(file("index-series.backup.json")), series);
        QCOMPARE(store->pending(), std::optional<CociterFeed>(second));
        QCOMPARE(CociterFeed::decode(readAll(file("cociter-review.backup.json"))), fetched);
    }

    // Covers two failures at different points. A feed that fails the check changes nothing, while
    // a failed write of the review comes after the series has been saved and leaves that part in
    // place.
    void refusedAndFailedRefreshesChangeNothing()
    {
        auto store = loadedStore({month("2026-01", 70)});
        // Sets up a series of two months and a review copy, so there is something to lose in the
        // steps that follow.
        serve(feed({month("2026-02")}));
        TestSupport::wait(store->refresh(true));
        const QStringList names = {"index-series.json", "cociter-review.json", "supply-contracts.json"};
        QList<QByteArray> before;
        for (const QString& name : names)
            before.append(readAll(file(name)));
        const QList<SupplyIndex> indexes = store->indexes();
        const auto pending = store->pending();

        CociterFeed implausible = feed({month("2026-03")});
        // The status must match exactly, so "OK" refuses the whole feed, and its new month 2026-03
        // is not taken either.
        implausible.status = "OK";
        serve(implausible);
        TestSupport::wait(store->refresh(true));
        QCOMPARE(store->message(), QString("Collector-Plausibilitätsprüfung fehlgeschlagen."));
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(readAll(file(names[i])), before[i]);
        QCOMPARE(store->indexes(), indexes);

        // A failed review write keeps the new series and the old review.
        QFile::remove(file("cociter-review.backup.json"));
        // A folder with the backup's name makes writing the backup fail. The file of that name has
        // to go first, because a folder cannot be created over it.
        QVERIFY(QDir().mkpath(file("cociter-review.backup.json")));
        serve(feed({month("2026-03")}));
        TestSupport::wait(store->refresh(true));
        QVERIFY(store->message().startsWith("Die Datei „cociter-review.backup.json“"));
        // The third month is 2026-03, accepted this time because the series is written before the
        // review.
        QCOMPARE(store->indexes().size(), 3);
        QCOMPARE(store->pending(), pending);
        QCOMPARE(readAll(file("cociter-review.json")), before[1]);
        // The busy mark must be cleared after a failure too, otherwise no further refresh would
        // start.
        QVERIFY(!store->busy());
    }

    // Unlike a refresh, a confirmed index replaces the stored month, value and flag included. The
    // list starts out of order and is sorted by month afterwards.
    void acceptsIndexesAndCards()
    {
        auto store = loadedStore({month("2026-02", 70), month("2026-01", 60)});
        TestSupport::wait(store->acceptIndex(month("2026-03", 95)));
        QCOMPARE(store->message(), QString("Indexkorrektur bestätigt."));
        TestSupport::wait(store->acceptIndex(month("2026-01", 65, true)));
        QCOMPARE(store->indexes(), (QList<SupplyIndex>{month("2026-01", 65, true), month("2026-02", 70),
                                                       month("2026-03", 95)}));
        QCOMPARE(SupplyIndexes::decode(readAll(file("index-series.json"))), store->indexes());
        QCOMPARE(store->latestIndex(), std::optional<SupplyIndex>(month("2026-03", 95)));

        // The first seven characters of the day key are year and month. The clock's own month is
        // not finished, so it is refused and the list stays at three.
        const QString running = Dates::key(m_now).left(7);
        TestSupport::wait(store->acceptIndex(month(running)));
        QCOMPARE(store->message(), "Ungültiger, laufender oder doppelter BELIX-Monat: " + running);
        QCOMPARE(store->indexes().size(), 3);

        // A card is added inactive with a fresh id, once per supplier and card month.
        SupplyContract card = store->config().contracts.first();
        // Active on purpose: the import has to switch the card off, since a new card must not
        // count towards costs unasked. The changed card month sets it apart from the template it
        // was copied from.
        card.active = true;
        card.cardMonth = "2026-09";
        const qsizetype before = store->config().contracts.size();
        TestSupport::wait(store->importCard(card));
        QCOMPARE(store->message(), saved);
        QCOMPARE(store->config().contracts.size(), before + 1);
        QVERIFY(!store->config().contracts.last().active);
        QVERIFY(store->config().contracts.last().id != card.id);
        // The same card again is recognised by supplier and card month. The id cannot serve for
        // this, as the first import gave the card a new one.
        TestSupport::wait(store->importCard(card));
        QCOMPARE(store->message(), cardPresent);
        // The template is inactive, and still matches.
        SupplyContract templateCard = store->config().contracts.first();
        TestSupport::wait(store->importCard(templateCard));
        QCOMPARE(store->message(), cardPresent);
        QCOMPARE(store->config().contracts.size(), before + 1);
    }

    // Until load has run, the store does not know what is on disk, so writing could replace
    // existing data. The missing data folder at the end proves that neither call wrote anything.
    void beforeTheLoadNothingIsWritten()
    {
        auto store =
            std::make_unique<SupplyStore>(std::make_unique<SupplyDisk>(m_data), m_data + "/no-seeds");
        QVERIFY(!store->latestIndex());
        // Before the load nothing is accepted, and a card stays in memory only.
        TestSupport::wait(store->acceptIndex(month("2026-01")));
        QVERIFY(store->indexes().isEmpty());
        SupplyContract card = SupplyContract::cociter();
        TestSupport::wait(store->importCard(card));
        QCOMPARE(store->config().contracts.size(), 1);
        QCOMPARE(store->message(), QString());
        QVERIFY(!QDir(m_data).exists());
    }

    // The index is confirmed while the answer is still outstanding. The fetched months must be
    // merged into the list as it is when the answer arrives; using the list from the start of the
    // refresh would lose 2026-03.
    void anAcceptanceDuringASlowFetchSurvives()
    {
        auto store = loadedStore({month("2026-01", 60)});
        serve(feed({month("2026-02", 90)}), 1500);
        auto refreshing = store->refresh(true);
        QVERIFY(store->busy());
        TestSupport::wait(store->acceptIndex(month("2026-03", 33)));
        TestSupport::wait(std::move(refreshing));
        QCOMPARE(store->message(), success);
        QCOMPARE(store->indexes(), (QList<SupplyIndex>{month("2026-01", 60), month("2026-02", 90, true),
                                                       month("2026-03", 33)}));
        QCOMPARE(SupplyIndexes::decode(readAll(file("index-series.json"))), store->indexes());
    }

    // A series that cannot be read makes the store refuse writes. Confirming an index then keeps
    // both the load's message and the damaged file, byte for byte, so its contents are not
    // overwritten.
    void acceptanceWaitsForTheLoad()
    {
        QDir().mkpath(m_data);
        // Valid JSON, but the month is a number where a text is expected, so reading fails at the
        // entry and not at the syntax.
        const QByteArray broken = "[{\"month\": 1}]";
        QFile series(m_data + "/index-series.json");
        series.open(QIODevice::WriteOnly);
        series.write(broken);
        // The bytes must be on disk before the store loads them.
        series.close();
        auto store =
            std::make_unique<SupplyStore>(std::make_unique<SupplyDisk>(m_data), m_data + "/no-seeds");
        TestSupport::wait(store->load({}, {}));
        QVERIFY(!store->writable());
        const QString message = store->message();
        TestSupport::wait(store->acceptIndex(month("2026-01")));
        QCOMPARE(store->message(), message);
        QCOMPARE(readAll(file("index-series.json")), broken);
    }

    // Works without a load, as the configuration is set directly and nothing is fetched. The
    // store's figures must equal those of TariffMath for the same readings; the store adds the
    // choice of readings, the day from its clock and the handling of a meter change.
    void costsOfBillingPeriods()
    {
        using SupplyFixtures::reading;
        SupplyStore store(std::make_unique<SupplyDisk>(m_data), m_data + "/no-seeds");
        store.setClock([] { return QDateTime(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC); });
        SupplyConfig config;
        config.contracts = {SupplyFixtures::contract(
            "2025-01-01", "2026-01-01", true,
            {SupplyFixtures::part("energy", SupplyKind::kWh, 0.3, "2025-01-01", "2026-01-01")})};
        store.setConfig(config);
        const QList<MeterReading> meter = {reading("2025-01-01", 1000), reading("2025-02-01", 1100),
                                           reading("2025-03-01", 1180), reading("2025-06-10", 1300)};

        // The period's own readings replace the meter's of those days and come last.
        BillingPeriodSummary period{reading("2025-01-01", 990), std::nullopt, reading("2025-06-10", 1310),
                                    false};
        // The meter's 1000 and 1300 fall on the period's first and last day and give way to 990
        // and 1310. Only the two readings between them remain, and the result is not in date
        // order.
        QCOMPARE(SupplyStore::periodReadings(period, meter),
                 (QList<MeterReading>{meter[1], meter[2], period.start, period.latest}));
        // completed spreads consumption by profile and passes on the clock's day, 2025-06-15.
        // result, further down, takes the allocation from its caller and passes no day.
        const CompletedSupplyReport report = store.completed(period, meter);
        QCOMPARE(report,
                 TariffMath::completed("2025-01-01", "2025-06-10", SupplyStore::periodReadings(period, meter),
                                       config, {}, SupplyAllocation::profile, "2025-06-15"));
        QCOMPARE(store.result(period, meter, SupplyAllocation::readings),
                 TariffMath::calculate("2025-01-01", "2025-06-10", SupplyStore::periodReadings(period, meter),
                                       config, {}, SupplyAllocation::readings, std::nullopt));

        // The latest reading on the start day: the start once, an empty range.
        BillingPeriodSummary oneDay{reading("2025-03-01", 1180), std::nullopt, reading("2025-03-01", 1180),
                                    false};
        // Start and latest share 2025-03-01, so the meter's reading of that day is dropped and the
        // period's is added once, not twice.
        QCOMPARE(SupplyStore::periodReadings(oneDay, meter),
                 (QList<MeterReading>{meter[0], meter[1], meter[3], oneDay.start}));
        QCOMPARE(store.completed(oneDay, meter).notes,
                 QStringList{"Abrechnungszeitraum fehlt oder ist zu lang."});

        // A meter change inside the period: no figures.
        period.interrupted = true;
        // The readings are the same as in the first case, so the empty result comes from the
        // interrupted flag alone. A difference across two meters would be no real consumption.
        const CompletedSupplyReport interrupted = store.completed(period, meter);
        QVERIFY(interrupted.result.lines.isEmpty());
        QCOMPARE(
            interrupted.notes,
            QStringList{"2025-01-01 bis 2025-06-10: Zählerwechsel im Ablesezeitraum; getrennte Abrechnung "
                        "erforderlich."});
        const SupplyResult result = store.result(period, meter, SupplyAllocation::profile);
        QVERIFY(result.lines.isEmpty());
        QCOMPARE(result.issues, QStringList{"Zählerwechsel im Ablesezeitraum."});
        // Neither the calculations nor the refused periods leave a message in the store; the notes
        // and issues carry the reasons.
        QCOMPARE(store.message(), QString());
    }
};

ENLUMO_TEST(SupplyRefreshTest)
#include "tst_SupplyRefresh.moc"
