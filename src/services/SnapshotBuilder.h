#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/LiveReading.h"
#include "meter/MeterReading.h"
#include "services/snapshot/PowerSnapshot.h"

#include <QDateTime>
#include <QList>

// What a snapshot is built from, read from the stores at one moment.
struct SnapshotInputs
{
    QList<LiveReading> live;
    // The device sources' entries, each source's in its own order and the
    // sources in precedence order (Shelly, Tuya, insights, collector): on equal
    // measurement times the earlier entry wins.
    QList<PowerSource> devices;
    QList<EnergyRow> rows;
    QList<MeterReading> billingStarts;
    QList<MeterReading> meterReadings;
};

namespace SnapshotBuilder {

// The snapshot of the inputs at `now`: one source entry per id (the latest
// measurement wins) sorted by id, PV power while both plants are current,
// today's energy, the current billing period with its trend, 31 days of history.
PowerSnapshot build(const SnapshotInputs& inputs, const QDateTime& now);

// Whether a device of the insights gets an entry of its own from its newest
// reading: every one but the Tuya sockets, whose own entries stand for them.
// The collector's points are listed too, old ones as not current; on equal
// times the insights' entry, named by its profile, wins.
bool listsInsightsDevice(const QString& device);

} // namespace SnapshotBuilder
