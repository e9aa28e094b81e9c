// Supply contracts with the index series, planning, PV investments and saved
// reports, each through its store's own save and load.
#include "FileKinds.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/LocalData.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "reports/ReportStore.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using FileKinds::require;

QUuid fixedId(int i)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
}

// Text that carries the version and grows and shrinks with it.
QString stamp(const QString& word, int version)
{
    return QStringLiteral("%1 %2 %3").arg(word).arg(version).arg(QString(version % 23, QLatin1Char('x')));
}

QString dataFile(const QString& name)
{
    return QDir(LocalData::directory()).filePath(name);
}

QStringList dataFiles(const QStringList& names)
{
    QStringList globs;
    for (const QString& name : names)
        globs << QStringLiteral("home/.local/share/Enlumo/") + name;
    return globs;
}

// ---- supply: odd versions change the contracts (the store's save, which
// writes the contracts and the series), even ones accept a month of the series.

int configVersion(int version)
{
    return version % 2 ? version : version - 1;
}

int seriesVersion(int version)
{
    return version % 2 ? version - 1 : version;
}

SupplyConfig supplyConfig(int version)
{
    SupplyConfig config;
    config.migrated = true;
    config.nearZero = 10 + version % 7;
    for (int i = 0; i <= version % 3; ++i) {
        SupplyContract contract = SupplyContract::cociter();
        contract.id = fixedId(i);
        for (qsizetype c = 0; c < contract.components.size(); ++c)
            contract.components[c].id = fixedId(100 * (i + 1) + int(c));
        contract.note = stamp(QStringLiteral("Fassung"), version);
        contract.active = false;
        config.contracts.append(contract);
    }
    return config;
}

SupplyIndex indexOf(int step)
{
    return {QStringLiteral("2020-%1").arg(step / 2 % 12 + 1, 2, 10, QLatin1Char('0')), step % 4000 + 0.25,
            stamp(QStringLiteral("Lauf"), step), QStringLiteral("2025-01-01T00:00:00Z"), false};
}

// The series after the month accepts of every even step up to `version`.
QList<SupplyIndex> supplySeries(int version)
{
    QList<SupplyIndex> series;
    for (int step = std::max(2, version - 22); step <= version; step += 2) {
        const SupplyIndex index = indexOf(step);
        series.removeIf([&](const SupplyIndex& entry) { return entry.month == index.month; });
        series.append(index);
    }
    return SupplyConfig::validateIndexes(series, QStringLiteral("2025-06-01"));
}

struct Supply
{
    // No start data: the shipped seeds would merge months and history in.
    Supply() : store(std::make_unique<SupplyDisk>(LocalData::directory()), QStringLiteral("/nonexistent"))
    {
        TestSupport::wait(store.load({}, {}));
        require(store.writable(), QStringLiteral("supply load failed: %1").arg(store.message()));
    }
    SupplyStore store;
};

void saveSupply(const QString&, int version)
{
    Supply supply;
    if (version % 2) {
        supply.store.setConfig(supplyConfig(version));
        TestSupport::wait(supply.store.save());
        require(supply.store.message() ==
                    QStringLiteral("Verträge und BELIX lokal mit Vorversion gesichert."),
                QStringLiteral("supply save failed: %1").arg(supply.store.message()));
    } else {
        TestSupport::wait(supply.store.acceptIndex(indexOf(version)));
        require(supply.store.message() == QStringLiteral("Indexkorrektur bestätigt."),
                QStringLiteral("index accept failed: %1").arg(supply.store.message()));
    }
}

int versionOfConfig(const SupplyConfig& config)
{
    require(!config.contracts.isEmpty(), QStringLiteral("no contracts"));
    return FileKinds::numberAfter(QStringLiteral("Fassung"), config.contracts.first().note);
}

int versionOfSeries(const QList<SupplyIndex>& series)
{
    int version = 0;
    for (const SupplyIndex& index : series)
        version = std::max(version, FileKinds::numberAfter(QStringLiteral("Lauf"), index.source));
    return version;
}

// A previous-version file, when there is one, holds a whole earlier state.
template <typename Decode, typename Version>
void requireBackup(const QString& name, int current, Decode decode, Version version)
{
    const QString path = AtomicFile::backupPath(dataFile(name));
    if (!QFileInfo::exists(path))
        return;
    const int previous = version(decode(AtomicFile::read(path)));
    require(previous <= current, QStringLiteral("%1: the backup is newer than the file").arg(name));
}

