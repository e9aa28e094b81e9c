/*
 * Translates between the feed's JSON and UpdateInfo. decode() passes the fields through small
 * readers that throw UpdateFeedError for a missing required value or a wrong type, so a caller
 * gets a complete record or an exception. encode() assembles its text by hand, because QJsonObject
 * sorts its keys and would lose the fixed order.
 */
#include "UpdateInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

UpdateFeedError invalid(const QString& detail)
{
    return UpdateFeedError(detail);
}

// A missing key and an explicit null both count as absent. An empty string counts as present, so
// later code has to test for it where it matters.
std::optional<QString> optionalString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw invalid(QStringLiteral("\"%1\" ist kein Text.").arg(QLatin1String(key)));
    return value.toString();
}

QString requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        throw invalid(QStringLiteral("\"%1\" fehlt.").arg(QLatin1String(key)));
    if (!value.isString())
        throw invalid(QStringLiteral("\"%1\" ist kein Text.").arg(QLatin1String(key)));
    return value.toString();
}

// The size must be an exact integer: the number's text decides, not a double.
std::optional<qint64> optionalSize(const QJsonObject& object)
{
    const QJsonValue value = object.value(QLatin1String("size"));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw invalid(QStringLiteral("\"size\" ist keine Zahl."));
    // Qt keeps integers that fit 64 bits as such; everything else arrives as a
    // double, which counts only while it is exact.
    const QVariant variant = value.toVariant();
    // Returned without a detour through double, which would round large values: 9007199254740993
    // would become 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // Up to 2^53 a double holds each whole number exactly. 1.5 fails because its truncation is 1,
    // and 1e19 fails on the limit, which also keeps the cast within range.
    if (std::abs(number) <= 9007199254740992.0 && number == std::trunc(number))
        return static_cast<qint64>(number);
    throw invalid(QStringLiteral("\"size\" ist keine ganze Zahl im 64-Bit-Bereich."));
}

QByteArray jsonString(const QString& text)
{
    // Qt escapes strings only inside a document, so the text is wrapped in an array and the
    // brackets are cut off again: ["a"] becomes "a", quotes included.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

bool UpdateInfo::supportsAutomaticInstallation() const
{
    // Each optional is tested before it is dereferenced, so the order within a pair matters. The
    // length test also keeps an empty checksum from passing all_of below, which is true for an
    // empty range.
    if (!build || build->isEmpty() || !size || *size < 1 || !sha256 || sha256->size() != 64)
        return false;
    return std::all_of(sha256->begin(), sha256->end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

UpdateInfo UpdateInfo::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw invalid(QStringLiteral("%1 bei Zeichen %2.").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw invalid(QStringLiteral("Das Dokument ist kein JSON-Objekt."));
    const QJsonObject object = document.object();

    UpdateInfo info;
    info.version = requiredString(object, "version");
    const QString address = requiredString(object, "download_url");
    info.downloadURL = QUrl(address, QUrl::StrictMode);
    // A second "#" is no valid address (RFC 3986), though Qt's strict mode lets it by.
    if (!info.downloadURL.isValid() || info.downloadURL.isRelative() || address.count(QLatin1Char('#')) > 1)
        throw invalid(QStringLiteral("\"download_url\" ist keine gültige Adresse."));
    info.build = optionalString(object, "build");
    info.releaseNotes = optionalString(object, "release_notes");
    info.publishedAt = optionalString(object, "published_at");
    info.size = optionalSize(object);
    info.sha256 = optionalString(object, "sha256");
    info.minimumMacOS = optionalString(object, "minimum_macos");
    return info;
}

QByteArray UpdateInfo::encode() const
{
    // The version is always written first, so each later part can begin with its own comma.
    QByteArray out = "{\"version\":" + jsonString(version);
    if (build)
        out += ",\"build\":" + jsonString(*build);
    if (size)
        out += ",\"size\":" + QByteArray::number(*size);
    if (sha256)
        out += ",\"sha256\":" + jsonString(*sha256);
    // Fully encoded, so a space is written as %20 and decode() can read the address again in
    // strict mode.
    out += ",\"download_url\":" + jsonString(downloadURL.toString(QUrl::FullyEncoded));
    if (releaseNotes)
        out += ",\"release_notes\":" + jsonString(*releaseNotes);
    if (publishedAt)
        out += ",\"published_at\":" + jsonString(*publishedAt);
    if (minimumMacOS)
        out += ",\"minimum_macos\":" + jsonString(*minimumMacOS);
    return out + '}';
}
