#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

// The energy data table: one line per period of the resolution, its cells
// with the partial marker " *", the footer totals and the CSV export.
namespace DataTable {

struct Column
{
    QString title;
    int minimumWidth;
    int idealWidth;
    bool numeric;
};
// "Zeitraum", "PV Haus", "PV Atelier", "Gesamterzeugung", "Wallboxen erfasst",
// "Rechnerischer Rest".
const QList<Column>& columns();

struct Cell
{
    QString text;
    std::optional<QColor> color; // absent: the secondary text colour
    QString toolTip;
};
Cell cell(const EnergyRow& row, int column, Resolution resolution);
// energy() of the value, with " *" when a present value covers fewer days
// than its period.
QString cellText(std::optional<double> value, bool partial);

// Newest first while `reverse`; toggling only re-orders.
QList<EnergyRow> displayed(const QList<EnergyRow>& buckets, bool reverse);
// "Neueste zuerst ↓" or "Älteste zuerst ↑".
QString orderTitle(bool reverse);
// "12 Zeilen".
QString footerCount(qsizetype displayedRows);
// "PV: 1.234,5 kWh · Wallbox erfasst: 12,0 kWh", summed over the daily rows.
QString footerTotals(const QList<EnergyRow>& filtered);

// The CSV text of the periods, always oldest first whatever the table shows.
QString csv(const QList<EnergyRow>& buckets, Resolution resolution);
// "Enlumo-Monat"; the save dialog adds ".csv".
QString fileName(Resolution resolution);

} // namespace DataTable
