/*
 * Builds a profile with defaults for a new measuring point and converts profiles to and from JSON.
 * Both directions use the same literal keys, so a key renamed in one of them makes fromJson()
 * throw on what toJson() wrote.
 */
#include "DeviceProfile.h"

#include "core/Json.h"

DeviceProfile::DeviceProfile(QString id, QString name) : id(std::move(id)), name(std::move(name))
{
    // The parameter `id` hides the member and has already been moved from; only this->id still
    // holds the text.
    consumer = this->id;
}

QJsonObject DeviceProfile::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("room"), room},
        {QStringLiteral("consumer"), consumer},
        {QStringLiteral("primary"), primary},
        {QStringLiteral("hidden"), hidden},
        {QStringLiteral("retired"), retired},
        {QStringLiteral("startWatts"), startWatts},
        {QStringLiteral("quietMinutes"), quietMinutes},
        {QStringLiteral("warningWatts"), warningWatts},
        {QStringLiteral("warningHours"), warningHours},
        {QStringLiteral("baseWatts"), baseWatts},
        {QStringLiteral("color"), color},
    };
}

DeviceProfile DeviceProfile::fromJson(const QJsonObject& object)
{
    // The defaults set here do not survive, as each field is overwritten below. A missing key
    // throws instead of falling back to its default, so a field added here as required makes
    // settings stored earlier unreadable.
    DeviceProfile profile;
    profile.id = Json::requireString(object, QStringLiteral("id"));
    profile.name = Json::requireString(object, QStringLiteral("name"));
    profile.room = Json::requireString(object, QStringLiteral("room"));
    profile.consumer = Json::requireString(object, QStringLiteral("consumer"));
    profile.primary = Json::requireBool(object, QStringLiteral("primary"));
    profile.hidden = Json::requireBool(object, QStringLiteral("hidden"));
    profile.retired = Json::requireBool(object, QStringLiteral("retired"));
    profile.startWatts = Json::requireDouble(object, QStringLiteral("startWatts"));
    profile.quietMinutes = Json::requireDouble(object, QStringLiteral("quietMinutes"));
    profile.warningWatts = Json::requireDouble(object, QStringLiteral("warningWatts"));
    profile.warningHours = Json::requireDouble(object, QStringLiteral("warningHours"));
    profile.baseWatts = Json::requireDouble(object, QStringLiteral("baseWatts"));
    profile.color = Json::requireString(object, QStringLiteral("color"));
    return profile;
}
