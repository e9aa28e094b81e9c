#include "DeviceHistoryScan.h"

#include "InsightEnergy.h"
#include "InsightMath.h"
#include "core/HistoryDatabase.h"
#include "platform/AppError.h"
#include "platform/FileRead.h"

#include <QFile>
#include <QFuture>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

const QString linkRefused = QStringLiteral("Historien-Verknüpfung wird nicht gelesen");
const QString tooLarge = QStringLiteral("Historien-Datei über 100 MB");

QString systemMessage(const char* what, int code)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(what),
                                         QString::fromLocal8Bit(std::strerror(code)));
}

QString messageOf(const std::exception& error)
{
    return errorText(error);
}

// UTF-16 units ordered as their code points: surrogates after U+E000…U+FFFF.
char32_t codePointWeight(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char32_t(unit) + 0x2000;
    if (unit >= 0xE000)
        return char32_t(unit) - 0x800;
    return unit;
}

bool codePointLess(const QString& a, const QString& b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](QChar x, QChar y) {
        return codePointWeight(x.unicode()) < codePointWeight(y.unicode());
    });
}

// One entry of a device folder on disk, its stamp read without following a link.
struct DiskFile
{
    QString name;
    std::optional<struct stat> info;
    int error = 0;
};

// The current-values files directly in the folder, by name; none when the
// folder does not exist. Day files lying beside them are the legacy
// migration's. Throws FileError when the folder cannot be listed.
std::vector<DiskFile> listFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat folder
    {
    };
    if (::stat(native.constData(), &folder) != 0 && errno == ENOENT)
        return {};
    DIR* directory = ::opendir(native.constData());
    if (!directory)
        throw FileError(systemMessage("Ordner nicht lesbar", errno));
    std::vector<DiskFile> files;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String("devices.json") && name != QLatin1String("latest.json"))
            continue;
        DiskFile file{name, std::nullopt, 0};
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path + QLatin1Char('/') + name).constData(), &info) == 0)
            file.info = info;
        else
            file.error = errno;
        files.push_back(std::move(file));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(directory);
    if (readError != 0)
        throw FileError(systemMessage("Ordner nicht lesbar", readError));
    std::stable_sort(files.begin(), files.end(),
                     [](const DiskFile& a, const DiskFile& b) { return codePointLess(a.name, b.name); });
    return files;
}

QByteArray readCapped(const QString& path, qint64 limit)
{
    FileRead::Result file = FileRead::whole(path, limit, FileRead::Links::Refuse);
    switch (file.failure) {
    case FileRead::Failure::None:
        return std::move(file.bytes);
    case FileRead::Failure::Link:
        throw FileError(linkRefused);
    case FileRead::Failure::TooLarge:
        throw FileError(tooLarge);
    case FileRead::Failure::System:
        throw FileError(systemMessage("Datei nicht lesbar", file.code));
    case FileRead::Failure::Folder:
    case FileRead::Failure::NotRegular:
        break;
    }
    throw FileError(QStringLiteral("Datei nicht lesbar: ") + file.reason());
}

using Results = std::vector<std::shared_ptr<const HistoryFileResult>>;

