#pragma once

#include "PVInvestment.h"
#include "PVResult.h"
#include "feeds/EnergyRow.h"
#include "meter/MeterReading.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// One official reading period of the backward-running grid meter.
struct PVFerrarisPeriod
{
    QString from;  // day key of the opening reading
    QString until; // day key of the closing reading, exclusive
    std::optional<double> generation;
    std::optional<double> delta;
    std::optional<double> surplus;
    std::optional<double> fraction; // kept share 0…1; only when resolved
    QString note;

    const QString& id() const { return from; }
    bool operator==(const PVFerrarisPeriod&) const = default;
};

// The kept fractions of the official reading periods and their correction
// of a valuation. Pure functions; neither fails.
namespace PVFerraris {

QList<PVFerrarisPeriod> periods(const QList<MeterReading>& starts, const QList<MeterReading>& readings,
                                const QList<EnergyRow>& rows, const QList<PVInvestment>& plants,
                                QDate through);

PVResult adjusting(const PVResult& result, const PVInvestment& plant, const QList<PVFerrarisPeriod>& periods);

} // namespace PVFerraris
