#pragma once

#include "CostPlan.h"
#include "DashboardLayout.h"
#include "DeviceProfile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Everything the user sets for the device insights, as kept in
// "insights.json". Deliberately without equality: compare the JSON forms.
struct InsightsConfig
{
    qint64 version = 1;
    QList<DeviceProfile> profiles;
    // Cost plans under the day key "yyyy-MM-dd" they start on.
    QMap<QString, CostPlan> plans;
    DashboardLayout dashboard;
    // The studio plant's commissioning day as the user confirmed it here.
    std::optional<QString> studioCommissioned;

    // The record unchanged when every rule of a stored settings file holds;
    // otherwise throws MeterError. Nothing is repaired.
    InsightsConfig validated() const;

    // "studioCommissioned" only when present.
    QJsonObject toJson() const;
    // Every key is required except "studioCommissioned", which may be
    // missing or null; a missing key or another type throws DataError.
    static InsightsConfig fromJson(const QJsonObject& object);

    // The file's bytes: compact JSON.
    QByteArray encoded() const;
    // Throws JsonError for bytes that are no JSON, DataError for another shape.
    static InsightsConfig decode(const QByteArray& bytes);
};
