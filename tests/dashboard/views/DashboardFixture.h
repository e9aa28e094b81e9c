/*
 * Builds a complete dashboard backend for tests from a handful of options. The constructor writes
 * the cache files, meter files and Shelly files first, points the feed settings at the local peer
 * and only then creates the stores and loads the cached rows. After that a test may serve live
 * readings, append Tapo histories and load the insights, and finally ask for a page over the same
 * stores. The insights store and the page share one adjustable clock, and the seeded days appear
 * both in the cache files and in the peer's answers.
 */
#pragma once

#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "dashboard/views/InsightsDashboard.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveData.h"
#include "feeds/LiveStore.h"
#include "feeds/LocalData.h"
#include "insights/InsightsStore.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "sources/shelly/ShellyStore.h"
#include "sources/tapo/TapoMeter.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

// The real stores of the dashboard over a fresh data folder: feed rows from
// cache files, live readings and feed refreshes from a local peer, meter
// readings and starts from their files, Shelly devices from the seed and an
// insights store over Tapo histories. Everything reads the fixture's clock.
struct DashboardFixture
{
    // Members are initialised in declaration order, so the fresh home is set up before the next
    // line asks for the data folder.
    QString home = TestSupport::useFreshHome();
    QString root = Paths::dataDirectory();
    // Can be assigned during a test: the insights store and the page call back for it instead of
    // receiving a copy. The days seeded by the constructor keep the dates of this starting value.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Dates::timeZone());
    LocalHttpPeer peer;
    FeedNetwork network;
    // Destruction runs in reverse order, so the stores go before the data objects, and those
    // before the network they were built with.
    std::unique_ptr<LocalData> data;
    std::unique_ptr<LiveData> liveData;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<LiveStore> live;
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;
    std::unique_ptr<ShellyStore> shelly;
    std::unique_ptr<InsightsStore> insights;

    // What the constructor seeds; the defaults leave everything empty. The Shelly files are
    // written only if shellyLatest has entries, while shellyDevices reaches the store in either
    // case.
    struct Options
    {
        // Daily PV of the last days, today last; absent values stay missing.
        QList<std::pair<std::optional<double>, std::optional<double>>> days;
        QList<MeterReading> readings;
        QList<MeterReading> starts;
        QList<ShellyDevice> shellyDevices;
        QList<ShellySample> shellyLatest;
    };

    // The order matters: files and connection settings are in place before any store is created.
    // On return the cached feed rows and the Shelly store are loaded, but live readings wait for
    // serveLive and the insights for loadInsights.
    explicit DashboardFixture(const Options& options = {})
    {
        QDir().mkpath(root);
        network.setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        // Each key becomes a path on the peer, for example house becomes /house.json. The paths in
        // serveLive have to match these names.
        for (const char* key : {"house", "studio", "pulsar", "tesla", "teslaHistory", "homeConnect"})
            settings.urls.insert(QLatin1String(key),
                                 peer.url(QStringLiteral("/%1.json").arg(QLatin1String(key))).toString());
        ConnectionPreferences::install(settings);

        QJsonObject house, studio;
        const QDate today = Dates::day(clock);
        for (qsizetype i = 0; i < options.days.size(); ++i) {
            // Counts back from today. With three entries and today 1 March 2026, i = 0 gives 27
            // February and i = 2 gives 1 March.
            const QString day = Dates::key(today.addDays(i - options.days.size() + 1));
            // The two plants differ in shape: a house day is an object with a total, a studio day
            // a bare number. An absent value writes no key, so the day is missing and not zero.
            if (options.days[i].first)
                house.insert(day, QJsonObject{{"total", *options.days[i].first}});
            if (options.days[i].second)
                studio.insert(day, *options.days[i].second);
        }
        m_daily[Source::house] = house;
        m_daily[Source::studio] = studio;
        // Each source gets a file. Without seeded days it holds an empty object, also for the
        // house and the studio.
        for (Source source : Source::allCases()) {
            QByteArray bytes = "{}";
            if ((source == Source::house || source == Source::studio) && !m_daily[source].isEmpty())
                bytes = QJsonDocument(daily(source)).toJson();
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
        }
        // Both files are saved even for empty lists, and before the meter and billing stores are
        // created further down.
        MeterRepository(MeterStore::defaultFilePath()).save(options.readings);
        MeterRepository(BillingStore::defaultFilePath()).save(options.starts);
        // Readings decide here, not devices: with devices alone no Shelly folder is made and the
        // store has just the seed passed to its constructor.
        if (!options.shellyLatest.isEmpty()) {
            QDir().mkpath(root + "/Shelly");
            QJsonArray devices, latest;
            for (const ShellyDevice& device : options.shellyDevices)
                devices.append(device.toJson());
            for (const ShellySample& sample : options.shellyLatest)
                latest.append(sample.toJson());
            AtomicFile::write(root + "/Shelly/devices.json", QJsonDocument(devices).toJson(),
                              AtomicFile::Backup::None);
            AtomicFile::write(root + "/Shelly/latest.json", QJsonDocument(latest).toJson(),
                              AtomicFile::Backup::None);
        }

        data = std::make_unique<LocalData>(root, network);
        liveData = std::make_unique<LiveData>(network);
        feeds = std::make_unique<FeedStore>(*data);
        live = std::make_unique<LiveStore>(*liveData);
        meter = std::make_unique<MeterStore>();
        billing = std::make_unique<BillingStore>();
        shelly = std::make_unique<ShellyStore>(root, options.shellyDevices);
        insights = std::make_unique<InsightsStore>(root);
        // The lambda keeps a pointer to this fixture, so the fixture must stay where it was built
        // for as long as the store lives.
        insights->setClock([this] { return clock; });
        TestSupport::wait(feeds->loadCachedRows());
        TestSupport::wait(shelly->load());
    }

