/*
 * Turns the outcome of a helper run into JSON and back; both directions have to agree on the
 * member names.
 */
#include "UpdateInstallResult.h"

#include "core/Json.h"

QJsonObject UpdateInstallResult::toJson() const
{
    QJsonObject object{
        {QStringLiteral("succeeded"), succeeded},
        {QStringLiteral("message"), message},
        {QStringLiteral("version"), version},
    };
    if (build)
        object.insert(QStringLiteral("build"), *build);
    return object;
}

UpdateInstallResult UpdateInstallResult::fromJson(const QByteArray& bytes)
{
    const QJsonObject object =
        Json::parseObject(bytes, QStringLiteral("Das Update-Ergebnis ist kein JSON-Objekt."));
    // The struct is filled by position, so these four calls must keep the order in which its
    // fields are declared.
    return {
        Json::requireBool(object, QStringLiteral("succeeded")),
        Json::requireString(object, QStringLiteral("message")),
        Json::requireString(object, QStringLiteral("version")),
        Json::optionalString(object, QStringLiteral("build")),
    };
}