// InsightMath::samples of all files' samples in reading order. Each file's
// samples are already normalised, and consecutive days follow one another in
// time, so the files form a few ascending chains; these are merged, earlier
// chains first among equal instants, which is the stable order by time, and a
// device's second reading at one instant is dropped on the way. Only when
// the files' times are much interleaved is everything sorted at once.
QList<DeviceSample> merged(const Results& results)
{
    struct Chain
    {
        std::vector<const HistoryFileResult*> files;
        std::size_t file = 0;
        qsizetype position = 0;
    };
    std::vector<Chain> chains;
    qsizetype total = 0;
    qint64 last = 0;
    for (const auto& result : results) {
        if (result->samples().isEmpty())
            continue;
        total += result->samples().size();
        if (chains.empty() || result->msecs().front() < last)
            chains.emplace_back();
        chains.back().files.push_back(result.get());
        last = result->msecs().back();
    }

    QList<DeviceSample> all;
    all.reserve(total);
    if (chains.size() > 16) {
        for (const auto& result : results)
            all.append(result->samples());
        return InsightMath::samples(all);
    }
    // The same reading in two files: the first one stays, as the
    // normalisation keeps it.
    qint64 groupTime = 0;
    qsizetype groupStart = 0;
    QSet<QString> groupDevices; // only for crowded instants
    const auto add = [&](const DeviceSample& sample, qint64 at) {
        if (all.isEmpty() || at != groupTime) {
            groupTime = at;
            groupStart = all.size();
            groupDevices.clear();
            all.append(sample);
            return;
        }
        const qsizetype size = all.size() - groupStart;
        if (size <= 16) {
            for (qsizetype j = groupStart; j < all.size(); ++j)
                if (InsightEnergy::sameDevice(all.constData()[j].device, sample.device))
                    return;
        } else {
            if (groupDevices.isEmpty())
                for (qsizetype j = groupStart; j < all.size(); ++j)
                    groupDevices.insert(all.constData()[j].device);
            if (groupDevices.contains(sample.device))
                return;
            groupDevices.insert(sample.device);
        }
        all.append(sample);
    };
    for (;;) {
        Chain* next = nullptr;
        qint64 earliest = 0;
        for (Chain& chain : chains) {
            if (chain.file == chain.files.size())
                continue;
            const qint64 at = chain.files[chain.file]->msecs()[std::size_t(chain.position)];
            if (!next || at < earliest) {
                next = &chain;
                earliest = at;
            }
        }
        if (!next)
            break;
        // The chain's samples before the next one of any other chain go in one stretch.
        qint64 bound = std::numeric_limits<qint64>::max();
        for (Chain& chain : chains)
            if (&chain != next && chain.file != chain.files.size())
                bound = std::min(bound, chain.files[chain.file]->msecs()[std::size_t(chain.position)]);
        const HistoryFileResult& file = *next->files[next->file];
        const std::vector<qint64>& times = file.msecs();
        qsizetype end = next->position + 1;
        while (end < file.samples().size() && times[std::size_t(end)] < bound)
            ++end;
        for (qsizetype i = next->position; i < end; ++i)
            add(file.samples()[i], times[std::size_t(i)]);
        next->position = end;
        if (next->position == file.samples().size()) {
            ++next->file;
            next->position = 0;
        }
    }
    return all;
}

// How many of the merged samples stand as they stood in the bundle of the
// files `before`. Samples before the earliest instant of any file that
// changed, came or went come from the same files in the same order as
// before, and the merge, a stable order by time, puts the same ones first.
template <typename Used>
qsizetype unchangedPrefix(const std::vector<Used>& before, const std::vector<Used>& now,
                          const QList<DeviceSample>& samples)
{
    QSet<quint64> was;
    QSet<quint64> is;
    for (const Used& file : before)
        was.insert(file.serial);
    for (const Used& file : now)
        is.insert(file.serial);
    qint64 earliest = std::numeric_limits<qint64>::max();
    std::vector<quint64> keptBefore;
    std::vector<quint64> keptNow;
    for (const Used& file : before) {
        if (is.contains(file.serial))
            keptBefore.push_back(file.serial);
        else
            earliest = std::min(earliest, file.first);
    }
    for (const Used& file : now) {
        if (was.contains(file.serial))
            keptNow.push_back(file.serial);
        else
            earliest = std::min(earliest, file.first);
    }
    if (keptBefore != keptNow)
        return 0;
    const auto end = std::lower_bound(
        samples.cbegin(), samples.cend(), earliest,
        [](const DeviceSample& sample, qint64 msecs) { return sample.date.toMSecsSinceEpoch() < msecs; });
    return end - samples.cbegin();
}

} // namespace

DeviceHistoryScan::DeviceHistoryScan(QString root) : m_root(std::move(root)) {}

HistoryFileResult DeviceHistoryScan::decode(const DeviceHistoryFolder& folder, const QString& fileName,
                                            const QByteArray& bytes)
{
    HistoryFileResult result;
    folder.read(fileName, bytes, result);
    result.finish();
    return result;
}

