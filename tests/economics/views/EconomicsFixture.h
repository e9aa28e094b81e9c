/*
 * Sets up the stores behind the PV valuation on real files, so that tests exercise reading and
 * decoding too. The constructor takes a plain description of the data, writes the matching files
 * and then builds each store on top of them. Feed rows are loaded at once, while supply and
 * investments wait for load(). All paths derive from one fresh home folder.
 */
#pragma once

#include "core/Dates.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "platform/AtomicFile.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyIndex.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

// The real stores of the PV valuation over files in a fresh data folder:
// daily rows of both plants, meter and official readings, the supply
// files, the plants and, when asked, the shipped tariff references.
struct EconomicsFixture
{
    // The input of a test. By default it covers the 31 days of March 2024 with 2 kWh a day for the
    // house and 1 kWh for the studio, so 62 and 31 kWh in total.
    struct Files
    {
        QString firstDay = QStringLiteral("2024-03-01");
        int days = 31;
        double house = 2;
        double studio = 1;
        QList<MeterReading> starts;
        QList<MeterReading> readings;
        QList<PVInvestment> plants;
        QList<SupplyIndex> indexes;
        bool annual = false;
        // A day (index from firstDay) the studio feed lacks.
        int studioGap = -1;
    };

    // Members are initialised in the order they are declared, so home must precede the paths built
    // from it. They are destroyed in reverse, which lets the feeds go before the local data and
    // the local data before the network they were built on.
    QString home = TestSupport::useFreshHome();
    QString data = home + QStringLiteral("/data");
    QString startData = home + QStringLiteral("/Startdaten");
    FeedNetwork network;
    std::unique_ptr<LocalData> local;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;
    std::unique_ptr<SupplyStore> supply;
    std::unique_ptr<PVInvestmentStore> investments;

    static MeterReading reading(const QString& day, double value) { return {day, value, {}, false}; }

    // A plant with round figures that is already marked as configured. With contracts set, the
    // historical comparison is switched off and a fallback price of 0.25 is given.
    static PVInvestment plant(const QString& id, const QString& commissioned, bool contracts = false)
    {
        PVInvestment result(id, commissioned);
        result.configured = true;
        result.investment = 100;
        result.annualCost = 36.6;
        result.selfUse = 1;
        if (contracts) {
            result.historicalEnergyComparison = false;
            result.fallbackPrice = 0.25;
        }
        return result;
    }

    static void put(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    // Gives an empty array when the path cannot be opened; put() would then write an empty file.
    static QByteArray resource(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    explicit EconomicsFixture(const Files& files)
    {
        const QString root = data + QStringLiteral("/Enlumo");
        QDir().mkpath(root);
        // Every source gets a cache file, also those without rows, for which the bytes stay "{}".
        for (Source source : Source::allCases()) {
            // A cache that does not decode keeps the shipped start data out.
            QByteArray bytes = "{}";
            const double kWh = source == Source::house ? files.house : files.studio;
            // The day is dereferenced unchecked, so firstDay must be a valid ISO date.
            const QDate first = *Dates::parse(files.firstDay);
            if (source == Source::house) {
                // The two feeds differ in shape: the house nests an object per day, as in
                // {"daily": {"2024-03-01": {"total": 2}}}, while the studio holds plain numbers
                // under generation and this_day.
                QJsonObject daily;
                for (int i = 0; i < files.days; ++i)
                    daily.insert(first.addDays(i).toString(Qt::ISODate), QJsonObject{{"total", kWh}});
                bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
            } else if (source == Source::studio) {
                QJsonObject days;
                for (int i = 0; i < files.days; ++i) {
                    // The missing day gets no key at all, which is different from a day with 0
                    // kWh. The default of -1 matches no index, so nothing is left out.
                    if (i != files.studioGap)
                        days.insert(first.addDays(i).toString(Qt::ISODate), kWh);
                }
                bytes = QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", days}}}}).toJson();
            }
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
        }
        local = std::make_unique<LocalData>(root, network);
        feeds = std::make_unique<FeedStore>(*local);
        // The caches have to be on disk by now, and waiting here means that the daily rows are
        // ready when the constructor returns.
        TestSupport::wait(feeds->loadCachedRows());

        // Both files are saved through the repository class that the stores are given next, so the
        // format on disk matches what they read.
        MeterRepository(data + "/meter-readings.json").save(files.readings);
        MeterRepository(data + "/billing-periods.json").save(files.starts);
        // The fixture creates nothing at the second path, so only the readings of the test count.
        // The supply store below gets such an unused path as well.
        meter = std::make_unique<MeterStore>(MeterRepository(data + "/meter-readings.json"), data + "/none");
        billing =
            std::make_unique<BillingStore>(MeterRepository(data + "/billing-periods.json"), data + "/none");

        put(data + "/" + SupplyStore::indexesFile, SupplyIndexes::encoded(files.indexes));
        supply = std::make_unique<SupplyStore>(std::make_unique<SupplyDisk>(data), data + "/no-seeds");

        // With no plants given, the file is not written at all, so the store meets a missing file
        // and not an empty list.
        if (!files.plants.isEmpty())
            put(data + "/" + PVInvestmentStore::plantsFile, PVInvestment::encodeList(files.plants));
        // The folder exists in either case; without annual it stays empty and no shipped tariff
        // reference takes part.
        QDir().mkpath(startData);
        if (files.annual) {
            put(startData + "/historical-cociter.json", resource(":/Startdaten/historical-cociter.json"));
            put(startData + "/annual-cociter.json", resource(":/Startdaten/annual-cociter.json"));
        }
        investments = std::make_unique<PVInvestmentStore>(data, startData);
    }

    // Separate from the constructor, so a test can still change files or stores first. Supply is
    // loaded to its end before the investments begin.
    void load()
    {
        TestSupport::wait(supply->load({}, {}));
        TestSupport::wait(investments->load());
    }
};
