#pragma once

#include "BillingPeriodSummary.h"
#include "BillingPoint.h"
#include "MeterReading.h"

#include <QDateTime>
#include <QList>
#include <optional>

// Billing periods between official readings. Values of two meters are never
// set off against each other.
namespace BillingMath {

// The note of a start confirmed by the user; only such starts can be taken back.
QString confirmedNote();

// One summary per start, newest period first; starts in any order.
QList<BillingPeriodSummary> periods(const QList<MeterReading>& starts, const QList<MeterReading>& readings);

// The chart points of one period in day order: the start, the readings
// strictly between start and end up to a meter change, then the official end.
QList<BillingPoint> points(const MeterReading& start, const std::optional<MeterReading>& end,
                           const QList<MeterReading>& readings);

// The starts with today's reading (today = an instant, keyed in Brussels)
// appended as a confirmed official reading; throws MeterError.
QList<MeterReading> startToday(const QList<MeterReading>& readings, const QList<MeterReading>& starts,
                               const QDateTime& today);

} // namespace BillingMath