HistoryBundle DeviceHistoryScan::scan(const Progress& progress)
{
    QStringList errors;
    bool changed = false;
    QSet<QString> seen;

    std::optional<HistoryDatabase> database;
    try {
        database.emplace(m_root);
    } catch (const std::exception& error) {
        return HistoryBundle{{}, {}, {QStringLiteral("Messdatenbank: ") + messageOf(error)}, 0};
    } catch (...) {
        return HistoryBundle{{}, {}, {QStringLiteral("Messdatenbank: unbekannter Fehler")}, 0};
    }
    // A damaged day file left from before the database does not hide everything else.
    try {
        database->migrateLegacy();
    } catch (const std::exception& error) {
        errors.append(QStringLiteral("Messdatenbank: ") + messageOf(error));
    } catch (...) {
        errors.append(QStringLiteral("Messdatenbank: unbekannter Fehler"));
    }

    // Every file of this scan and every folder that could not be listed, in
    // reading order: a cached result, a file still to decode, or the
    // sentence of why there is no result.
    std::vector<Entry> entries;
    for (const DeviceHistoryFolder& folder : DeviceHistorySources::folders()) {
        const QString folderPath = m_root + QLatin1Char('/') + folder.name;
        std::vector<DiskFile> onDisk;
        QList<HistoryDatabase::Entry> days;
        try {
            onDisk = listFolder(folderPath);
            days = database->entries(folder.name);
        } catch (const std::exception& error) {
            entries.push_back(Entry::failed({}, folder.name + QStringLiteral(": ") + messageOf(error)));
            continue;
        } catch (...) {
            entries.push_back(Entry::failed({}, folder.name + QStringLiteral(": unbekannter Fehler")));
            continue;
        }

        // One file: its stamp, then the cached result or a fresh decoding.
        const auto add = [&](const QString& name, const std::function<Stamp()>& stampOf,
                             std::function<QByteArray()> bytesOf) {
            const QString key = folder.name + QLatin1Char('/') + name;
            seen.insert(key);
            try {
                const Stamp stamp = stampOf();
                if (stamp.size > maximumFileBytes)
                    throw FileError(tooLarge);
                Entry entry;
                entry.key = key;
                entry.stamp = stamp;
                const auto cached = m_fileCache.constFind(key);
                if (cached != m_fileCache.cend() && cached->stamp == stamp) {
                    entry.result = cached->result;
                    entry.serial = cached->serial;
                } else {
                    entry.fresh = true;
                    entry.folder = &folder;
                    entry.name = name;
                    entry.bytes = std::move(bytesOf);
                }
                entries.push_back(std::move(entry));
            } catch (const std::exception& error) {
                entries.push_back(Entry::failed(key, key + QStringLiteral(": ") + messageOf(error)));
            } catch (...) {
                entries.push_back(Entry::failed(key, key + QStringLiteral(": unbekannter Fehler")));
            }
        };

        for (const DiskFile& file : onDisk) {
            const QString path = folderPath + QLatin1Char('/') + file.name;
            add(
                file.name,
                [&] {
                    if (!file.info)
                        throw FileError(systemMessage("Datei nicht lesbar", file.error));
                    if (S_ISLNK(file.info->st_mode))
                        throw FileError(linkRefused);
                    const qint64 ns =
                        qint64(file.info->st_mtim.tv_sec) * 1000000000 + file.info->st_mtim.tv_nsec;
                    return Stamp{qint64(file.info->st_size), ns};
                },
                [path] { return readCapped(path, maximumFileBytes); });
        }
        for (const HistoryDatabase::Entry& day : days) {
            add(
                day.path.mid(day.path.lastIndexOf(QLatin1Char('/')) + 1),
                [&] {
                    return Stamp{day.bytes, day.revision};
                },
                [&database, path = day.path] { return database->read(path); });
        }
    }

    decodeFresh(entries, progress);

    // The results of this scan's files in reading order, cached or fresh.
    Results results;
    std::vector<Used> used;
    for (Entry& entry : entries) {
        if (!entry.failure.isEmpty()) {
            errors.append(entry.failure);
            if (!entry.key.isEmpty()) {
                m_fileCache.remove(entry.key);
                changed = true;
            }
            continue;
        }
        if (entry.fresh) {
            m_fileCache.insert(entry.key, CachedFile{entry.stamp, entry.result, entry.serial});
            changed = true;
        }
        if (!entry.result->samples().isEmpty())
            used.push_back(Used{entry.serial, entry.result->msecs().front()});
        results.push_back(std::move(entry.result));
    }

    bool vanished = false;
    for (auto it = m_fileCache.begin(); it != m_fileCache.end();) {
        if (seen.contains(it.key())) {
            ++it;
        } else {
            it = m_fileCache.erase(it);
            vanished = true;
        }
    }
    if (!vanished && !changed && errors == m_cachedHistory.errors)
        return m_cachedHistory;

    // A later file's name for a device wins.
    QHash<QString, QString> names;
    for (const auto& result : results)
        for (auto it = result->names().cbegin(); it != result->names().cend(); ++it)
            names.insert(it.key(), it.value());
    const QList<DeviceSample> samples = merged(results);

    QList<DeviceProfile> profiles;
    profiles.reserve(names.size());
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // A nameless device is proposed under its id, which the settings accept.
        DeviceProfile profile(it.key(), it.value().isEmpty() ? it.key() : it.value());
        if (it.key().startsWith(QLatin1String("HTTP:")) || it.key().startsWith(QLatin1String("MQTT:")) ||
            it.key().startsWith(QLatin1String("Pi-Matter:")))
            profile.primary = false;
        profiles.append(std::move(profile));
    }
    std::sort(profiles.begin(), profiles.end(), [](const DeviceProfile& a, const DeviceProfile& b) {
        if (a.name != b.name)
            return codePointLess(a.name, b.name);
        return codePointLess(a.id, b.id);
    });

    m_continuation =
        Continuation{m_historyRevision, m_historyRevision > 0 ? unchangedPrefix(m_used, used, samples) : 0};
    m_used = std::move(used);
    ++m_historyRevision;
    m_cachedHistory = HistoryBundle{std::move(profiles), samples, errors, m_historyRevision};
    return m_cachedHistory;
}

