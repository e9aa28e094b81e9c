#pragma once

#include "DayPoint.h"
#include "WidgetKind.h"
#include "services/snapshot/PowerDay.h"

#include <QList>
#include <QString>

// What the two history widgets draw of the snapshot's days: the last 14
// (30 in the large size) in stored order, a point for every present value
// of a day whose key parses; sums, titles and footers count every shown day.
namespace HistoryChart {

inline const QString house = QStringLiteral("Haus");
inline const QString studio = QStringLiteral("Atelier");
inline const QString generation = QStringLiteral("PV gesamt");
inline const QString wallbox = QStringLiteral("Wallboxen");

int days(WidgetFamily family);
// Days between the x marks: 3 for up to 14 days, else 7.
int markStride(int days);
QList<PowerDay> shown(const QList<PowerDay>& history, WidgetFamily family);

// "Haus" then "Atelier" per day.
QList<DayPoint> plantPoints(const QList<PowerDay>& shown);
// "PV gesamt" then "Wallboxen" per day.
QList<DayPoint> solarPoints(const QList<PowerDay>& shown);

// "PV 14 Tage".
QString plantTitle(const QList<PowerDay>& shown);
// "Summe 12,3 kWh", with " *" when a shown day is provisional.
QString plantDetail(const QList<PowerDay>& shown);
// About the last shown day: "Letzter Tag 14. März: Haus 4,2 kWh · Atelier — · vorläufig".
QString plantFooter(const QList<PowerDay>& shown);
// "PV 12,3 kWh · Laden 0,0 kWh": both sums start at zero.
QString solarDetail(const QList<PowerDay>& shown);

} // namespace HistoryChart
