/*
 * Checks a whole backup in memory and reports what it holds. inspect first limits the size, lets
 * readEnvelope check the types of the outer keys and then checks their values. After that it takes
 * the files in sorted order, each through path check, Base64, JSON syntax and finally
 * contentStatus, which picks the deeper check by file name. Errors leave as exceptions, so a
 * result exists only when no supported file has failed. Whatever was skipped, missing or only
 * partly checked ends up in the warnings.
 */
#include "BackupInspection.h"

#include "core/BackupFiles.h"
#include "core/Dates.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "feeds/Parser.h"
#include "feeds/Source.h"
#include "meter/MeterFile.h"
#include "meter/MeterMath.h"
#include "reports/ReportStore.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <optional>

namespace {

const QString formatMessage = QStringLiteral("Unbekanntes oder ungültiges Sicherungsformat.");

// Compares the whole relative path, so a file of the same name inside a subfolder does not count.
bool isMeterFile(const QString& path)
{
    static const QSet<QString> names{
        QStringLiteral("meter-readings.json"), QStringLiteral("meter-readings.backup.json"),
        QStringLiteral("billing-periods.json"), QStringLiteral("billing-periods.backup.json")};
    return names.contains(path);
}

std::optional<Source> feedCache(const QString& path)
{
    // Only top-level files qualify. The five characters cut off below are ".json", and the
    // remaining stem must be a source's raw value.
    if (path.contains(QLatin1Char('/')) || !path.endsWith(QLatin1String(".json")))
        return std::nullopt;
    return Source::fromRawValue(QStringView(path).chopped(5));
}

// The checked content's status text; a warning is appended where only the
// structure was looked at.
QString contentStatus(const QString& path, const QByteArray& content, QStringList& warnings)
{
    if (isMeterFile(path)) {
        const MeterFile file = MeterFile::decode(content);
        // The version is tested before the readings are looked at, so a file of another version is
        // refused with its own message.
        if (file.version != 1)
            throw MeterError::invalid(QStringLiteral("Unbekannte Zählerdateiversion in ") + path);
        // validate does double duty: its error rejects the file, and the size of its result is the
        // number shown.
        const qsizetype count = MeterMath::validate(file.readings).size();
        return QString::number(count) + QStringLiteral(" gültige Ablesungen");
    }
    if (path == QLatin1String("reports.json") || path == QLatin1String("reports.backup.json")) {
        const QList<EnergyReport> reports = ReportStore::decode(content);
        // Each report carries meter readings of its own. The result is dropped; the call is made
        // for the error it may throw.
        for (const EnergyReport& report : reports)
            MeterMath::validate(report.meterReadings());
        return QString::number(reports.size()) + QStringLiteral(" Auswertungen dekodiert");
    }
    if (const std::optional<Source> source = feedCache(path)) {
        Parser::decode(content, *source);
        return QStringLiteral("Quellformat geprüft");
    }
    // Day files in .jsonl form arrive here as well, because none of the name checks above matches
    // them.
    warnings.append(path + QStringLiteral(": nur JSON-Struktur geprüft."));
    return QStringLiteral("JSON lesbar; Schema nicht geprüft");
}

// The standard alphabet without padding.
constexpr std::array<bool, 128> base64Alphabet = [] {
    // Has 128 entries, so a character must be known to be below 128 before it is used as an index.
    // '=' is left out, which makes padding anywhere but at the end an error.
    std::array<bool, 128> table{};
    for (char c = 'A'; c <= 'Z'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    for (char c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['+'] = true;
    table['/'] = true;
    return table;
}();

} // namespace

qint64 BackupInspection::bytes() const
{
    // Adds up decoded sizes of accepted entries; skipped files do not count.
    qint64 sum = 0;
    for (const BackupEntry& entry : entries)
        sum += entry.bytes;
    return sum;
}

std::optional<QByteArray> BackupInspection::decodeBase64(const QString& text)
{
    // Qt's decoder takes a missing padding; the backup format does not.
    const qsizetype size = text.size();
    // Empty text passes this test and decodes to an empty array, not to an absent one.
    if (size % 4 != 0)
        return std::nullopt;
    // At most two signs count as padding: "QQ==" has 2 and "QUI=" has 1. A third '=' stays in the
    // part checked against the alphabet and is refused there.
    qsizetype padding = 0;
    if (size > 0 && text[size - 1] == QLatin1Char('='))
        padding = (size > 1 && text[size - 2] == QLatin1Char('=')) ? 2 : 1;
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    QByteArray latin(size, Qt::Uninitialized);
    char* out = latin.data();
    for (qsizetype i = 0; i < size - padding; ++i) {
        const char16_t c = units[i];
        // Tested on the full UTF-16 unit, before narrowing. Otherwise U+0141 would be cut down to
        // 0x41 and pass as 'A'.
        if (c >= 128 || !base64Alphabet[c])
            return std::nullopt;
        out[i] = static_cast<char>(c);
    }
    for (qsizetype i = size - padding; i < size; ++i)
        out[i] = '=';
    // Without this option Qt skips invalid characters silently instead of reporting an error.
    auto result = QByteArray::fromBase64Encoding(std::move(latin), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

QJsonObject BackupInspection::readEnvelope(const QByteArray& bytes)
{
    const QJsonObject envelope =
        Json::parseObject(bytes, QStringLiteral("Die Sicherung ist kein JSON-Objekt."));
    // Missing keys and values of another type are the reader's errors.
    Json::requireString(envelope, QStringLiteral("format"));
    Json::requireString(envelope, QStringLiteral("created"));
    Json::requireString(envelope, QStringLiteral("encoding"));
    const QJsonObject files = Json::requireObject(envelope, QStringLiteral("files"));
    for (auto it = files.begin(); it != files.end(); ++it) {
        // requireString is called only for values already known not to be strings, so here it
        // serves just to raise the reader's own error.
        if (!it.value().isString())
            Json::requireString(files, it.key());
    }
    // The key may be absent, but when present it must be an array of strings, which inspect later
    // reads without checking again.
    if (envelope.contains(QStringLiteral("excluded")))
        Json::requireStringArray(envelope, QStringLiteral("excluded"));
    return envelope;
}

QList<std::pair<QString, QString>> BackupInspection::sortedFiles(const QJsonObject& envelope)
{
    // Expects an envelope that readEnvelope has accepted: toObject and toString turn values of a
    // wrong type into empty ones without an error.
    const QJsonObject files = envelope.value(QStringLiteral("files")).toObject();
    struct Keyed
    {
        // Computed once per file, not at each comparison. U+1F600 sorts after U+FF5E here, while
        // by UTF-16 units its first surrogate 0xD83D would put it before.
        QList<uint> key;
        QString path;
        QString text;
    };
    QList<Keyed> keyed;
    keyed.reserve(files.size());
    for (auto it = files.begin(); it != files.end(); ++it)
        keyed.append({it.key().toUcs4(), it.key(), it.value().toString()});
    // Code points, not UTF-16 units: they differ above U+FFFF.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    QList<std::pair<QString, QString>> sorted;
    sorted.reserve(keyed.size());
    for (Keyed& item : keyed)
        sorted.append({std::move(item.path), std::move(item.text)});
    return sorted;
}

BackupInspection BackupInspection::inspect(const QByteArray& bytes)
{
    // Comes before parsing, so that an oversized input never gets expanded into a JSON tree.
    if (bytes.size() > BackupFiles::maximumArchiveBytes)
        throw MeterError::invalid(QStringLiteral(
            "JSON-Sicherung größer als 512 MiB; bitte eine lokale Ordnersicherung verwenden."));
    const QJsonObject envelope = readEnvelope(bytes);
    const QString created = envelope.value(QStringLiteral("created")).toString();
    const QJsonObject files = envelope.value(QStringLiteral("files")).toObject();
    // readEnvelope has vouched only for the types; the values are judged here, and all these
    // failures share one message.
    if (envelope.value(QStringLiteral("format")).toString() != QLatin1String("Enlumo-backup-v1") ||
        envelope.value(QStringLiteral("encoding")).toString() != QLatin1String("base64") ||
        !Dates::parseWholeSecondDateTime(created) || files.isEmpty() ||
        files.size() > BackupFiles::maximumFiles)
        throw MeterError::invalid(formatMessage);

    BackupInspection result;
    result.created = created;
    // The sorted order fixes the order of entries and warnings, and also which error is thrown
    // when several files are bad.
    for (const auto& [path, text] : sortedFiles(envelope)) {
        // Stands before the test for supported files, so an unsafe path rejects the whole backup
        // even if that file would only have been skipped.
        if (!BackupFiles::safePath(path))
            throw MeterError::invalid(QStringLiteral("Unsicherer Sicherungspfad: ") + path);
        if (!BackupFiles::supported(path)) {
            result.warnings.append(path +
                                   QStringLiteral(": nicht übernommen (unbekannte oder versteckte Datei)."));
            // A skipped file is not decoded and gets no entry, only its warning.
            continue;
        }
        const std::optional<QByteArray> content = decodeBase64(text);
        if (!content)
            throw MeterError::invalid(QStringLiteral("Ungültiger Base64-Inhalt: ") + path);
        // A .jsonl file holds one JSON value per line and is not a single JSON document, so it
        // needs the line reader. Both calls are made for their errors alone.
        if (path.endsWith(QLatin1String(".jsonl")))
            HistoryLines::batches(*content);
        else
            Json::parseValue(*content);
        const QString status = contentStatus(path, *content, result.warnings);
        result.entries.append({path, content->size(), status});
    }
    for (const QJsonValue& excluded : envelope.value(QStringLiteral("excluded")).toArray())
        result.warnings.append(excluded.toString() + QStringLiteral(": beim Export nicht übernommen."));
    // These two are looked up among all files of the envelope. Their absence gives a warning, not
    // an error, so an incomplete backup can still be inspected.
    for (const QString& name :
         {QStringLiteral("meter-readings.json"), QStringLiteral("billing-periods.json")}) {
        if (!files.contains(name))
            result.warnings.append(name + QStringLiteral(" fehlt; Sicherung möglicherweise unvollständig."));
    }
    return result;
}
