/*
 * Converts the device settings to and from compact JSON and checks them. decode() settles only
 * keys and types; validated() then judges the values and throws the same MeterError whichever of
 * its rules is broken, so a caller that reads stored settings needs both, in that order. The check
 * functions each cover one part of the record and simply return when it holds.
 */
#include "InsightsConfig.h"

#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>

namespace {

[[noreturn]] void invalid()
{
    throw MeterError::invalid(QStringLiteral("Ungültige Geräte-/Tarif-/Dashboard-Einstellungen."));
}

// Finite and not below 0; -0 passes.
bool amount(double value)
{
    return std::isfinite(value) && value >= 0;
}

void checkProfile(const DeviceProfile& profile)
{
    if (profile.id.isEmpty() || profile.name.isEmpty())
        invalid();
    // This loop has to run before the range checks: NaN is neither below 1 nor above 120 and would
    // pass them.
    for (const double value : {profile.startWatts, profile.quietMinutes, profile.warningWatts,
                               profile.warningHours, profile.baseWatts}) {
        if (!amount(value))
            invalid();
    }
    // RunDetector closes a run once the quiet time reaches this limit, so with 0 the first sample
    // below startWatts would already end it. 1 and 120 themselves are allowed.
    if (profile.quietMinutes < 1 || profile.quietMinutes > 120)
        invalid();
    if (profile.warningHours > 720)
        invalid();
}

void checkPlan(const QString& day, const CostPlan& plan)
{
    if (!Dates::parse(day))
        invalid();
    for (const double value :
         {plan.price, plan.feedPrice, plan.monthlyBase, plan.monthlyAdvance, plan.paid}) {
        if (!amount(value))
            invalid();
    }
}

void checkLayout(const DashboardLayout& layout)
{
    const QStringList& names = DashboardLayout::cardNames();
    const QSet<QString> allNames(names.cbegin(), names.cend());
    // The two tests together make order a permutation of the card names. For cards A, B and C, the
    // list A, A, B has the right size but the wrong set, and A, B, C, C the right set but the
    // wrong size.
    if (layout.order.size() != names.size() ||
        QSet<QString>(layout.order.cbegin(), layout.order.cend()) != allNames)
        invalid();
    // Hidden cards only need known names; the list may be empty, repeat a name or cover all cards.
    for (const QString& card : layout.hidden) {
        if (!allNames.contains(card))
            invalid();
    }
    if (layout.columns < 1 || layout.columns > 3)
        invalid();
}

} // namespace

InsightsConfig InsightsConfig::validated() const
{
    if (version != 1)
        invalid();
    // Ids are compared as exact text; a repeated one leaves the set smaller than the list.
    QSet<QString> ids;
    for (const DeviceProfile& profile : profiles)
        ids.insert(profile.id);
    if (ids.size() != profiles.size())
        invalid();
    for (const DeviceProfile& profile : profiles)
        checkProfile(profile);
    for (auto it = plans.cbegin(); it != plans.cend(); ++it)
        checkPlan(it.key(), it.value());
    checkLayout(dashboard);
    if (studioCommissioned && !Dates::parse(*studioCommissioned))
        invalid();
    return *this;
}

QJsonObject InsightsConfig::toJson() const
{
    QJsonArray profileArray;
    for (const DeviceProfile& profile : profiles)
        profileArray.append(profile.toJson());
    QJsonObject planObject;
    for (auto it = plans.cbegin(); it != plans.cend(); ++it)
        planObject.insert(it.key(), it.value().toJson());
    QJsonObject object{
        {QStringLiteral("version"), version},
        {QStringLiteral("profiles"), profileArray},
        {QStringLiteral("plans"), planObject},
        {QStringLiteral("dashboard"), dashboard.toJson()},
    };
    if (studioCommissioned)
        object.insert(QStringLiteral("studioCommissioned"), *studioCommissioned);
    return object;
}

InsightsConfig InsightsConfig::fromJson(const QJsonObject& object)
{
    InsightsConfig config;
    // Takes other integers too; it is validated() that insists on 1.
    config.version = Json::requireInteger(object, QStringLiteral("version"));
    for (const QJsonObject& profile : Json::requireObjectArray(object, QStringLiteral("profiles")))
        config.profiles.append(DeviceProfile::fromJson(profile));
    const QJsonObject planObject = Json::requireObject(object, QStringLiteral("plans"));
    for (const QString& day : planObject.keys())
        config.plans.insert(day, CostPlan::fromJson(Json::requireObject(planObject, day)));
    config.dashboard = DashboardLayout::fromJson(Json::requireObject(object, QStringLiteral("dashboard")));
    config.studioCommissioned = Json::optionalString(object, QStringLiteral("studioCommissioned"));
    return config;
}

QByteArray InsightsConfig::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

InsightsConfig InsightsConfig::decode(const QByteArray& bytes)
{
    return fromJson(
        Json::parseObject(bytes, QStringLiteral("Die Geräte-Einstellungen sind kein JSON-Objekt.")));
}
