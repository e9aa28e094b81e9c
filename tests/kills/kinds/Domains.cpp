// Supply contracts with the index series and the feed for review, planning,
// PV investments and saved reports, each through its store's own save and load.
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

// ---- supply: the versions take turns. One saves changed contracts with a
// series one month longer, as the store holds it when its series changed
// since the file was read (here the series read at the load is that one);
// one fetches a feed with one more month, which the refresh writes into the
// series and keeps for review; one saves changed contracts alone. Each is
// one save of two files, and the first changes both.

enum class SupplyStep
{
    Both,
    Refresh,
    Contracts,
};

SupplyStep stepOf(int version)
{
    switch (version % 3) {
    case 1:
        return SupplyStep::Both;
    case 2:
        return SupplyStep::Refresh;
    default:
        return SupplyStep::Contracts;
    }
}

// The last version up to `version` whose step changes the file; 0 for the first start's.
template <typename Changes> int lastChange(int version, Changes changes)
{
    while (version > 0 && !changes(stepOf(version)))
        --version;
    return version;
}

int contractsVersion(int version)
{
    return lastChange(version, [](SupplyStep step) { return step != SupplyStep::Refresh; });
}

int seriesVersion(int version)
{
    return lastChange(version, [](SupplyStep step) { return step != SupplyStep::Contracts; });
}

