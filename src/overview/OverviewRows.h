#pragma once

#include "Period.h"
#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The overview's period filter over the daily rows: the bounds of a period on
// the Brussels calendar, the key that says when rows must be prepared again,
// and the preparation itself. Pure functions; safe on any thread.
namespace OverviewRows {

// A half-open range of instants; an absent bound does not limit.
struct Bounds
{
    std::optional<QDateTime> lower; // included
    std::optional<QDateTime> upper; // excluded
};

// "Gesamt" has no bounds; "Jahr" and "Monat" run from Brussels midnight of
// their first day for one calendar year or month; "Individuell" from the
// start of the day of `start` up to the start of the day after `end`.
Bounds bounds(Period period, int year, int month, const QDateTime& start, const QDateTime& end);

// The key of everything the prepared rows depend on, also the parts the
// current period does not use: revision|period|year|month|start|end|resolution
// with the two instants as seconds since 1970.
QString filterKey(qint64 revision, Period period, int year, int month, const QDateTime& start,
                  const QDateTime& end, Resolution resolution);

// The years of the rows and the selected one, newest first, without repeats.
QList<int> years(const QList<EnergyRow>& rows, int selectedYear);

struct Prepared
{
    QList<EnergyRow> filtered; // the daily rows inside the bounds, in their order
    QList<EnergyRow> buckets;  // filtered summed per period of the resolution
};

Prepared prepare(const QList<EnergyRow>& rows, const Bounds& bounds, Resolution resolution);

// "1. März 2026 – 3. März 2026 · 3 Kalendertage", or
// "Keine Daten im gewählten Zeitraum".
QString caption(const QList<EnergyRow>& filtered);

// The resolution a newly chosen period starts with.
Resolution resolutionFor(Period period);

} // namespace OverviewRows
