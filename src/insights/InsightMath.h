#pragma once

#include "CostPlan.h"
#include "DeviceDay.h"
#include "DeviceProfile.h"
#include "DeviceRun.h"
#include "DeviceSample.h"
#include "InsightNotice.h"
#include "feeds/EnergyRow.h"
#include "meter/MeterReading.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The household balance between two grid-meter readings. Both energies are
// absent when no balance can be made.
struct HouseBalance
{
    std::optional<double> generation;  // kWh of both plants over the balance days
    std::optional<double> consumption; // kWh, generation plus the meter delta
    int missing = 0;                   // balance days without generation

    bool operator==(const HouseBalance&) const = default;
};

// The pure arithmetic of the device insights. Nothing here fails, keeps
// state or reads a file; every function may run on any thread.
namespace InsightMath {

// The balance over the days from start.day up to, not including, end.day.
// A new meter fitted after the start day and not after the end day refuses
// it; before the studio plant's commissioning day a missing studio value
// counts as 0.
HouseBalance house(const MeterReading& start, const MeterReading& end, const QList<EnergyRow>& rows,
                   const QList<MeterReading>& readings, const std::optional<QString>& studioCommissioned);

// The key measuring points of one consumer share: the consumer text trimmed
// of white space and line breaks, or the id when that leaves nothing.
QString consumerGroup(const DeviceProfile& profile);

// The primary, non-retired profiles that are alone in their consumer group:
// the ones device totals count. In settings order.
QList<DeviceProfile> selected(const QList<DeviceProfile>& profiles);

// The cost of a meter delta in kWh (positive drawn, negative fed in) under an
// enabled plan, with its base fee for the months between start and end.
std::optional<double> cost(double delta, const QDateTime& start, const QDateTime& end, const CostPlan& plan);

// Calendar months between two instants, each Brussels month counting by its
// real length: a whole March and a whole October are exactly 1 each.
double monthsFraction(const QDateTime& from, const QDateTime& to);

// Usable samples only (finite power not below 0, a gap limit above 0), the
// first of each device and instant in input order, stably sorted by time.
// Already normalised input comes back shared, without a copy.
QList<DeviceSample> samples(const QList<DeviceSample>& input);

// Daily energy and covered seconds per device and Brussels day, from power
// interpolated linearly between neighbouring samples no further apart than
// the smaller of their gap limits. Sorted by DeviceDay::id() as text.
QList<DeviceDay> days(const QList<DeviceSample>& samples);

// The operating runs of the profile's device, latest start first.
QList<DeviceRun> runs(const QList<DeviceSample>& samples, const DeviceProfile& profile);
// runs() of each profile, in the profiles' order, from one walk over the samples.
QList<QList<DeviceRun>> runs(const QList<DeviceSample>& samples, const QList<DeviceProfile>& profiles);

// The six notice rules: duplicate main meters first, then for each
// non-retired profile in settings order missing measurements, high power,
// long operation, night base load and weekly increase. Without cached days
// or runs they are computed from the samples.
QList<InsightNotice> notices(const QList<DeviceProfile>& profiles, const QList<DeviceSample>& samples,
                             const QDateTime& now,
                             const std::optional<QList<DeviceDay>>& cachedDays = std::nullopt,
                             const std::optional<QList<DeviceRun>>& cachedRuns = std::nullopt);

} // namespace InsightMath
