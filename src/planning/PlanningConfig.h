#pragma once

#include "ActivityEdit.h"
#include "AdvancePayment.h"
#include "SolarArray.h"
#include "SurplusRule.h"
#include "TariffChange.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <optional>

// The household's planning data, the content of "planning.json": the two PV
// arrays with their ratings and the site, the consent to the solar estimate,
// payments, legacy tariffs, named activities, surplus rules, the reading
// reminder and the monthly-report switch. Validated and written as a whole.
struct PlanningConfig
{
    // The new configuration: the arrays "Haus" and "Atelier" (0 kWp, tilt 35,
    // azimuth 0), reminder off at 08:00, everything else empty or off.
    PlanningConfig();

    std::optional<qint64> confirmedPlantRatings; // 1 once the ratings migration ran
    qint64 version = 1;
    QList<TariffChange> tariffs;
    QList<AdvancePayment> payments;
    QList<ActivityEdit> activities;
    QList<SolarArray> arrays;
    double latitude = 0;
    double longitude = 0;
    bool forecastConsent = false;
    bool reminderEnabled = false;
    int reminderHour = 8;
    int reminderMinute = 0;
    bool monthlyReports = false;
    QList<SurplusRule> surplusRules;

    // The configuration unchanged when every limit holds; otherwise throws
    // MeterError with the one message of all planning limits. Never corrects.
    const PlanningConfig& validated() const;
    static QString invalidMessage();

    // While the migration marker is absent: sets both arrays to the
    // household's confirmed plant ratings and the marker to 1; true when it did.
    bool applyConfirmedPlantRatings();

    // Compact JSON; the optional keys are left out when absent.
    QByteArray encoded() const;
    QJsonObject toJson() const;
    // Shape only: a missing key, a value of another type or malformed JSON
    // throws (JsonError, DataError) and nothing is applied.
    static PlanningConfig decode(const QByteArray& bytes);
    static PlanningConfig fromJson(const QJsonObject& object);
    // The bytes of a planning file, decoded and validated: what the store
    // and a restore accept.
    static PlanningConfig read(const QByteArray& bytes);

    bool operator==(const PlanningConfig&) const = default;
};
