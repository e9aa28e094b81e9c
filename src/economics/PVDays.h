#pragma once

#include "feeds/EnergyRow.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

// The day arithmetic the valuations repeat for every day they walk, without
// formatting a key per row: rows are found by their day number, and a day's
// key is written digit by digit.
namespace PVDays {

// Dates::key(day), "yyyy-MM-dd", for the years 1 to 9999; other days as
// Dates::key writes them.
QString key(QDate day);

// The first row of each day among `rows`, found by the day.
class Rows
{
public:
    explicit Rows(const QList<EnergyRow>& rows);
    const EnergyRow* at(QDate day) const { return m_byDay.value(day.toJulianDay(), nullptr); }

private:
    QHash<qint64, const EnergyRow*> m_byDay;
};

} // namespace PVDays
