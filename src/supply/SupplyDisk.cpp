/*
 * Keeps JSON files in one folder and fetches the tariff feed, with file work, decoding and checks
 * run as jobs on the executor. Single files pass through the two byte methods; a save of several
 * files wraps them in a journal that stays on disk until the last file is replaced. A feed answer
 * goes from the network through one chain of checks, and a failure at any step throws instead of
 * returning part of the feed.
 */
#include "SupplyDisk.h"

#include "SupplyConfig.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>

namespace SupplyJson {

void wrongShape()
{
    throw DataError::schema(QStringLiteral("Die Datei hat nicht die erwartete Form."));
}

namespace {

// Walks nested arrays and objects before encode() produces any text, so a single NaN deep inside
// rejects the whole value.
void requireFinite(const QJsonValue& value)
{
    if (value.isDouble()) {
        if (!std::isfinite(value.toDouble()))
            throw DataError::schema(
                QStringLiteral("Eine Zahl ist nicht endlich und kann nicht gespeichert werden."));
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            requireFinite(element);
    } else if (value.isObject()) {
        // Held in a local because both iterators must come from the same object.
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            requireFinite(it.value());
    }
}

} // namespace

QByteArray encode(const QJsonValue& value)
{
    requireFinite(value);
    // QJsonObject keeps its keys sorted, so the indented form is also the sorted one.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    // A bare number, string or null ends here, since a QJsonDocument holds an array or an object.
    // The call does not return, so no return value is needed after it.
    wrongShape();
}

QJsonValue parse(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (document.isArray())
        return document.array();
    return document.object();
}

} // namespace SupplyJson

namespace {

const QString unreachable =
    QStringLiteral("COCITER-Collector nicht erreichbar. Lokale Daten bleiben erhalten.");
const QString implausible = QStringLiteral("Collector-Plausibilitätsprüfung fehlgeschlagen.");
const QString stale = QStringLiteral("Collector-Daten älter als 48 Stunden oder ungültiger Zeitstempel; "
                                     "letzter lokaler Stand bleibt erhalten.");

QUrl feedAddress()
{
    return ConnectionPreferences::url(QStringLiteral("cociter"),
                                      ConnectionSettings::defaults().value(QStringLiteral("cociter")));
}

} // namespace

SupplyDisk::SupplyDisk(QString root) : m_root(std::move(root)) {}

SupplyDisk::~SupplyDisk() = default;

QString SupplyDisk::path(const QString& name) const
{
    return QDir(m_root).filePath(name);
}

// Checks for existence first, so that a missing file comes back as an empty optional while a
// failed read still throws. The path is built before the job starts, and the job uses its own
// copy.
QCoro::Task<std::optional<QByteArray>> SupplyDisk::readBytes(QString name)
{
    co_return co_await m_executor.run([file = path(name)]() -> std::optional<QByteArray> {
        if (!QFileInfo::exists(file))
            return std::nullopt;
        return AtomicFile::read(file);
    });
}

QCoro::Task<void> SupplyDisk::writeBytes(QByteArray bytes, QString name)
{
    co_await m_executor.run([file = path(name), bytes = std::move(bytes)] {
        AtomicFile::write(file, bytes, AtomicFile::Backup::PreviousBytes);
    });
}

// Swaps the last extension: "cards.json" gives "cards.saving.json". A name whose only dot comes
// first is kept whole. Both journal methods derive the path from the first file's name, so they
// must be given the same one.
QString SupplyDisk::journalPath(const QString& first) const
{
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    return path((dot > 0 ? first.left(dot) : first) + QStringLiteral(".saving.json"));
}

