/*
 * Checks a one-file backup, parks it beside the data folder and, at the next launch, swaps its
 * content in as that folder. validatedFiles decodes the envelope and sends each supported file
 * through check, which picks the owner's decoder by exact name or path prefix; a throw from one of
 * them rejects the whole backup. queue stores the raw bytes after that pass, and applyAtLaunch
 * runs the pass again, unpacks into a staging folder and then renames. The two share no memory,
 * just names on disk, and a journal file tells a later launch how far an interrupted swap came.
 */
#include "Recovery.h"

#include "BackupInspection.h"
#include "core/BackupFiles.h"
#include "core/Dates.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "economics/AnnualCOCITER.h"
#include "economics/HistoricalCOCITER.h"
#include "economics/PVInvestment.h"
#include "economics/PVPersonalTariff.h"
#include "feeds/ConnectionSettings.h"
#include "forecast/FusionForecast.h"
#include "insights/InsightsConfig.h"
#include "planning/PlanningConfig.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/FileSync.h"
#include "sources/collector/CollectorConfiguration.h"
#include "sources/collector/CollectorRecord.h"
#include "sources/shelly/ShellyArchive.h"
#include "sources/shelly/ShellyDevice.h"
#include "sources/shelly/ShellySample.h"
#include "sources/tapo/TapoArchive.h"
#include "sources/tapo/TapoError.h"
#include "sources/tuya/TuyaArchive.h"
#include "supply/CociterFeed.h"
#include "supply/SupplyConfig.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <functional>

