/*
 * Converts the installation plan to JSON and back, the form in which it can be passed on as a
 * file. Both directions spell out the same eight keys, so renaming one means changing it in both
 * functions.
 */
#include "UpdateInstallPlan.h"

#include "core/Json.h"

QJsonObject UpdateInstallPlan::toJson() const
{
    return {
        {QStringLiteral("dmgPath"), dmgPath},
        {QStringLiteral("targetAppPath"), targetAppPath},
        {QStringLiteral("expectedBundleIdentifier"), expectedBundleIdentifier},
        {QStringLiteral("expectedTeamIdentifier"), expectedTeamIdentifier},
        {QStringLiteral("expectedVersion"), expectedVersion},
        {QStringLiteral("expectedBuild"), expectedBuild},
        {QStringLiteral("expectedSHA256"), expectedSHA256},
        {QStringLiteral("statusPath"), statusPath},
    };
}

UpdateInstallPlan UpdateInstallPlan::fromJson(const QByteArray& bytes)
{
    const QJsonObject object =
        Json::parseObject(bytes, QStringLiteral("Der Installationsplan ist kein JSON-Objekt."));
    // The values are matched to the plan by position, not by name. As they are all read as
    // strings, two swapped lines would still compile and, for example, exchange the archive's path
    // with the target's.
    return {
        Json::requireString(object, QStringLiteral("dmgPath")),
        Json::requireString(object, QStringLiteral("targetAppPath")),
        Json::requireString(object, QStringLiteral("expectedBundleIdentifier")),
        Json::requireString(object, QStringLiteral("expectedTeamIdentifier")),
        Json::requireString(object, QStringLiteral("expectedVersion")),
        Json::requireString(object, QStringLiteral("expectedBuild")),
        Json::requireString(object, QStringLiteral("expectedSHA256")),
        Json::requireString(object, QStringLiteral("statusPath")),
    };
}