int loadSupply(const QString&)
{
    Supply supply;
    const int config = versionOfConfig(supply.store.config());
    const int series = versionOfSeries(supply.store.indexes());
    const int version = std::max(config, series);
    require(configVersion(version) == config && seriesVersion(version) == series,
            QStringLiteral("contracts of version %1 with the series of version %2").arg(config).arg(series));
    require(supply.store.config() == supplyConfig(config),
            QStringLiteral("contracts differ from version %1").arg(config));
    require(supply.store.indexes() == supplySeries(series),
            QStringLiteral("series differs from version %1").arg(series));
    // The first start's contracts (migrated, before any version) may be the backup of version 1.
    requireBackup(SupplyStore::contractsFile, config, SupplyConfig::decode, [](const SupplyConfig& old) {
        return old.contracts.size() == 1 && old.contracts.first().note == SupplyContract::cociter().note
                   ? 0
                   : versionOfConfig(old);
    });
    requireBackup(SupplyStore::indexesFile, series, SupplyIndexes::decode, versionOfSeries);
    return version;
}

// ---- planning

PlanningConfig planningConfig(int version)
{
    PlanningConfig config;
    config.applyConfirmedPlantRatings();
    config.latitude = 50 + version % 10 * 0.01;
    for (int i = 0; i <= version % 5; ++i) {
        AdvancePayment payment;
        payment.id = fixedId(i);
        payment.day = QStringLiteral("2025-01-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        payment.amount = version + i;
        payment.note = stamp(QStringLiteral("Fassung"), version);
        config.payments.append(payment);
    }
    return config;
}

struct Planning
{
    Planning()
    {
        TestSupport::wait(store.load());
        require(store.writable(), QStringLiteral("planning load failed: %1").arg(store.message()));
    }
    PlanningStore store{LocalData::directory()};
};

void savePlanning(const QString&, int version)
{
    Planning planning;
    planning.store.setConfig(planningConfig(version));
    require(TestSupport::wait(planning.store.save()),
            QStringLiteral("planning save failed: %1").arg(planning.store.message()));
}

int loadPlanning(const QString&)
{
    Planning planning;
    const PlanningConfig& config = planning.store.config();
    require(!config.payments.isEmpty(), QStringLiteral("no payments"));
    const int version = FileKinds::numberAfter(QStringLiteral("Fassung"), config.payments.first().note);
    require(config == planningConfig(version),
            QStringLiteral("planning differs from version %1").arg(version));
    return version;
}

// ---- PV investments: the personal cards and the plants of one save.

QList<PVPersonalTariff> personalCards(int version)
{
    QList<PVPersonalTariff> cards;
    for (int i = 0; i <= version % 4; ++i) {
        PVPersonalTariff card;
        card.id = fixedId(i);
        card.from = QStringLiteral("2025-%1-01").arg(i + 1, 2, 10, QLatin1Char('0'));
        card.until = QStringLiteral("2025-%1-01").arg(i + 2, 2, 10, QLatin1Char('0'));
        card.source = stamp(QStringLiteral("Fassung"), version);
        card.fixedGrossCT = version % 100 + i;
        cards.append(card);
    }
    return cards;
}

QList<PVInvestment> plants(int version)
{
    QList<PVInvestment> list = PVInvestmentStore::seedPlants();
    list[0].investment = version;
    list[1].investment = 2.0 * version;
    list[1].annualCost = version % 50;
    list[0].configured = version % 2;
    return list;
}

struct Investments
{
    Investments()
    {
        TestSupport::wait(store.load());
        require(store.writable(), QStringLiteral("PV load failed: %1").arg(store.message()));
    }
    PVInvestmentStore store{LocalData::directory()};
};

void saveInvestments(const QString&, int version)
{
    Investments investments;
    investments.store.setPersonal(personalCards(version));
    investments.store.setPlants(plants(version));
    TestSupport::wait(investments.store.save());
    require(investments.store.message() == QStringLiteral("Investitionen und Annahmen gespeichert."),
            QStringLiteral("PV save failed: %1").arg(investments.store.message()));
}

int versionOfCards(const QList<PVPersonalTariff>& cards)
{
    require(!cards.isEmpty(), QStringLiteral("no personal cards"));
    return FileKinds::numberAfter(QStringLiteral("Fassung"), cards.first().source);
}

int loadInvestments(const QString&)
{
    Investments investments;
    const int version = versionOfCards(investments.store.personal());
    require(investments.store.personal() == personalCards(version),
            QStringLiteral("personal cards differ from version %1").arg(version));
    require(investments.store.plants() == plants(version),
            QStringLiteral("plants differ from the cards' version %1").arg(version));
    requireBackup(
        PVInvestmentStore::personalFile, version,
        [](const QByteArray& bytes) {
            return SupplyJson::fromValue<QList<PVPersonalTariff>>(SupplyJson::parse(bytes));
        },
        versionOfCards);
    requireBackup(PVInvestmentStore::plantsFile, version, PVInvestment::decodeList,
                  [](const QList<PVInvestment>& list) {
                      require(list.size() == 2, QStringLiteral("backup plants"));
                      return int(list[0].investment);
                  });
    return version;
}

// ---- reports: each save puts one report first, five ids taking turns.

EnergyReport report(int version)
{
    const QJsonObject object{
        {QStringLiteral("id"), fixedId(version % 5).toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("title"), stamp(QStringLiteral("Fassung"), version)},
        {QStringLiteral("created"), QStringLiteral("2025-03-01T10:00:00Z")},
        {QStringLiteral("from"), QStringLiteral("2025-02-01T00:00:00Z")},
        {QStringLiteral("through"), QStringLiteral("2025-02-28T00:00:00Z")},
        {QStringLiteral("resolution"), Resolution(Resolution::day).rawValue()},
        {QStringLiteral("rows"), QJsonArray()},
        {QStringLiteral("sourceStatus"), QJsonArray{stamp(QStringLiteral("Status"), version)}},
        {QStringLiteral("meterReadings"), QJsonArray()},
    };
    return EnergyReport::fromJson(object);
}

QList<EnergyReport> reports(int version)
{
    QList<EnergyReport> list;
    for (int k = version; k >= std::max(1, version - 4); --k)
        list.append(report(k));
    return list;
}

int versionOfReports(const QList<EnergyReport>& list)
{
    require(!list.isEmpty(), QStringLiteral("no reports"));
    return FileKinds::numberAfter(QStringLiteral("Fassung"), list.first().title());
}

void saveReports(const QString&, int version)
{
    ReportStore store;
    require(!store.error(), store.error().value_or(QString()));
    require(store.saved() == reports(version - 1), QStringLiteral("not the previous version"));
    TestSupport::wait(store.save(report(version)));
}

int loadReports(const QString&)
{
    ReportStore store;
    require(!store.error(), store.error().value_or(QString()));
    const int version = versionOfReports(store.saved());
    require(store.saved() == reports(version), QStringLiteral("reports differ from version %1").arg(version));
    requireBackup(QStringLiteral("reports.json"), version, ReportStore::decode, versionOfReports);
    return version;
}

const FileKinds::Registration supply{
    {QStringLiteral("supply"), saveSupply, loadSupply,
     dataFiles({SupplyStore::contractsFile, AtomicFile::backupPath(SupplyStore::contractsFile),
                SupplyStore::indexesFile, AtomicFile::backupPath(SupplyStore::indexesFile)})}};
const FileKinds::Registration planning{
    {QStringLiteral("planning"), savePlanning, loadPlanning,
     dataFiles({QStringLiteral("planning.json"), QStringLiteral("planning.backup.json")})}};
const FileKinds::Registration investments{
    {QStringLiteral("pv-investments"), saveInvestments, loadInvestments,
     dataFiles({PVInvestmentStore::plantsFile, AtomicFile::backupPath(PVInvestmentStore::plantsFile),
                PVInvestmentStore::personalFile, AtomicFile::backupPath(PVInvestmentStore::personalFile),
                PVInvestmentStore::historicalFile, AtomicFile::backupPath(PVInvestmentStore::historicalFile),
                PVInvestmentStore::annualFile, AtomicFile::backupPath(PVInvestmentStore::annualFile)})}};
const FileKinds::Registration reportKind{
    {QStringLiteral("reports"), saveReports, loadReports,
     dataFiles({QStringLiteral("reports.json"), QStringLiteral("reports.backup.json")})}};

} // namespace
