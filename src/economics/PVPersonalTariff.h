#pragma once

#include "supply/SupplyIndex.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The energy price of the household's own contract for a period, copied by
// the user from their evidence. Only confirmed cards price anything.
struct PVPersonalTariff
{
    // A new card with the input aids the user must check.
    PVPersonalTariff();

    QUuid id;
    QString from;  // day key
    QString until; // day key, exclusive
    QString source;
    bool confirmed = false;
    bool indexed = false;
    double fixedGrossCT = 0;
    double coefficient = 0.075;
    double constantNetCT = 5.0;
    double vat = 0.06; // applied to the formula only
    double renewableGrossCT = 2.968;
    std::optional<double> capGrossCT;
    std::optional<double> floorGrossCT;

    // €/kWh for the day; absent when an indexed card finds no finite BELIX
    // value for the day's month. Floor, then cap: the cap wins.
    std::optional<double> price(const QString& day, const QList<SupplyIndex>& indexes) const;

    // Throws MeterError with the first failing rule's sentence.
    static void validate(const QList<PVPersonalTariff>& cards);

    QJsonObject toJson() const;
    static PVPersonalTariff fromJson(const QJsonObject& object);
    bool operator==(const PVPersonalTariff&) const = default;
};