void DeviceHistoryScan::decodeFresh(std::vector<Entry>& entries, const Progress& progress)
{
    // Read here, one after the other, where the database lives; decoded on
    // the pool, a few files ahead of the oldest one still running.
    struct Decoded
    {
        std::shared_ptr<const HistoryFileResult> result;
        QString failure;
    };
    const qint64 total =
        std::count_if(entries.cbegin(), entries.cend(), [](const Entry& e) { return e.fresh; });
    if (total == 0)
        return;
    qint64 done = 0;
    if (progress)
        progress(done, total);
    const auto window = std::size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount()) + 2);
    std::deque<std::pair<Entry*, QFuture<Decoded>>> running;
    const auto settle = [&](Entry& entry, Decoded decoded) {
        if (decoded.result) {
            entry.result = std::move(decoded.result);
            entry.serial = ++m_serials;
        } else {
            entry.failure = entry.key + QStringLiteral(": ") + decoded.failure;
        }
        ++done;
        if (progress)
            progress(done, total);
    };
    const auto collectOldest = [&] {
        auto [entry, future] = std::move(running.front());
        running.pop_front();
        settle(*entry, future.result());
    };
    for (Entry& entry : entries) {
        if (!entry.fresh)
            continue;
        ++m_decodedFiles;
        QByteArray bytes;
        try {
            bytes = entry.bytes();
        } catch (const std::exception& error) {
            settle(entry, Decoded{nullptr, messageOf(error)});
            continue;
        } catch (...) {
            settle(entry, Decoded{nullptr, QStringLiteral("unbekannter Fehler")});
            continue;
        }
        entry.bytes = nullptr;
        running.emplace_back(&entry, QtConcurrent::run([folder = entry.folder, name = entry.name,
                                                        bytes = std::move(bytes)]() -> Decoded {
            try {
                return {std::make_shared<const HistoryFileResult>(decode(*folder, name, bytes)), {}};
            } catch (const std::exception& error) {
                return {nullptr, messageOf(error)};
            } catch (...) {
                return {nullptr, QStringLiteral("unbekannter Fehler")};
            }
        }));
        if (running.size() >= window)
            collectOldest();
    }
    while (!running.empty())
        collectOldest();
}
