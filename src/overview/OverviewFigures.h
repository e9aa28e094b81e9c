#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"
#include "ui/ChartDescription.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// What the overview page derives from the prepared rows: the figure tiles,
// the readout of the position picked in the first chart, the cumulative
// series, the x-axis marks and the charts' texts and descriptions.
namespace OverviewFigures {

struct Tile
{
    QString title;
    std::optional<double> value; // kWh; absent shows "—"
    QString note;
    QColor color;
};

// "PV Haus", "PV Atelier", "Gesamterzeugung", "Wallboxen · erfasst".
QList<Tile> tiles(const QList<EnergyRow>& filtered);

// The running total of the known generation, one point per bucket that has
// a generation value.
struct Cumulative
{
    QDate date;
    double value = 0;
};
QList<Cumulative> cumulative(const QList<EnergyRow>& buckets);

// The bucket whose start lies nearest to the instant; the earlier one on a
// tie. Absent without buckets.
std::optional<qsizetype> nearestBucket(const QList<EnergyRow>& buckets, const QDateTime& selected);
// "März 2026: Haus 12,5 · Atelier — · Gesamt 12,5 kWh (Teilwerte)"; absent
// without a selection or buckets.
std::optional<QString> readout(const QList<EnergyRow>& buckets, Resolution resolution,
                               const std::optional<QDateTime>& selected);

// The buckets that carry an x label: at most six, always the first.
QList<qsizetype> axisPositions(qsizetype bucketCount);
// The period label with its last space turned into a line break.
QString axisLabel(QDate date, Resolution resolution);

// The four charts, in page order.
enum class Chart
{
    generation,
    comparison,
    remainder,
    cumulative,
};
QString title(Chart chart);
QString subtitle(Chart chart, bool bars, Resolution resolution);

// The accessibility description of a chart: every bucket (or cumulative
// point) enters, absent values as missing.
EnergyChartAccessibility descriptor(Chart chart, const QList<EnergyRow>& buckets);

} // namespace OverviewFigures
