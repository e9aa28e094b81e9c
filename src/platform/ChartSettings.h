#pragma once

#include <QString>
#include <QStringList>

// The three settings every chart of the application follows: presentation,
// line width and bar width. Changed by the tools under any chart and by the
// settings panels; ObservedSettings tells every open chart at once.
namespace ChartSettings {

inline const QString presentationKey = QStringLiteral("charts.presentation.v1");
inline const QString lineWidthKey = QStringLiteral("charts.lineWidth.v1");
inline const QString barWidthKey = QStringLiteral("charts.barWidth.v1");

inline const QString lines = QStringLiteral("Linie");
inline const QString bars = QStringLiteral("Balken");

constexpr double defaultLineWidth = 2.0;
constexpr double defaultBarWidth = 0.7;

// The keys to watch with ObservedSettings::watch.
QStringList keys();

// The stored presentation, unchanged; "Linie" when none is stored.
QString presentation();
// Bars are drawn exactly for "Balken"; every other value means lines.
bool drawsBars();
// Stroke width of line marks in points; stored values are used unclamped.
double lineWidth();
// Width of a bar as a ratio of its category's slot.
double barWidth();

void setPresentation(const QString& value);
void setLineWidth(double points);
void setBarWidth(double ratio);
// "Linie", 2.0 and 0.7.
void reset();

} // namespace ChartSettings
