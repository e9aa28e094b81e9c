/*
 * Checks and splits the bytes of a day's history, writes records back as lines, and appends single
 * lines to plain files. Reading goes through split(), which cuts at line feeds, and parsedArray(),
 * which demands an array on each line. No state is kept between calls, and failures leave as
 * exceptions. encodeInstant() and requireInstant() undo each other only when both are given the
 * same epoch.
 */
#include "HistoryLines.h"

#include "DataError.h"
#include "Json.h"
#include "MeterError.h"
#include "platform/AppError.h"
#include "platform/LockedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr char lineFeed = '\n';

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 reference2001 = 978307200000;
// Beyond this many seconds the milliseconds no longer fit 64 bits.
constexpr double largestSeconds = 9.0e12;

QList<QByteArray> split(const QByteArray& data)
{
    // Tested before splitting, so "[1]\n[2" fails as a whole instead of yielding its first line.
    // Empty data passes and gives an empty list.
    if (!data.isEmpty() && data.back() != lineFeed)
        throw MeterError::invalid(QStringLiteral("Unvollständige letzte Historienzeile."));
    QList<QByteArray> lines = data.split(lineFeed);
    // A closing line feed leaves one empty piece: "[1]\n[2]\n" splits into "[1]", "[2]" and "".
    lines.removeIf([](const QByteArray& line) { return line.isEmpty(); });
    return lines;
}

QJsonArray parsedArray(const QByteArray& line)
{
    const QJsonDocument document = Json::parse(line);
    if (!document.isArray())
        throw MeterError::invalid(QStringLiteral("Historienzeile ist kein Messwert-Array."));
    return document.array();
}

// The reason is taken from errno, so nothing that may change errno should run between the failed
// call and this one.
[[noreturn]] void fileFailure(const QString& what, const QString& file)
{
    throw FileError(
        QStringLiteral("%1: %2 (%3)").arg(what, file, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

namespace HistoryLines {

QList<QByteArray> batches(const QByteArray& data)
{
    QList<QByteArray> lines = split(data);
    // Parsed only for the check; the caller gets the bytes as they were written.
    for (const QByteArray& line : lines)
        parsedArray(line);
    return lines;
}

QList<Batch> parsedBatches(const QByteArray& data)
{
    QList<Batch> result;
    for (const QByteArray& line : split(data))
        result.append({line, parsedArray(line)});
    return result;
}

QJsonObject recordObject(const QJsonValue& element)
{
    if (!element.isObject())
        throw DataError::schema(QStringLiteral("Ein Eintrag der Historie ist kein JSON-Objekt."));
    return element.toObject();
}

QByteArray canonical(const QJsonArray& records)
{
    // Qt keeps object keys sorted and writes "/" unescaped; compact output is
    // the same bytes for the same value on every run.
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

QByteArray line(const QJsonArray& records)
{
    return QJsonDocument(records).toJson(QJsonDocument::Compact) + lineFeed;
}

void appendLine(const QByteArray& line, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw FileError(QStringLiteral("Ordner für %1 konnte nicht angelegt werden.").arg(name));
    if (!LockedFile::createIfAbsent(file))
        throw MeterError::invalid(QStringLiteral("Historien-Datei konnte nicht angelegt werden."));

    LockedFile handle(file);
    if (!handle.isOpen())
        fileFailure(QStringLiteral("Historie konnte nicht geöffnet werden"), name);
    if (!handle.lock())
        throw MeterError::invalid(QStringLiteral("Historie konnte nicht zum Schreiben gesperrt werden."));

    // Size and last byte are read after locking, since another writer holding the lock could still
    // be changing both.
    const std::optional<qint64> length = handle.size();
    if (!length)
        fileFailure(QStringLiteral("Historie konnte nicht gelesen werden"), name);
    // Appending behind an unfinished line would fuse the two into one unreadable line. An empty
    // file has no last byte to test.
    if (*length > 0 && handle.byteAt(*length - 1) != lineFeed)
        throw MeterError::invalid(QStringLiteral("Unvollständige letzte Historienzeile: ") + name);
    // The line must bring its own line feed; without it the next append refuses the file.
    if (!handle.append(line))
        fileFailure(QStringLiteral("Historie konnte nicht geschrieben werden"), name);
    if (!handle.sync())
        fileFailure(QStringLiteral("Historie konnte nicht gesichert werden"), name);
}

QJsonValue encodeInstant(const QDateTime& instant, Epoch epoch)
{
    const qint64 offset = epoch == Epoch::Reference2001 ? reference2001 : 0;
    // With Reference2001, 978307201500 ms becomes 1500 ms after the offset and is written as 1.5.
    return double(instant.toMSecsSinceEpoch() - offset) / 1000.0;
}

QDateTime requireInstant(const QJsonObject& object, const QString& key, Epoch epoch)
{
    const double seconds = Json::requireDouble(object, key);
    // Tested before the multiplication, because llround has no defined result for values outside
    // its range.
    if (std::fabs(seconds) > largestSeconds)
        throw DataError::schema(
            QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
    const qint64 offset = epoch == Epoch::Reference2001 ? reference2001 : 0;
    // Rounds, since a product landing just under a whole millisecond would lose one if cut off.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + offset, Qt::UTC);
}

} // namespace HistoryLines
