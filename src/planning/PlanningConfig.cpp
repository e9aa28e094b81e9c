/*
 * Holds the planning settings together as one JSON document and guards their rules. decode() only
 * parses and checks the JSON form; read() also runs validated(), which tests every rule and throws
 * one common message if any fails. The small functions at the top each test one kind of record and
 * return a plain yes or no. applyConfirmedPlantRatings() changes the plant figures once and leaves
 * a marker that is stored with the rest.
 */
#include "PlanningConfig.h"

#include "PlanningJson.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// These names double as the stored ids of the two arrays. Changing one would make existing
// planning files fail arraysHold().
const QString house = QStringLiteral("Haus");
const QString studio = QStringLiteral("Atelier");

SolarArray defaultArray(const QString& id)
{
    SolarArray array;
    array.id = id;
    return array;
}

// Comparisons are written so that NaN fails them.
bool within(double value, double lower, double upper)
{
    return value >= lower && value <= upper;
}

// At most one tariff may start on a day, though the list need not be sorted. Prices, credit and
// base fee may be 0 but not negative, and infinities are refused along with NaN.
bool tariffsHold(const QList<TariffChange>& tariffs)
{
    QSet<QString> days;
    for (const TariffChange& tariff : tariffs) {
        if (days.contains(tariff.day))
            return false;
        days.insert(tariff.day);
    }
    for (const TariffChange& tariff : tariffs) {
        if (!Dates::parse(tariff.day) || !(std::isfinite(tariff.price) && tariff.price >= 0) ||
            !(std::isfinite(tariff.credit) && tariff.credit >= 0) ||
            !(std::isfinite(tariff.monthlyBase) && tariff.monthlyBase >= 0))
            return false;
    }
    return true;
}

bool paymentsHold(const QList<AdvancePayment>& payments)
{
    for (const AdvancePayment& payment : payments) {
        if (!Dates::parse(payment.day) || !(std::isfinite(payment.amount) && payment.amount >= 0))
            return false;
    }
    return true;
}

bool activitiesHold(const QList<ActivityEdit>& activities)
{
    // 31 × 86,400,000 ms; the value exceeds a 32-bit int. A window of exactly 31 days passes, one
    // millisecond more fails, and so does a window whose end equals its start.
    constexpr qint64 longestMs = 2'678'400'000; // 31 days
    for (const ActivityEdit& activity : activities) {
        if (activity.device.isEmpty() || activity.title.isEmpty())
            return false;
        if (!activity.start.isValid() || !activity.end.isValid())
            return false;
        const qint64 length = activity.start.msecsTo(activity.end);
        if (length <= 0 || length > longestMs)
            return false;
    }
    return true;
}

bool arraysHold(const QList<SolarArray>& arrays)
{
    // Must come before the indexed access below, which relies on both entries being there.
    if (arrays.size() != 2)
        return false;
    // Either order is accepted, but each plant must appear exactly once; two arrays named "Haus"
    // are refused.
    const bool named = (arrays[0].id == house && arrays[1].id == studio) ||
                       (arrays[0].id == studio && arrays[1].id == house);
    if (!named)
        return false;
    for (const SolarArray& array : arrays) {
        if (!within(array.kWp, 0, 1000))
            return false;
        // A missing inverter limit is allowed. A limit of 0 is not, although a kWp of 0 passes the
        // check above.
        if (array.inverterLimitKW && !(std::isfinite(*array.inverterLimitKW) && *array.inverterLimitKW > 0 &&
                                       *array.inverterLimitKW <= 1000))
            return false;
        if (array.tilt < 0 || array.tilt > 90 || array.azimuth < -180 || array.azimuth > 180)
            return false;
    }
    return true;
}

// Works for any record type with a QUuid id. Uniqueness is tested within one list, so an activity
// and a payment could share an id.
template <typename Record> bool idsUnique(const QList<Record>& records)
{
    QSet<QUuid> ids;
    for (const Record& record : records) {
        if (ids.contains(record.id))
            return false;
        ids.insert(record.id);
    }
    return true;
}

template <typename Record> QJsonArray jsonArray(const QList<Record>& records)
{
    QJsonArray array;
    for (const Record& record : records)
        array.append(record.toJson());
    return array;
}

// One element that cannot be read makes fromJson() throw, so a list is never returned with entries
// left out.
template <typename Record> QList<Record> records(const QJsonObject& object, const QString& key)
{
    QList<Record> list;
    for (const QJsonValue& element : PlanningJson::requireObjects(object, key))
        list.append(Record::fromJson(element.toObject()));
    return list;
}

} // namespace

// Both plants are present from the start because arraysHold() demands exactly these two.
PlanningConfig::PlanningConfig() : arrays{defaultArray(house), defaultArray(studio)} {}

QString PlanningConfig::invalidMessage()
{
    return QStringLiteral("Ungültige Planungsdaten. Datumsangaben, Beträge und Zeitgrenzen prüfen.");
}

