#pragma once

#include "SolarForecast.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <functional>

// Start times for a device run of whole hours, ranked by the PV energy the
// estimate's power samples expect during the run.
namespace StartSlots {

struct Slot
{
    QDateTime start;
    double kWh = 0;

    bool operator==(const Slot&) const = default;
};

using Clock = std::function<QDateTime()>;

// Samples are the "watts" entries read as "yyyy-MM-dd HH:mm:ss" in `zone`;
// each sample from now on is a candidate start, kept when neighbouring
// samples at most 5400 s apart cover the whole run (one second of
// tolerance). Best first; equal energy keeps the earlier start first. The
// clock is read once per sample.
QList<Slot> find(const SolarForecast& forecast, const QTimeZone& zone, int hours, const Clock& now);

} // namespace StartSlots
