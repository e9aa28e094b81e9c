/*
 * Keeps the Tuya meters and their statistics as two JSON lists in one folder, with a separate
 * history of samples beside them. Loading and saving are packed as jobs for m_executor and awaited
 * by the caller; inside a job, the decode and encode functions convert between bytes and records.
 * Reading is strict: one bad entry refuses the whole file instead of being dropped.
 */
#include "TuyaArchive.h"

#include "TuyaRules.h"
#include "core/DataError.h"
#include "core/Json.h"
#include "platform/AtomicFile.h"
#include "sources/tapo/TapoError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <exception>

namespace {

const QString devicesName = QStringLiteral("devices.json");
const QString statisticsName = QStringLiteral("statistics.json");

// Checks the outer shape before any record is converted, so the callers can use toObject() without
// silently getting an empty object from a number or text. The argument what names the file in the
// message.
QJsonArray elements(const QByteArray& bytes, const QString& what)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die %1 enthält keine Liste.").arg(what));
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw DataError::schema(QStringLiteral("Die %1 enthält einen ungültigen Eintrag.").arg(what));
    }
    return array;
}

} // namespace

// m_history is built from m_folder, so m_folder has to be declared before it in the class.
TuyaArchive::TuyaArchive(const QString& root, Clock clock)
    : m_folder(QDir(root).filePath(QStringLiteral("Tuya"))), m_clock(std::move(clock)), m_history(m_folder)
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

QCoro::Task<QList<TuyaMeter>> TuyaArchive::load()
{
    // The job holds a plain pointer to this archive, so the archive must outlive it.
    auto job = [this] {
        const QString path = QDir(m_folder).filePath(devicesName);
        // No file yet is the normal state before the first save and gives an empty list, not an
        // error.
        if (!QFileInfo::exists(path))
            return QList<TuyaMeter>();
        QList<TuyaMeter> meters = decode(AtomicFile::read(path));
        // What the file says about freshness belongs to an earlier run.
        for (TuyaMeter& meter : meters)
            meter.status = loadedStatus;
        return meters;
    };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<> TuyaArchive::save(QList<TuyaMeter> devices, QList<TuyaMeter> samples)
{
    // The lists are moved into the job, so it owns its data and later changes on the caller's side
    // cannot reach it.
    auto job = [this, devices = std::move(devices), samples = std::move(samples)] {
        makeFolder();
        // The history first: a kill before the file leaves the batch stored,
        // and the repeated save adds it no second time.
        std::exception_ptr refused;
        try {
            m_history.record(
                samples, m_clock(), [](const TuyaMeter& meter) { return meter.id; },
                [](const TuyaMeter& meter) { return meter.received; });
        } catch (...) {
            // A failed history is held back so that the devices file is still written. If that
            // write throws as well, its error reaches the caller and this one is lost.
            refused = std::current_exception();
        }
        AtomicFile::write(QDir(m_folder).filePath(devicesName), encode(devices));
        // Raised only now, so the caller learns of the history failure although the devices are
        // already stored.
        if (refused)
            std::rethrow_exception(refused);
    };
    co_await m_executor.run(std::move(job));
}

QCoro::Task<QList<TuyaStatistics>> TuyaArchive::loadStatistics()
{
    auto job = [this] {
        const QString path = QDir(m_folder).filePath(statisticsName);
        if (!QFileInfo::exists(path))
            return QList<TuyaStatistics>();
        return decodeStatistics(AtomicFile::read(path));
    };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<> TuyaArchive::saveStatistics(QList<TuyaStatistics> records)
{
    auto job = [this, records = std::move(records)] {
        makeFolder();
        AtomicFile::write(QDir(m_folder).filePath(statisticsName), encodeStatistics(records));
    };
    co_await m_executor.run(std::move(job));
}

// Beyond the conversion, each id must be valid and unique. For the ids a, b, a the set holds 2
// entries against 3 meters, and the file is refused.
QList<TuyaMeter> TuyaArchive::decode(const QByteArray& bytes)
{
    QList<TuyaMeter> meters;
    for (const QJsonValue& element : elements(bytes, QStringLiteral("Tuya-Gerätedatei")))
        meters.append(TuyaMeter::fromJson(element.toObject()));
    QSet<QString> ids;
    for (const TuyaMeter& meter : meters) {
        if (!TuyaRules::validID(meter.id))
            throw TapoError(QStringLiteral("Ungültige Tuya-Gerätedatei."));
        ids.insert(meter.id);
    }
    if (ids.size() != meters.size())
        throw TapoError(QStringLiteral("Ungültige Tuya-Gerätedatei."));
    return meters;
}

QByteArray TuyaArchive::encode(const QList<TuyaMeter>& meters)
{
    // QJsonObject keeps its keys sorted, so the file's keys are too.
    QJsonArray array;
    for (const TuyaMeter& meter : meters)
        array.append(meter.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Unlike decode(), this checks no ids and accepts repeated records.
QList<TuyaStatistics> TuyaArchive::decodeStatistics(const QByteArray& bytes)
{
    QList<TuyaStatistics> records;
    for (const QJsonValue& element : elements(bytes, QStringLiteral("Tuya-Statistikdatei")))
        records.append(TuyaStatistics::fromJson(element.toObject()));
    return records;
}

QByteArray TuyaArchive::encodeStatistics(const QList<TuyaStatistics>& records)
{
    QJsonArray array;
    for (const TuyaStatistics& record : records)
        array.append(record.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Called by both saving jobs before they write; loading creates no folder. mkpath() also makes
// missing parents and succeeds when the folder is already there, so repeated calls do no harm.
void TuyaArchive::makeFolder() const
{
    if (!QDir().mkpath(m_folder))
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden.").arg(m_folder));
}
