#pragma once

#include "MeterInterval.h"
#include "MeterReading.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Pure arithmetic of the grid-meter readings. Failures throw MeterError.
namespace MeterMath {

// A German-formatted counter value ("12.345,6", "12345,678"); no value for
// anything else, for negative numbers and for numbers too large to hold.
std::optional<double> parseValue(const QString& text);

// The readings sorted by day; throws for the first invalid day or value or a
// second reading of one day, in the order given.
QList<MeterReading> validate(const QList<MeterReading>& readings);
// The checks of validate() alone, for callers that keep their own order.
void check(const QList<MeterReading>& readings);

// Adds a reading (replacing == nullopt) or replaces the one of day
// `replacing`; `today` is an instant whose Brussels day bounds the reading.
QList<MeterReading> upsert(const MeterReading& reading, const std::optional<QString>& replacing,
                           const QList<MeterReading>& readings, const QDateTime& today);

// One interval per reading, in day order; the readings are not validated.
QList<MeterInterval> intervals(const QList<MeterReading>& readings);

// The text of the meter CSV export, intervals in the order given.
QString csv(const QList<MeterInterval>& intervals);

// `later - earlier`, with an exact zero always +0 (never shown as "-0").
double difference(double earlier, double later);

// Stable sort by the day text, which for valid keys is date order.
void sortByDay(QList<MeterReading>& readings);

} // namespace MeterMath
