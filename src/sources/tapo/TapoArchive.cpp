/*
 * Keeps the meters on disk by handing blocking file work to a serial executor and awaiting it.
 * load runs readFile, which passes the stored bytes through decode; save runs writeFiles, which
 * records the history and then writes what encode returns. decode and encode use no member, so
 * they work without an archive.
 */
#include "TapoArchive.h"

#include "TapoError.h"
#include "TapoMeterRules.h"
#include "core/DataError.h"
#include "core/Json.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <exception>

namespace {

const QString devicesName = QStringLiteral("devices.json");

} // namespace

TapoArchive::TapoArchive(const QString& root, Clock clock)
    : m_folder(QDir(root).filePath(QStringLiteral("Tapo"))), m_clock(std::move(clock)), m_history(m_folder)
{
    // Calling an empty std::function throws, so a missing clock is replaced before the first save.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

QCoro::Task<QList<TapoMeter>> TapoArchive::load()
{
    auto job = [this] { return readFile(); };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<> TapoArchive::save(QList<TapoMeter> devices, QList<TapoMeter> samples)
{
    // The job owns both lists, so they stay valid while it waits for its turn on the executor.
    auto job = [this, devices = std::move(devices), samples = std::move(samples)] {
        writeFiles(devices, samples);
    };
    co_await m_executor.run(std::move(job));
}

QList<TapoMeter> TapoArchive::decode(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Tapo-Gerätedatei enthält keine Liste."));
    QList<TapoMeter> meters;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw DataError::schema(QStringLiteral("Die Tapo-Gerätedatei enthält einen ungültigen Eintrag."));
        meters.append(TapoMeter::fromJson(element.toObject()));
    }
    QSet<QString> ids;
    for (const TapoMeter& meter : meters) {
        ids.insert(meter.id);
        // One address that is not local refuses the whole list, not just its entry.
        if (!TapoMeterRules::isLocalIPv4(meter.host))
            throw TapoError(QStringLiteral("Ungültige lokale Tapo-Gerätedatei."));
    }
    // Duplicates collapse in the set: ids a, b, a leave two ids for three meters, and the list is
    // refused.
    if (ids.size() != meters.size())
        throw TapoError(QStringLiteral("Ungültige lokale Tapo-Gerätedatei."));
    return meters;
}

QByteArray TapoArchive::encode(const QList<TapoMeter>& meters)
{
    QJsonArray array;
    for (const TapoMeter& meter : meters)
        array.append(meter.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<TapoMeter> TapoArchive::readFile() const
{
    const QString path = QDir(m_folder).filePath(devicesName);
    // No file means no meters yet and is no error, whereas a file with invalid content throws from
    // decode.
    if (!QFileInfo::exists(path))
        return {};
    QList<TapoMeter> meters = decode(AtomicFile::read(path));
    // What the file says about freshness belongs to an earlier run.
    for (TapoMeter& meter : meters)
        meter.status = loadedStatus;
    return meters;
}

void TapoArchive::writeFiles(const QList<TapoMeter>& devices, const QList<TapoMeter>& samples)
{
    // mkpath also succeeds when the folder already exists, so this runs before each save.
    if (!QDir().mkpath(m_folder))
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden.").arg(m_folder));
    // The history first: a kill before the file leaves the batch stored, and
    // the repeated save adds it no second time.
    std::exception_ptr refused;
    try {
        m_history.record(
            samples, m_clock(), [](const TapoMeter& meter) { return meter.id; },
            [](const TapoMeter& meter) { return meter.received; });
    } catch (...) {
        // Held back so that the devices file is still written, then rethrown. If that write throws
        // as well, its error is the one the caller gets.
        refused = std::current_exception();
    }
    AtomicFile::write(QDir(m_folder).filePath(devicesName), encode(devices));
    if (refused)
        std::rethrow_exception(refused);
}