namespace {

using Check = std::function<void(const QByteArray&)>;

// Compares the number of different ids with the list length: ids a, b, a give 2 against 3 and
// throw. An empty list passes.
template <typename T> void distinctIds(const QList<T>& list, const QString& message)
{
    QSet<QString> ids;
    for (const T& element : list)
        ids.insert(element.id);
    if (ids.size() != list.size())
        throw MeterError::invalid(message);
}

template <typename T> void eachValid(const QList<T>& list)
{
    for (const T& element : list)
        element.validate();
}

void connections(const QByteArray& content)
{
    ConnectionSettings::fromJson(content).validated();
}

void collector(const QByteArray& content)
{
    CollectorConfiguration::fromJson(
        Json::parseObject(content, QStringLiteral("Die Pi-Einstellungen sind kein JSON-Objekt.")))
        .validate();
}

void tapoDevices(const QByteArray& content)
{
    // The reader checks ids and addresses itself; the restore names the list.
    try {
        TapoArchive::decode(content);
    } catch (const TapoError&) {
        throw MeterError::invalid(QStringLiteral("Ungültige Tapo-Geräteliste"));
    }
}

void tuyaDevices(const QByteArray& content)
{
    try {
        TuyaArchive::decode(content);
    } catch (const TapoError&) {
        throw MeterError::invalid(QStringLiteral("Ungültige Tuya-Geräteliste"));
    }
}

void shellyDevices(const QByteArray& content)
{
    const QList<ShellyDevice> devices = ShellyArchive::decodeDevices(content);
    distinctIds(devices, QStringLiteral("Doppelte Shelly-Messstellen"));
    eachValid(devices);
}

void shellyOther(const QString& path, const QByteArray& content)
{
    // devices.json and its backup never come here, since check finds them in table first. What is
    // left must be latest.json or have /history- in its path; another Shelly name fails the
    // restore instead of being carried along unread.
    if (path != QLatin1String("Shelly/latest.json") && !path.contains(QLatin1String("/history-")))
        throw MeterError::invalid(QStringLiteral("Unbekannte Shelly-Datei: ") + path);
    if (path.endsWith(QLatin1String(".jsonl")))
        eachValid(HistoryLines::decode<ShellySample>(content));
    else
        eachValid(ShellyArchive::decodeSamples(content));
}

void collectorDay(const QByteArray& content)
{
    eachValid(HistoryLines::decode<CollectorRecord>(content));
}

void supply(const QByteArray& content)
{
    SupplyConfig::decode(content).validated();
}

void indexSeries(const QByteArray& content)
{
    // The current UTC time enters the check, so the same bytes are judged against the clock of
    // each run, such as when queued and again at launch.
    SupplyConfig::validateIndexes(SupplyIndexes::decode(content),
                                  Dates::key(QDateTime::currentDateTimeUtc()));
}

void cociter(const QByteArray& content)
{
    CociterFeed::decode(content).validated();
}

// The forecast cache and the tariff files are written and read by SupplyDisk.
template <typename T> T supplyDisk(const QByteArray& content)
{
    return SupplyJson::fromValue<T>(SupplyJson::parse(content));
}

void fusion(const QByteArray& content)
{
    supplyDisk<FusionForecast>(content).validated();
}

void personalTariffs(const QByteArray& content)
{
    // The list goes to validate as a whole, unlike the investments below, which are checked one by
    // one.
    PVPersonalTariff::validate(supplyDisk<QList<PVPersonalTariff>>(content));
}

void annual(const QByteArray& content)
{
    supplyDisk<AnnualCOCITER>(content).validated();
}

void historical(const QByteArray& content)
{
    supplyDisk<HistoricalCOCITER>(content).validated();
}

void investments(const QByteArray& content)
{
    eachValid(PVInvestment::decodeList(content));
}

void planning(const QByteArray& content)
{
    PlanningConfig::decode(content).validated();
}

void insights(const QByteArray& content)
{
    InsightsConfig::decode(content).validated();
}

// Each owner's file with the decoder its store reads it with and the owner's
// own checks. Files not named here are left to the inspection.
const QHash<QString, Check>& table()
{
    // Built once at the first call and then shared. check compares an iterator from one call with
    // the end from another, which works only because both calls return this same hash.
    static const QHash<QString, Check> checks{
        {QStringLiteral("collector.json"), collector},
        {QStringLiteral("connections.json"), connections},
        {QStringLiteral("connections.backup.json"), connections},
        {QStringLiteral("fusion-forecast.json"), fusion},
        {QStringLiteral("fusion-forecast.backup.json"), fusion},
        {QStringLiteral("supply-contracts.json"), supply},
        {QStringLiteral("supply-contracts.backup.json"), supply},
        {QStringLiteral("index-series.json"), indexSeries},
        {QStringLiteral("index-series.backup.json"), indexSeries},
        {QStringLiteral("cociter-review.json"), cociter},
        {QStringLiteral("cociter-review.backup.json"), cociter},
        {QStringLiteral("pv-personal-tariffs.json"), personalTariffs},
        {QStringLiteral("pv-personal-tariffs.backup.json"), personalTariffs},
        {QStringLiteral("pv-investments.json"), investments},
        {QStringLiteral("pv-investments.backup.json"), investments},
        {QStringLiteral("annual-cociter.json"), annual},
        {QStringLiteral("annual-cociter.backup.json"), annual},
        {QStringLiteral("historical-cociter.json"), historical},
        {QStringLiteral("historical-cociter.backup.json"), historical},
        {QStringLiteral("planning.json"), planning},
        {QStringLiteral("planning.backup.json"), planning},
        {QStringLiteral("insights.json"), insights},
        {QStringLiteral("insights.backup.json"), insights},
        {QStringLiteral("Tapo/devices.json"), tapoDevices},
        {QStringLiteral("Tuya/devices.json"), tuyaDevices},
        {QStringLiteral("Shelly/devices.json"), shellyDevices},
        {QStringLiteral("Shelly/devices.backup.json"), shellyDevices},
    };
    return checks;
}

// An exact name in table wins, then the Shelly/ prefix, then Collector/history-. A path matching
// none of them, meter-readings.json for one, returns without a throw and so counts as accepted
// here.
void check(const QString& path, const QByteArray& content)
{
    const auto found = table().constFind(path);
    if (found != table().constEnd()) {
        (*found)(content);
        return;
    }
    if (path.startsWith(QLatin1String("Shelly/"))) {
        shellyOther(path, content);
        return;
    }
    if (path.startsWith(QLatin1String("Collector/history-")))
        collectorDay(content);
}

QString parentOf(const QString& root)
{
    // cleanPath drops a trailing slash first: /data/app/ becomes /data/app and yields /data.
    // Without it the result would be /data/app itself, and the pending file and staging would land
    // inside the folder to be swapped.
    return QFileInfo(QDir::cleanPath(root)).absolutePath();
}

bool present(const QString& path)
{
    const QFileInfo info(path);
    // exists follows links, so a dangling link would look like a free name; isSymLink makes it
    // count as taken.
    return info.exists() || info.isSymLink();
}

void renamePath(const QString& from, const QString& to)
{
    if (!FileSync::rename(from, to))
        throw FileError(QStringLiteral("„%1“ konnte nicht nach „%2“ verschoben werden.").arg(from, to));
}

void removeFile(const QString& path)
{
    if (!QFile::remove(path))
        throw FileError(QStringLiteral("„%1“ konnte nicht entfernt werden.").arg(path));
}

void makePath(const QString& folder)
{
    if (!FileSync::makeFolders(folder))
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden.").arg(folder));
}

// After a failed step 9 or 10: the old folder goes back where it was.
[[noreturn]] void rollBack(const QString& root, const QString& previous)
{
    // previous was freed before the swap began, so whatever sits there now is the folder just
    // moved away. If root is still there, the first rename failed and nothing has to go back.
    if (!present(root) && present(previous))
        renamePath(previous, root);
    // Rethrows the exception being handled, so this may be called only from inside a catch block.
    // The journal and the pending file stay for the next launch.
    throw;
}

} // namespace