    InsightsDashboard::Stores stores() { return {*feeds, *live, *meter, *billing, *shelly, *insights}; }

    // The page uses the fixture's stores and clock, so it must be destroyed before the fixture. A
    // refreshFeeds link given by the test is kept; otherwise the page refreshes the fixture's
    // feeds, which ask the peer.
    std::unique_ptr<InsightsDashboard> page(InsightsDashboard::Links links = {})
    {
        if (!links.refreshFeeds)
            links.refreshFeeds = [this] { return feeds->refresh(); };
        auto built = std::make_unique<InsightsDashboard>(stores(), std::move(links), nullptr,
                                                         [this] { return clock; });
        // Sized but not shown; showing it is left to the test.
        built->resize(1100, 2400);
        return built;
    }

    // Converts to UTC before formatting, so noon in Brussels on 1 March 2026 becomes
    // 2026-03-01T11:00:00Z.
    static QString iso(const QDateTime& instant) { return instant.toUTC().toString(Qt::ISODate); }

    // The house and studio live readings measured at the given times, and the
    // charger's; a feed without a time answers 503.
    void serveLive(std::optional<QDateTime> house, double houseWatts, std::optional<QDateTime> studio,
                   double studioWatts, std::optional<QDateTime> tesla = std::nullopt)
    {
        // The answer repeats the seeded days next to the live value, so a feed refresh from the
        // same address finds them as well.
        if (house)
            peer.serve("/house.json", 200,
                       QJsonDocument(QJsonObject{{"daily", m_daily[Source::house]},
                                                 {"latest", QJsonObject{{"pv_power", houseWatts},
                                                                        {"timestamp", iso(*house)}}}})
                           .toJson());
        else
            peer.serve("/house.json", 503, "{}");
        if (studio)
            peer.serve(
                "/studio.json", 200,
                QJsonDocument(
                    QJsonObject{
                        {"generation", QJsonObject{{"this_day", m_daily[Source::studio]}}},
                        {"datapoints",
                         QJsonObject{{"a", QJsonObject{{"p", QJsonObject{{"timestamp", iso(*studio)},
                                                                         {"pv_total", studioWatts}}}}}}}})
                    .toJson());
        else
            peer.serve("/studio.json", 503, "{}");
        // Only the time can be chosen; power and lifetime energy are fixed.
        if (tesla)
            peer.serve(
                "/tesla.json", 200,
                QJsonDocument(QJsonObject{{"summary", QJsonObject{{"ok", true}}},
                                          {"derived", QJsonObject{{"estimated_power_kw", 3.5},
                                                                  {"lifetime_energy_kwh", 900}}},
                                          {"collector", QJsonObject{{"finished_at_utc", iso(*tesla)}}}})
                    .toJson());
        else
            peer.serve("/tesla.json", 503, "{}");
        // These two answers always succeed and do not follow the clock. 11:00 local is an hour
        // before the starting clock, while 11:00 UTC is exactly its noon in Brussels.
        peer.serve(
            "/teslaHistory.json", 200,
            R"({"schema":"tesla_charger_history_v1","sessions":[],"generated_at_local":"2026-03-01 11:00:00"})");
        peer.serve("/homeConnect.json", 200, R"({"generated_at":"2026-03-01T11:00:00Z","appliances":[]})");
        // Comes last, because the refresh has to find all answers in place. It is waited for, so
        // the live store is up to date on return.
        TestSupport::wait(live->refresh());
    }

    // Tapo readings of one device, one batch per Brussels day.
    void tapo(const QString& id, const QString& name,
              const QList<std::pair<QDateTime, double>>& readings) const
    {
        // Groups by local day, since each day has a history file of its own. Readings at 23:59 and
        // 00:01 end up in two files; an empty list writes none.
        QMap<QString, QList<TapoMeter>> byDay;
        for (const auto& [at, watts] : readings) {
            TapoMeter meter;
            meter.id = id;
            meter.host = QStringLiteral("192.168.1.20");
            meter.name = name;
            meter.model = QStringLiteral("P110");
            meter.watts = watts;
            // Stored in UTC although the file is picked by the local day: 00:30 on 1 March in
            // Brussels is received at 23:30 UTC on 28 February, yet belongs to the file of 1
            // March.
            meter.received = at.toUTC();
            meter.status = TapoMeter::currentStatus;
            byDay[Dates::key(at)].append(meter);
        }
        for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
            HistoryDatabase(root).append(it.value(), QStringLiteral("Tapo/history-") + it.key() +
                                                         QStringLiteral(".jsonl"));
    }

    // Kept out of the constructor so that a test can write its Tapo histories first.
    void loadInsights() { TestSupport::wait(insights->load()); }

private:
    // The house plant's days under "daily", the studio's under "generation".
    QJsonObject daily(Source source) const
    {
        if (source == Source::house)
            return QJsonObject{{"daily", m_daily[source]}};
        // Any source but the house gets the studio's shape; the constructor asks for these two
        // only.
        return QJsonObject{{"generation", QJsonObject{{"this_day", m_daily[source]}}}};
    }

    // The seeded days by source, filled once in the constructor. Cache files and live answers both
    // draw on it, so a refresh returns the same days as the cache.
    QMap<Source, QJsonObject> m_daily;
};