int feedVersion(int version)
{
    return lastChange(version, [](SupplyStep step) { return step == SupplyStep::Refresh; });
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

// The month a step adds to the series, the one after the step before's.
SupplyIndex indexOf(int step)
{
    const int month = step - 1;
    return {QStringLiteral("%1-%2").arg(1900 + month / 12).arg(month % 12 + 1, 2, 10, QLatin1Char('0')),
            step % 4000 + 0.25, stamp(QStringLiteral("Lauf"), step), QStringLiteral("2025-01-01T00:00:00Z"),
            false};
}

CociterFeed feedOf(int step)
{
    CociterFeed feed;
    feed.generated = QStringLiteral("2025-01-01T00:00:00Z");
    feed.status = QStringLiteral("ok");
    feed.indexes = {indexOf(step)};
    feed.warnings = {stamp(QStringLiteral("Lauf"), step)};
    return feed;
}

// The series after every step up to `version` that adds a month; a fetched
// month is marked as such.
QList<SupplyIndex> supplySeries(int version)
{
    QList<SupplyIndex> series;
    for (int step = 1; step <= version; ++step) {
        if (stepOf(step) == SupplyStep::Contracts)
            continue;
        SupplyIndex index = indexOf(step);
        index.automatic = stepOf(step) == SupplyStep::Refresh;
        series.append(index);
    }
    return series;
}

// The feed is the disk's network answer, and the series it reads may be
// another than its file's; the files go through the store.
class FeedDisk : public SupplyDisk
{
public:
    FeedDisk(std::optional<CociterFeed> feed, std::optional<QList<SupplyIndex>> series)
        : SupplyDisk(LocalData::directory()), m_feed(std::move(feed)), m_series(std::move(series))
    {
    }
    QCoro::Task<CociterFeed> fetch() override
    {
        require(m_feed.has_value(), QStringLiteral("no feed to fetch"));
        co_return *m_feed;
    }

protected:
    QCoro::Task<std::optional<QByteArray>> readBytes(QString name) override
    {
        if (m_series && name == SupplyStore::indexesFile)
            co_return SupplyJson::encode(SupplyJson::toValue(*m_series));
        co_return co_await SupplyDisk::readBytes(std::move(name));
    }

private:
    std::optional<CociterFeed> m_feed;
    std::optional<QList<SupplyIndex>> m_series;
};

struct Supply
{
    // No start data: the shipped seeds would merge months and history in.
    explicit Supply(std::optional<CociterFeed> feed = std::nullopt,
                    std::optional<QList<SupplyIndex>> series = std::nullopt)
        : store(std::make_unique<FeedDisk>(std::move(feed), std::move(series)),
                QStringLiteral("/nonexistent"))
    {
        TestSupport::wait(store.load({}, {}));
        require(store.writable(), QStringLiteral("supply load failed: %1").arg(store.message()));
    }
    SupplyStore store;
};

void saveSupply(const QString&, int version)
{
    if (stepOf(version) == SupplyStep::Refresh) {
        Supply supply(feedOf(version));
        TestSupport::wait(supply.store.refresh(true));
        require(supply.store.pending() == feedOf(version),
                QStringLiteral("refresh failed: %1").arg(supply.store.message()));
        return;
    }
    // The series that the save is to write differs from the one the first
    // start writes, which comes first.
    if (!QFileInfo::exists(dataFile(SupplyStore::indexesFile)))
        Supply firstStart;
    Supply supply(std::nullopt, stepOf(version) == SupplyStep::Both
                                    ? std::optional<QList<SupplyIndex>>(supplySeries(version))
                                    : std::nullopt);
    supply.store.setConfig(supplyConfig(version));
    TestSupport::wait(supply.store.save());
    require(supply.store.message() == QStringLiteral("Verträge und BELIX lokal mit Vorversion gesichert."),
            QStringLiteral("supply save failed: %1").arg(supply.store.message()));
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

int versionOfFeed(const std::optional<CociterFeed>& feed)
{
    if (!feed)
        return 0;
    require(!feed->warnings.isEmpty(), QStringLiteral("a feed without its version"));
    return FileKinds::numberAfter(QStringLiteral("Lauf"), feed->warnings.first());
}

// The first start's contracts: the built-in template alone.
bool firstStart(const SupplyConfig& config)
{
    return config.migrated && config.contracts.size() == 1 &&
           config.contracts.first().note == SupplyContract::cociter().note;
}

// Whether bytes, decoded as the store reads them, are the version `check` wants.
template <typename Decode, typename Check> auto holding(Decode decode, Check check)
{
    return [decode, check](const QByteArray& bytes, int version) {
        try {
            return check(decode(bytes), version);
        } catch (const std::exception&) {
            return false;
        }
    };
}

int loadSupply(const QString&)
{
    Supply supply;
    const int contracts = versionOfConfig(supply.store.config());
    const int series = versionOfSeries(supply.store.indexes());
    const int feed = versionOfFeed(supply.store.pending());
    const int version = std::max(contracts, series);
    require(contractsVersion(version) == contracts && seriesVersion(version) == series &&
                feedVersion(version) == feed,
            QStringLiteral("contracts of version %1, the series of %2, the feed for review of %3")
                .arg(contracts)
                .arg(series)
                .arg(feed));
    require(supply.store.config() == supplyConfig(contracts),
            QStringLiteral("contracts differ from version %1").arg(contracts));
    require(supply.store.indexes() == supplySeries(series),
            QStringLiteral("series differs from version %1").arg(series));
    require(feed == 0 || supply.store.pending() == feedOf(feed),
            QStringLiteral("the feed for review differs from version %1").arg(feed));

    // Version 0 of the contracts is the first start's.
    FileKinds::requireBackup(dataFile(SupplyStore::contractsFile), contracts,
                             contracts > 0 ? contractsVersion(contracts - 1) : -1,
                             holding(SupplyConfig::decode, [](const SupplyConfig& config, int v) {
                                 return v == 0 ? firstStart(config) : config == supplyConfig(v);
                             }));
    // The first start writes an empty series, and every save writes it again.
    FileKinds::requireBackup(dataFile(SupplyStore::indexesFile), series,
                             series > 0 ? seriesVersion(series - 1) : -1,
                             holding(SupplyIndexes::decode, [](const QList<SupplyIndex>& list, int v) {
                                 return list == supplySeries(v);
                             }));
    if (feed > 0) {
        const int previous = feedVersion(feed - 1);
        FileKinds::requireBackup(
            dataFile(SupplyStore::reviewFile), feed, previous > 0 ? previous : -1,
            holding(CociterFeed::decode, [](const CociterFeed& fed, int v) { return fed == feedOf(v); }));
    }
    return version;
}

// A save of two files cut off: its journal is there.
bool supplyJournal(const QString&)
{
    for (const QString& first : {SupplyStore::contractsFile, SupplyStore::indexesFile})
        if (QFileInfo::exists(dataFile(QFileInfo(first).completeBaseName() + QStringLiteral(".saving.json"))))
            return true;
    return false;
}

// ---- planning: every fourth version is saved as an older program left it,
// before the plant ratings were confirmed; the next load takes them over
// and keeps the file it replaced as "planning.backup.json".

bool older(int version)
{
    return version % 4 == 0;
}

// As saved; `loaded`: as the load gives it back.
PlanningConfig planningConfig(int version, bool loaded)
{
    PlanningConfig config;
    if (loaded || !older(version))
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
    planning.store.setConfig(planningConfig(version, false));
    require(TestSupport::wait(planning.store.save()),
            QStringLiteral("planning save failed: %1").arg(planning.store.message()));
}

int loadPlanning(const QString&)
{
    Planning planning;
    const PlanningConfig& config = planning.store.config();
    require(!config.payments.isEmpty(), QStringLiteral("no payments"));
    const int version = FileKinds::numberAfter(QStringLiteral("Fassung"), config.payments.first().note);
    require(config == planningConfig(version, true),
            QStringLiteral("planning differs from version %1").arg(version));
    // Once loaded, the backup is the file of the latest older version as it was saved.
    const int kept = version - version % 4;
    const QString backup = dataFile(QStringLiteral("planning.backup.json"));
    if (kept == 0)
        require(!QFileInfo::exists(backup), QStringLiteral("a backup before any older version"));
    else
        require(QFileInfo::exists(backup) &&
                    AtomicFile::read(backup) == planningConfig(kept, false).encoded(),
                QStringLiteral("the backup is not version %1 as saved").arg(kept));
    return version;
}

// Saved by an older program and not yet loaded.
bool planningUnconfirmed(const QString&)
{
    const QString path = dataFile(QStringLiteral("planning.json"));
    return QFileInfo::exists(path) &&
           PlanningConfig::read(AtomicFile::read(path)).applyConfirmedPlantRatings();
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
    const int previous = version > 1 ? version - 1 : -1;
    FileKinds::requireBackup(
        dataFile(PVInvestmentStore::personalFile), version, previous,
        holding(
            [](const QByteArray& bytes) {
                return SupplyJson::fromValue<QList<PVPersonalTariff>>(SupplyJson::parse(bytes));
            },
            [](const QList<PVPersonalTariff>& cards, int v) { return cards == personalCards(v); }));
    FileKinds::requireBackup(dataFile(PVInvestmentStore::plantsFile), version, previous,
                             holding(PVInvestment::decodeList, [](const QList<PVInvestment>& list, int v) {
                                 return list == plants(v);
                             }));
    return version;
}

bool investmentsJournal(const QString&)
{
    return QFileInfo::exists(dataFile(QFileInfo(PVInvestmentStore::personalFile).completeBaseName() +
                                      QStringLiteral(".saving.json")));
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
    FileKinds::requireBackup(dataFile(QStringLiteral("reports.json")), version,
                             version > 1 ? version - 1 : -1,
                             holding(ReportStore::decode, [](const QList<EnergyReport>& list, int v) {
                                 return list == reports(v);
                             }));
    return version;
}

const FileKinds::Registration supply{
    {QStringLiteral("supply"), saveSupply, loadSupply,
     dataFiles({SupplyStore::contractsFile, AtomicFile::backupPath(SupplyStore::contractsFile),
                SupplyStore::indexesFile, AtomicFile::backupPath(SupplyStore::indexesFile),
                SupplyStore::reviewFile, AtomicFile::backupPath(SupplyStore::reviewFile)}),
     supplyJournal}};
const FileKinds::Registration planning{
    {QStringLiteral("planning"), savePlanning, loadPlanning,
     dataFiles({QStringLiteral("planning.json"), QStringLiteral("planning.backup.json")}),
     planningUnconfirmed}};
const FileKinds::Registration investments{
    {QStringLiteral("pv-investments"), saveInvestments, loadInvestments,
     dataFiles({PVInvestmentStore::plantsFile, AtomicFile::backupPath(PVInvestmentStore::plantsFile),
                PVInvestmentStore::personalFile, AtomicFile::backupPath(PVInvestmentStore::personalFile),
                PVInvestmentStore::historicalFile, AtomicFile::backupPath(PVInvestmentStore::historicalFile),
                PVInvestmentStore::annualFile, AtomicFile::backupPath(PVInvestmentStore::annualFile)}),
     investmentsJournal}};
const FileKinds::Registration reportKind{
    {QStringLiteral("reports"), saveReports, loadReports,
     dataFiles({QStringLiteral("reports.json"), QStringLiteral("reports.backup.json")})}};

} // namespace
