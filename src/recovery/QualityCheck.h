#pragma once

#include "QualityFinding.h"
#include "feeds/EnergyRow.h"
#include "meter/MeterReading.h"

#include <QDateTime>
#include <QList>

// Hints on the household's data: gaps between meter readings, unusual daily
// net balances, an overdue reading and runs of missing PV day values. Pure
// functions of their arguments, for any thread.
namespace QualityCheck {

// The findings, later days first and by id within a day. readings must be
// valid as the meter store keeps them (day keys, no day twice); rows and
// readings in any order. minimumDeviation in kWh per day: at least 5, and 30
// when not finite.
QList<QualityFinding> findings(const QList<EnergyRow>& rows, const QList<MeterReading>& readings,
                               double minimumDeviation = 30,
                               const QDateTime& today = QDateTime::currentDateTimeUtc());

// "Datum;Quelle;Hinweis;Begründung", then one line per finding in the given
// order, every field quoted, ";" between, no line feed after the last.
QString csv(const QList<QualityFinding>& findings);

} // namespace QualityCheck