// Returns the object itself, so a caller can check and go on using it in one expression. Nothing
// is corrected or changed: the configuration either meets every rule or an exception is thrown.
// Any version other than 1 is refused too.
const PlanningConfig& PlanningConfig::validated() const
{
    const bool holds = version == 1 && tariffsHold(tariffs) && paymentsHold(payments) &&
                       activitiesHold(activities) && arraysHold(arrays) &&
                       (std::isfinite(latitude) && std::fabs(latitude) <= 90) &&
                       (std::isfinite(longitude) && std::fabs(longitude) <= 180) &&
                       within(reminderHour, 0, 23) && within(reminderMinute, 0, 59) &&
                       std::all_of(surplusRules.begin(), surplusRules.end(),
                                   [](const SurplusRule& rule) { return rule.valid(); }) &&
                       idsUnique(activities) && idsUnique(payments) && idsUnique(surplusRules);
    if (!holds)
        throw MeterError::invalid(invalidMessage());
    return *this;
}

// Copies the household's fixed ratings into the arrays once and tells the caller whether it
// changed anything. The arrays are matched by id because their order is free, and their tilt and
// azimuth are left alone.
bool PlanningConfig::applyConfirmedPlantRatings()
{
    // Tests whether the marker is present, not its value, so even a stored 0 counts as done.
    // Ratings edited after the first run are therefore not overwritten.
    if (confirmedPlantRatings)
        return false;
    for (SolarArray& array : arrays) {
        if (array.id == house) {
            array.kWp = Household::house.kWp;
            array.inverterLimitKW = Household::house.inverterLimitKW;
        } else if (array.id == studio) {
            array.kWp = Household::studio.kWp;
            array.inverterLimitKW = Household::studio.inverterLimitKW;
        }
    }
    confirmedPlantRatings = 1;
    return true;
}

QJsonObject PlanningConfig::toJson() const
{
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("tariffs"), jsonArray(tariffs)},
                       {QStringLiteral("payments"), jsonArray(payments)},
                       {QStringLiteral("activities"), jsonArray(activities)},
                       {QStringLiteral("arrays"), jsonArray(arrays)},
                       {QStringLiteral("latitude"), latitude},
                       {QStringLiteral("longitude"), longitude},
                       {QStringLiteral("forecastConsent"), forecastConsent},
                       {QStringLiteral("reminderEnabled"), reminderEnabled},
                       {QStringLiteral("reminderHour"), reminderHour},
                       {QStringLiteral("reminderMinute"), reminderMinute},
                       {QStringLiteral("monthlyReports"), monthlyReports},
                       {QStringLiteral("surplusRules"), jsonArray(surplusRules)}};
    // Written only when set; leaving the key out is how a file says that the ratings have not been
    // applied yet.
    if (confirmedPlantRatings)
        object.insert(QStringLiteral("confirmedPlantRatings"), *confirmedPlantRatings);
    return object;
}

QByteArray PlanningConfig::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

PlanningConfig PlanningConfig::fromJson(const QJsonObject& object)
{
    PlanningConfig config;
    // The one key that may be absent. Missing and null both mean "not applied yet", while any
    // other value must be an integer. The other keys are read as required.
    const QJsonValue marker = object.value(QStringLiteral("confirmedPlantRatings"));
    if (marker.isUndefined() || marker.isNull())
        config.confirmedPlantRatings = std::nullopt;
    else
        config.confirmedPlantRatings = Json::requireInteger(object, QStringLiteral("confirmedPlantRatings"));
    config.version = Json::requireInteger(object, QStringLiteral("version"));
    config.tariffs = records<TariffChange>(object, QStringLiteral("tariffs"));
    config.payments = records<AdvancePayment>(object, QStringLiteral("payments"));
    config.activities = records<ActivityEdit>(object, QStringLiteral("activities"));
    config.arrays = records<SolarArray>(object, QStringLiteral("arrays"));
    config.latitude = Json::requireDouble(object, QStringLiteral("latitude"));
    config.longitude = Json::requireDouble(object, QStringLiteral("longitude"));
    config.forecastConsent = Json::requireBool(object, QStringLiteral("forecastConsent"));
    config.reminderEnabled = Json::requireBool(object, QStringLiteral("reminderEnabled"));
    config.reminderHour = Json::requireInt(object, QStringLiteral("reminderHour"));
    config.reminderMinute = Json::requireInt(object, QStringLiteral("reminderMinute"));
    config.monthlyReports = Json::requireBool(object, QStringLiteral("monthlyReports"));
    config.surplusRules = records<SurplusRule>(object, QStringLiteral("surplusRules"));
    return config;
}

// Leaves the rules unchecked, so the result may hold, say, a reminder hour of 25. Use read() where
// a valid configuration is needed.
PlanningConfig PlanningConfig::decode(const QByteArray& bytes)
{
    return fromJson(
        Json::parseObject(bytes, QStringLiteral("Die Planungsdatei hat nicht das erwartete Format.")));
}

PlanningConfig PlanningConfig::read(const QByteArray& bytes)
{
    PlanningConfig config = decode(bytes);
    // Called for its exception alone; the returned reference is to this same local object.
    config.validated();
    return config;
}
