#pragma once

#include <QString>
#include <QStringList>

// The settings of the overview charts alone: height, point marks and grid
// lines. Presentation and widths are the application-wide ChartSettings.
namespace OverviewChartSettings {

inline const QString heightKey = QStringLiteral("overview.chart.height");
inline const QString pointsKey = QStringLiteral("overview.chart.points");
inline const QString gridKey = QStringLiteral("overview.chart.grid");

constexpr double defaultHeight = 250;

QStringList keys();

// Points; a stored value is used as it is, also outside the slider's range.
double height();
bool points();
bool grid();

void setHeight(double points);
void setPoints(bool shown);
void setGrid(bool shown);

// The panel's reset: presentation "Linie", widths 2.0 and 0.7 for every
// chart of the application, then height 250, no points, grid on.
void reset();

} // namespace OverviewChartSettings
