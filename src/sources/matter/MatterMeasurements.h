#pragma once

#include "MatterEndpoint.h"

#include <QList>
#include <QString>
#include <optional>

// The application's units from the cluster units, and the endpoints' CSV.
namespace MatterMeasurements {

// mW to W and mWh to kWh; the sign is kept, a non-finite value gives nothing.
std::optional<double> watts(std::optional<double> milliwatts);
std::optional<double> kWh(std::optional<double> milliwattHours);

// Header and one row per endpoint, ";"-separated, numbers "%.6f" with a point,
// times in UTC to the second; no line feed after the last row.
QString csv(const QList<MatterEndpoint>& endpoints);

} // namespace MatterMeasurements
