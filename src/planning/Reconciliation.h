#pragma once

#include "feeds/EnergyRow.h"
#include "insights/DeviceDay.h"
#include "insights/DeviceProfile.h"
#include "insights/InsightMath.h"
#include "meter/MeterReading.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// Every measurement of the household over one period between two manual
// meter readings, the end reading's day excluded everywhere.
struct Reconciliation
{
    // One measuring point's share of the period.
    struct Device
    {
        DeviceProfile profile;
        double kWh = 0;
        double coverage = 0; // % of the period's real length covered by measurements
    };

    MeterReading start;
    MeterReading end;
    HouseBalance house;
    double meterBalance = 0; // kWh, positive is net import
    double wallbox = 0;      // kWh of the period's rows that have a value
    // Every calendar day of the period has a row with a wallbox value.
    bool wallboxComplete = false;
    double devices = 0; // kWh of the included measuring points
    QList<Device> included;

    // Consumption less wallbox and devices; absent without a consumption.
    std::optional<double> remainder() const;

    // The period from the first reading of day `from` to the first of day
    // `to`; none unless both exist and `from` sorts before `to`. The device
    // sum counts the selected profiles without the excluded ones.
    static std::optional<Reconciliation>
    between(const QString& from, const QString& to, const QList<MeterReading>& readings,
            const QList<EnergyRow>& rows, const QList<DeviceProfile>& profiles, const QList<DeviceDay>& days,
            const QSet<QString>& excluded, const std::optional<QString>& studioCommissioned);
};
