#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// A legacy tariff valid from a day on; kept only for the supply contracts to
// take over. No new ones are created.
struct TariffChange
{
    QUuid id;
    QString day;            // "yyyy-MM-dd", first day of validity
    double price = 0;       // € per kWh
    double credit = 0;      // feed-in credit, € per kWh
    double monthlyBase = 0; // € per month

    QJsonObject toJson() const;
    // Every key required; throws DataError.
    static TariffChange fromJson(const QJsonObject& object);

    bool operator==(const TariffChange&) const = default;
};
