#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// The meter chart's own settings, kept in the settings file and followed by
// every open meter chart at once (through ObservedSettings). Presentation
// and widths are the application-wide chart settings.
namespace MeterChartSettings {

inline const QString modeKey = QStringLiteral("meter.chart.value");
inline const QString pointsKey = QStringLiteral("meter.chart.points");
inline const QString gridKey = QStringLiteral("meter.chart.grid");
inline const QString zeroKey = QStringLiteral("meter.chart.zero");
inline const QString heightKey = QStringLiteral("meter.chart.height");
inline const QString steppedKey = QStringLiteral("meter.chart.interpolation");
inline const QString importToneKey = QStringLiteral("meter.chart.import");
inline const QString exportToneKey = QStringLiteral("meter.chart.export");
inline const QString counterToneKey = QStringLiteral("meter.chart.counter");

inline const QString netBalance = QStringLiteral("Netzsaldo");
inline const QString counter = QStringLiteral("Zählerstand");

// The nine keys above and the shared chart keys.
QStringList keys();

// The stored mode text unchanged; "Netzsaldo" when none is stored.
QString mode();
bool showsCounter(); // exactly "Zählerstand"; every other value means the balance
bool points();
bool grid();
bool includeZero();
double height();
bool stepped();
int importTone();
int exportTone();
int counterTone();

void setMode(const QString& mode);
void setPoints(bool on);
void setGrid(bool on);
void setIncludeZero(bool on);
void setHeight(double points);
void setStepped(bool on);
void setImportTone(int tone);
void setExportTone(int tone);
void setCounterTone(int tone);

// Mode, presentation, points, grid, zero, height, line width, step line and
// tones back to their defaults; the bar width stays.
void reset();

// The tone pickers' options, index 0 to 2.
QStringList importToneNames();
QStringList exportToneNames();
QStringList counterToneNames();
// An out-of-range tone draws the nearest end of its list.
QColor importColor(int tone);
QColor exportColor(int tone);
QColor counterColor(int tone);

} // namespace MeterChartSettings
