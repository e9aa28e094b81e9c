/*
 * Converts between a bundle's Info.json and three optional strings. read loads the file under a
 * size cap and hands the bytes to decode, which insists on a JSON object but tolerates missing
 * members. encode writes just the members that are set, so decoding its output gives the same
 * values back.
 */
#include "BundleInfo.h"

#include "AppError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Info.json is a few dozen bytes; anything far larger is not ours.
constexpr qint64 maximumBytes = 65536;

std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    // An absent key yields an undefined value, which fails isString just as a number or null does:
    // "build": 42 comes back as nullopt, not as "42".
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

BundleInfo BundleInfo::read(const QString& bundle)
{
    QFile file(bundle + QLatin1Char('/') + fileName());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(
            QStringLiteral("%1 konnte nicht gelesen werden: %2").arg(file.fileName(), file.errorString()));
    // Asking for one byte beyond the cap tells the cases apart: 65536 bytes pass, a larger file
    // yields 65537 and is refused without loading the rest.
    const QByteArray bytes = file.read(maximumBytes + 1);
    if (bytes.size() > maximumBytes)
        throw FileError(QStringLiteral("%1 ist zu groß.").arg(file.fileName()));
    return decode(bytes);
}

BundleInfo BundleInfo::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw FileError(QStringLiteral("Info.json ist kein gültiges JSON: %1").arg(error.errorString()));
    if (!document.isObject())
        throw FileError(QStringLiteral("Info.json ist kein JSON-Objekt."));
    const QJsonObject object = document.object();
    return {stringMember(object, "identifier"), stringMember(object, "version"),
            stringMember(object, "build")};
}

QByteArray BundleInfo::encode() const
{
    QJsonObject object;
    if (identifier)
        object.insert(QStringLiteral("identifier"), *identifier);
    if (version)
        object.insert(QStringLiteral("version"), *version);
    if (build)
        object.insert(QStringLiteral("build"), *build);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
