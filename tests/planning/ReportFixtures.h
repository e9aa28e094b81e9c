/*
 * Builds a complete set of stores for report tests from one plain description of days, readings
 * and payments. The World constructor writes the files first and then creates and loads each store
 * over them, so reports run through the same reading code as the application. The supply contract
 * is the exception and is set through its store. The insights and planning stores take their time
 * from World::now, which a test may move. A fresh data folder must be set up before a World is
 * created, because the folder path is read at construction.
 */
#pragma once

#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "insights/InsightsStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "sources/tapo/TapoMeter.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/FeedCaches.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

// The real stores a monthly report reads, over files in a fresh data folder:
// feed caches, meter readings, device histories, a supply contract and the
// planning file.
namespace ReportFixtures {

// Takes a wall-clock time in the application's time zone; without hour and minute it is the start
// of that day.
inline QDateTime brussels(QDate day, int hour = 0, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute), Dates::timeZone());
}

// What the fixture writes before the stores load.
struct Data
{
    // A day absent from the map has no measurement; it is not a day with 0 kWh.
    QMap<QDate, double> house;
    QMap<QDate, double> studio;
    // Day and kWh of the wallbox sessions.
    QList<std::pair<QDate, double>> sessions;
    QList<MeterReading> readings;
    // Device "Tapo:a" ("Trockner"): 600 W from 10:00 to 12:00 on each day.
    QList<QDate> dryerDays;
    QList<AdvancePayment> payments;
    // Goes into the planning file; catching up on missing months does nothing while it is false.
    bool monthlyReports = false;
};

using TestSupport::everyDay;

inline AdvancePayment payment(const QString& day, double amount)
{
    AdvancePayment paid;
    paid.day = day;
    paid.amount = amount;
    return paid;
}

// One active single-rate contract over 2026 at 0,30 € per kWh.
inline SupplyConfig contract2026()
{
    SupplyComponent energy;
    energy.code = QStringLiteral("energy");
    energy.name = QStringLiteral("Energie");
    energy.kind = SupplyKind::kWh;
    energy.value = 0.3;
    energy.from = QStringLiteral("2026-01-01");
    // The end date is the first day after the contract, so all of 31 December 2026 is covered.
    energy.until = QStringLiteral("2027-01-01");
    SupplyContract contract;
    contract.supplier = QStringLiteral("Test");
    contract.from = QStringLiteral("2026-01-01");
    contract.until = QStringLiteral("2027-01-01");
    contract.active = true;
    contract.compensation = true;
    contract.houseKVA = 8.0;
    contract.components = {energy};
    SupplyConfig config;
    config.contracts = {contract};
    return config;
}

// Renders sessions in the shape of a wallbox feed cache: a list of objects with a day key and the
// energy added.
inline QByteArray wallboxCache(const QList<std::pair<QDate, double>>& sessions)
{
    QJsonArray list;
    for (const auto& [day, kWh] : sessions)
        list.append(
            QJsonObject{{QStringLiteral("date"), Dates::key(day)}, {QStringLiteral("added_energy"), kWh}});
    return QJsonDocument(QJsonObject{{QStringLiteral("charging_sessions"), list}}).toJson();
}

// The stores are declared after what they are built on, so they are destroyed before it. The
// clocks capture this, so a World has to stay where it was created.
struct World
{
    QString root = Paths::dataDirectory();
    FeedNetwork network;
    std::unique_ptr<LocalData> data;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<SupplyStore> supply;
    std::unique_ptr<InsightsStore> insights;
    std::unique_ptr<PlanningStore> planning;
    // Read anew on each clock call, so assigning it moves the time for stores that are already
    // loaded.
    QDateTime now;

    World(const Data& given, QDateTime at) : now(std::move(at))
    {
        TestSupport::writeFeedCaches(root, given.house, given.studio);
        // Without sessions no file is written at all, so the wallboxes have no data instead of an
        // empty list.
        if (!given.sessions.isEmpty())
            AtomicFile::write(root + QLatin1Char('/') + Source(Source::pulsar).rawValue() +
                                  QStringLiteral(".json"),
                              wallboxCache(given.sessions), AtomicFile::Backup::None);
        data = std::make_unique<LocalData>(root, network);
        feeds = std::make_unique<FeedStore>(*data);
        TestSupport::wait(feeds->loadCachedRows());

        QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
        MeterRepository(MeterStore::defaultFilePath()).save(given.readings);
        // Has no separate load step, so the readings must be saved before this store is created.
        meter = std::make_unique<MeterStore>();

        supply = std::make_unique<SupplyStore>(root);
        supply->setConfig(contract2026());

        for (QDate day : given.dryerDays) {
            QList<TapoMeter> records;
            // Both ends are included, which gives 121 records one minute apart: 600 W over 2 h is
            // 1.2 kWh per day.
            for (QDateTime at = brussels(day, 10); at <= brussels(day, 12); at = at.addSecs(60)) {
                TapoMeter meter;
                meter.id = QStringLiteral("a");
                meter.host = QStringLiteral("192.168.1.20");
                meter.name = QStringLiteral("Trockner");
                meter.model = QStringLiteral("P110");
                meter.watts = 600;
                meter.received = at.toUTC();
                meter.status = TapoMeter::currentStatus;
                records.append(meter);
            }
            HistoryDatabase(root).append(records, QStringLiteral("Tapo/history-") + Dates::key(day) +
                                                      QStringLiteral(".jsonl"));
        }
        insights = std::make_unique<InsightsStore>(root);
        // The clock is set before the load, so no step of the load sees the real time.
        insights->setClock([this] { return now; });
        TestSupport::wait(insights->load());

        PlanningConfig config;
        config.payments = given.payments;
        config.monthlyReports = given.monthlyReports;
        AtomicFile::write(root + QStringLiteral("/planning.json"), config.encoded(),
                          AtomicFile::Backup::None);
        planning = std::make_unique<PlanningStore>(root);
        planning->setClock([this] { return now; });
        TestSupport::wait(planning->load());
    }

    // Hands out this World's own stores, so the World has to outlive any report task started with
    // them.
    PlanningStore::ReportSources sources() const { return {*feeds, *meter, *supply, *insights}; }

    QString reportsFile() const { return root + QStringLiteral("/monthly-reports.json"); }
};

} // namespace ReportFixtures
