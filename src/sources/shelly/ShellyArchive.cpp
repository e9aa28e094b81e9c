/*
 * Keeps the devices, the latest samples and a thinned day history in one folder. The public
 * coroutines pack their arguments into a job for the executor, and the private functions do the
 * file and database work there, so m_last is touched only by jobs that run one after another. A
 * load fills m_last from the latest file, and a record then uses it to decide which samples are
 * due. Loading before the first record therefore carries the thinning over a restart.
 */
#include "ShellyArchive.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "core/ThinnedHistory.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace {

template <typename T> QByteArray encode(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// One bad element fails the whole list, so a caller never gets part of a file. fileName goes into
// the error text only.
template <typename T> QList<T> decode(const QByteArray& bytes, const QString& fileName)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Datei „%1“ enthält keine Liste.").arg(fileName));
    QList<T> values;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw DataError::schema(
                QStringLiteral("Die Datei „%1“ enthält einen ungültigen Eintrag.").arg(fileName));
        values.append(T::fromJson(element.toObject()));
    }
    return values;
}

// mkpath also succeeds for a folder that already exists, so this can run before every write.
void makeFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Der Ordner „%1“ konnte nicht angelegt werden.").arg(folder));
}

} // namespace

ShellyArchive::ShellyArchive(const QString& root)
    : m_root(root), m_folder(QDir(root).filePath(QStringLiteral("Shelly")))
{
}

QCoro::Task<ShellyArchive::Contents> ShellyArchive::load(QList<ShellyDevice> seed)
{
    // Jobs are named before the co_await: g++ 12 destroys the captures of a
    // temporary closure inside a co_await expression twice.
    auto job = [this, seed = std::move(seed)] { return loadFiles(seed); };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<> ShellyArchive::saveDevices(QList<ShellyDevice> devices)
{
    auto job = [this, devices = std::move(devices)] { writeDevices(devices); };
    co_await m_executor.run(std::move(job));
}

QCoro::Task<> ShellyArchive::record(QList<ShellySample> samples, QList<ShellySample> latest)
{
    auto job = [this, samples = std::move(samples), latest = std::move(latest)] {
        recordSamples(samples, latest);
    };
    co_await m_executor.run(std::move(job));
}

QCoro::Task<QList<ShellySample>> ShellyArchive::history(QDateTime now)
{
    auto job = [this, now] { return readHistory(now); };
    co_return co_await m_executor.run(std::move(job));
}

QList<ShellyDevice> ShellyArchive::decodeDevices(const QByteArray& bytes)
{
    return decode<ShellyDevice>(bytes, QStringLiteral("devices.json"));
}

QList<ShellySample> ShellyArchive::decodeSamples(const QByteArray& bytes)
{
    return decode<ShellySample>(bytes, QStringLiteral("latest.json"));
}

ShellyArchive::Contents ShellyArchive::loadFiles(const QList<ShellyDevice>& seed)
{
    const QString devicesFile = path(QStringLiteral("devices.json"));
    if (!QFileInfo::exists(devicesFile)) {
        // An empty seed writes nothing, so a later load with a filled seed can still create the
        // file.
        if (seed.isEmpty())
            return {};
        writeDevices(seed);
        return Contents{seed, {}};
    }

    Contents contents;
    contents.devices = decodeDevices(AtomicFile::read(devicesFile));
    // The id is the key of a device, so two entries with one id fail the load instead of one
    // hiding the other.
    QSet<QString> ids;
    for (const ShellyDevice& device : contents.devices) {
        if (ids.contains(device.id))
            throw MeterError::invalid(QStringLiteral("Doppelte Shelly-Messstellen in der Gerätedatei."));
        ids.insert(device.id);
    }
    for (const ShellyDevice& device : contents.devices)
        device.validate();

    const QString latestFile = path(QStringLiteral("latest.json"));
    if (QFileInfo::exists(latestFile))
        contents.latest = decodeSamples(AtomicFile::read(latestFile));
    for (const ShellySample& sample : contents.latest) {
        sample.validate();
        // The next due check of a channel counts from this time. Without it, the first sample
        // after a restart would be recorded at once.
        m_last.insert(sample.measurementID(), sample.received);
    }
    return contents;
}

void ShellyArchive::writeDevices(const QList<ShellyDevice>& devices)
{
    for (const ShellyDevice& device : devices)
        device.validate();
    makeFolder(m_folder);
    AtomicFile::write(path(QStringLiteral("devices.json")), encode(devices),
                      AtomicFile::Backup::PreviousBytes);
}

void ShellyArchive::recordSamples(const QList<ShellySample>& samples, const QList<ShellySample>& latest)
{
    makeFolder(m_folder);
    // One invalid sample ends the call here, before the database, m_last or the latest file
    // change.
    for (const ShellySample& sample : samples)
        sample.validate();

    // Judged against the state at the start of the call, so two samples of one
    // channel in one call may both be due.
    QStringList days;
    // The hash groups the samples but has no order of its own; the list beside it keeps the days
    // in the order they first appear.
    QHash<QString, QList<ShellySample>> dueByDay;
    for (const ShellySample& sample : samples) {
        const auto last = m_last.constFind(sample.measurementID());
        // A channel with no entry is due at once. With 12:00:00 as the last time, samples at
        // 12:01:05 and 12:01:20 in one call both pass, because m_last does not move inside this
        // loop.
        if (last != m_last.constEnd() && !ThinnedHistory::due(*last, sample.received))
            continue;
        const QString day = Dates::key(sample.received);
        if (!dueByDay.contains(day))
            days.append(day);
        dueByDay[day].append(sample);
    }
    // One transaction for every day of the call: a kill leaves all or none.
    QList<std::pair<QString, QList<ShellySample>>> dayFiles;
    for (const QString& day : days)
        dayFiles.append(
            {path(QStringLiteral("history-") + day + QStringLiteral(".jsonl")), dueByDay.value(day)});
    HistoryDatabase::record(dayFiles);
    // m_last advances only after the database call has returned. If that call throws, the samples
    // remain due and a later call can record their channels without waiting another minute.
    for (const auto& [dayFile, group] : dayFiles) {
        for (const ShellySample& sample : group)
            m_last.insert(sample.measurementID(), sample.received);
    }

    // Written even when no sample was due, so this file can be newer than the history.
    AtomicFile::write(path(QStringLiteral("latest.json")), encode(latest));
}

QList<ShellySample> ShellyArchive::readHistory(const QDateTime& now) const
{
    HistoryDatabase database(m_root);
    // Runs before the entries are listed, so that the listing sees its result.
    database.migrateLegacy();
    // The cutoff is a whole day: for a now on 15 May it is 8 May, and samples from the start of 8
    // May are returned.
    const QString cutoff = Dates::key(Dates::inZone(now).addDays(-7));

    QList<ShellySample> samples;
    for (const HistoryDatabase::Entry& entry : database.entries(QStringLiteral("Shelly"))) {
        const QString name = entry.path.section(QLatin1Char('/'), -1);
        // The name is "history-" (8 characters) followed by the day key (10 characters), and the
        // keys are compared as text. A change to the file name in recordSamples must be matched
        // here.
        if (name.mid(8, 10) < cutoff)
            continue;
        const QList<ShellySample> day = HistoryLines::decode<ShellySample>(database.read(entry.path));
        for (const ShellySample& sample : day)
            sample.validate();
        samples += day;
    }
    // Stable, so samples with the same received time, such as several channels of one reading,
    // keep their stored order.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const ShellySample& a, const ShellySample& b) { return a.received < b.received; });
    return samples;
}