QCoro::Task<void> SupplyDisk::writeTogether(QList<std::pair<QString, QByteArray>> files)
{
    if (files.isEmpty())
        co_return;
    const QString journal = journalPath(files.first().first);
    // Base64 carries the exact bytes through a JSON string; "hi" is stored as "aGk=".
    QJsonArray entries;
    for (const auto& [name, bytes] : files)
        entries.append(QJsonObject{{QStringLiteral("name"), name},
                                   {QStringLiteral("bytes"), QString::fromLatin1(bytes.toBase64())}});
    co_await m_executor.run([journal, entries] {
        AtomicFile::write(journal, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    });
    // The exception is kept and rethrown later because co_await is not allowed inside a catch
    // block. The journal has to go on failure as well, or the next start would complete a save
    // that was reported as failed.
    std::exception_ptr failure;
    try {
        for (auto& [name, bytes] : files)
            co_await writeBytes(std::move(bytes), name);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await m_executor.run([journal] { QFile::remove(journal); });
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SupplyDisk::finishTogether(QString first)
{
    const QString journal = journalPath(first);
    const std::optional<QByteArray> bytes = co_await m_executor.run([journal]() -> std::optional<QByteArray> {
        if (QFileInfo::exists(journal))
            return AtomicFile::read(journal);
        // Reading also clears what a journal write cut off left behind.
        try {
            AtomicFile::read(journal);
        } catch (const FileError&) {
        }
        return std::nullopt;
    });
    if (!bytes)
        co_return;
    const QJsonDocument document = Json::parse(*bytes);
    if (!document.isArray())
        SupplyJson::wrongShape();
    for (const QJsonValue& entry : document.array()) {
        const QString name = entry[QStringLiteral("name")].toString();
        const QJsonValue text = entry[QStringLiteral("bytes")];
        // A missing key yields an undefined value and is caught here too. Throwing leaves the
        // journal in place.
        if (name.isEmpty() || !text.isString())
            SupplyJson::wrongShape();
        // If the save was cut off after the first of two files, the first matches and is skipped,
        // and the second is written. Writing the first again would replace its backup with the new
        // bytes. An absent file differs from any bytes, so it is written.
        QByteArray wanted = QByteArray::fromBase64(text.toString().toLatin1());
        // A file the save already replaced keeps its previous version.
        if (co_await readBytes(name) != wanted)
            co_await writeBytes(std::move(wanted), name);
    }
    // Removed last, so a replay that is itself cut off starts over from the same journal.
    co_await m_executor.run([journal] { QFile::remove(journal); });
}

QCoro::Task<CociterFeed> SupplyDisk::fetch()
{
    // The largest accepted body is one byte below the limit, 1999999 bytes, matching the >= in
    // checkedFeed().
    const FeedNetwork::Answer answer =
        co_await FeedNetwork::shared().get(feedAddress(), FeedNetwork::defaultTimeout, feedSizeLimit - 1);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    co_return co_await m_executor.run(
        [answer, now] { return checkedFeed(answer.status, answer.body, answer.oversized, now); });
}

// Takes the time as an argument and reads no clock, so the same input gives the same verdict.
CociterFeed SupplyDisk::checkedFeed(std::optional<int> status, const QByteArray& body, bool oversized,
                                    const QDateTime& now)
{
    // An absent status also compares unequal to 200 and is refused here, before anything is
    // decoded.
    if (status != 200 || oversized || body.size() >= feedSizeLimit)
        throw MeterError::invalid(unreachable);
    CociterFeed feed = CociterFeed::decode(body);
    if (feed.version != 1 || feed.status != QLatin1String("ok"))
        throw MeterError::invalid(implausible);
    const std::optional<QDateTime> generated = Dates::parseInternetDateTime(feed.generated);
    if (!generated)
        throw MeterError::invalid(stale);
    // Milliseconds decide at the bounds: 300 s ahead passes, 172 800 s old does not.
    const qint64 ageMs = generated->msecsTo(now);
    // The age is negative when the feed's stamp lies ahead of now: five minutes ahead is -300000
    // and passes, one millisecond more fails.
    if (ageMs < -300000 || ageMs >= 172800000)
        throw MeterError::invalid(stale);
    // Called for its exceptions; the sorted list it returns is dropped, and the feed keeps its own
    // order.
    SupplyConfig::validateIndexes(feed.indexes, Dates::key(now));
    // A default configuration serves as a carrier, so the feed's cards must meet the same rules as
    // the household's own contracts. It is discarded afterwards.
    SupplyConfig cards;
    cards.contracts = feed.cards;
    cards.validated();
    return feed;
}