namespace Recovery {

QMap<QString, QByteArray> validatedFiles(const QByteArray& bytes)
{
    BackupInspection::inspect(bytes);
    const QJsonObject envelope = BackupInspection::readEnvelope(bytes);
    // A missing or non-object entry becomes an empty object, which would fail at the required
    // names below.
    const QJsonObject files = envelope.value(QStringLiteral("files")).toObject();

    QMap<QString, QByteArray> result;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = it.key();
        // Unsupported names are passed over without an error, so they are neither checked nor
        // restored.
        if (!BackupFiles::supported(path))
            continue;
        std::optional<QByteArray> content = BackupInspection::decodeBase64(it.value().toString());
        if (!content)
            throw MeterError::invalid(QStringLiteral("Ungültiger Dateiinhalt: ") + path);
        check(path, *content);
        result.insert(path, std::move(*content));
    }
    if (!result.contains(QStringLiteral("meter-readings.json")) ||
        !result.contains(QStringLiteral("billing-periods.json")))
        throw MeterError::invalid(QStringLiteral(
            "Zählerstände oder Ablesezeiträume fehlen. Keine vollständige Wiederherstellung möglich."));
    return result;
}

QString pending(const QString& root)
{
    return QDir(parentOf(root)).filePath(pendingName);
}

void queue(const QByteArray& bytes, const QString& root)
{
    // Run for its throw alone: the decoded map is dropped, since applyAtLaunch decodes the stored
    // bytes again.
    validatedFiles(bytes);
    makePath(parentOf(root));
    AtomicFile::write(pending(root), bytes);
}

std::optional<QString> applyAtLaunch(const QString& root)
{
    const QDir parent(parentOf(root));
    const QString journal = parent.filePath(journalName);
    const QString previous = parent.filePath(previousName);
    const QString staging = parent.filePath(stagingName);
    const QString pendingFile = parent.filePath(pendingName);

    // A journal means an earlier launch got as far as the swap. With root there and staging gone
    // it had finished; with root missing and previous there it stopped between the two renames;
    // with root and staging both there the old data is in place and the journal alone is removed.
    if (present(journal)) {
        // The staged folder is gone only once it became root: the swap is
        // done and a pending file left is applied, not restored a second time
        // over the folder it replaced.
        if (present(root) && !present(staging)) {
            const bool applied = present(pendingFile);
            // The pending file goes before the journal. Stopped between the two, the next launch
            // finds a journal without a pending file and just tidies up; the other way round it
            // would find a pending restore and apply it once more.
            if (applied)
                removeFile(pendingFile);
            removeFile(journal);
            if (applied)
                return restoredMessage;
            return std::nullopt;
        }
        if (!present(root) && present(previous))
            renamePath(previous, root);
        removeFile(journal);
    }
    if (!present(pendingFile)) {
        // The read clears the temporary file of a queue cut short.
        try {
            AtomicFile::read(pendingFile);
        } catch (const FileError&) {
        }
        return std::nullopt;
    }

    // Judged again from the bytes on disk. A throw here comes before staging or root is touched.
    const QMap<QString, QByteArray> files =
        validatedFiles(AtomicFile::read(pendingFile, BackupFiles::maximumArchiveBytes));

    // Leftovers of an interrupted unpacking must go, or files the backup does not hold would end
    // up in the new root.
    if (present(staging) && !QDir(staging).removeRecursively())
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht entfernt werden.").arg(staging));
    makePath(staging);
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString target = QDir(staging).filePath(it.key());
        makePath(QFileInfo(target).absolutePath());
        AtomicFile::write(target, it.value());
    }

    // Frees the name for the folder about to be replaced; an older one is kept under a random
    // suffix, not deleted.
    if (present(previous))
        renamePath(previous,
                   parent.filePath(previousName + QLatin1Char('-') + Json::uuidText(QUuid::createUuid())));
    // Written only after the last staged file, so a journal found later means the unpacking was
    // complete.
    AtomicFile::write(journal, QByteArrayLiteral("{}"));
    try {
        // root may not exist yet; then the staged folder is moved in and there is nothing to roll
        // back.
        if (present(root))
            renamePath(root, previous);
        renamePath(staging, root);
    } catch (const AppError&) {
        rollBack(root, previous);
    }
    removeFile(pendingFile);
    removeFile(journal);
    return restoredMessage;
}

} // namespace Recovery
