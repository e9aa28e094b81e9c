#pragma once

#include "feeds/HomeSnapshot.h"
#include "feeds/LiveReading.h"
#include "feeds/Source.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The texts and figures of the live page, decided from the readings and the
// moment they are looked at: freshness is judged by the reader, never stored.
namespace LiveFigures {

// "—", or the whole watts with German grouping and " W" ("2.500 W").
QString watts(std::optional<double> watts);
// Abbreviated date with hours, minutes and seconds in Brussels.
QString timeText(const QDateTime& instant);
// The feed's colour on cards and bars.
QColor color(Source source);

// One total over the current readings of some feeds.
struct Total
{
    std::optional<double> watts; // absent when no reading is current
    int current = 0;             // readings counted
    int counted = 0;             // feeds that could count: the live ones

    QString valueText() const { return LiveFigures::watts(watts); }
    // "1 von 2 Quellen aktuell · unvollständig".
    QString countText() const;
};

// Retired feeds never count; a feed without a current reading is missing,
// not 0 W.
Total total(const QList<LiveReading>& readings, const QList<Source>& sources, const QDateTime& now);

// The first reading of a feed, if any.
const LiveReading* readingOf(const QList<LiveReading>& readings, Source source);

// "AKTUELL", "KEIN WERT", "OFFLINE", "ZEIT UNBEKANNT" or "VERALTET / ZEIT PRÜFEN",
// the first that applies.
QString badge(const LiveReading* reading, const QDateTime& now);

// One badge for every appliance of the snapshot.
QString homeBadge(const HomeSnapshot& snapshot, const QDateTime& now);
// "Fortschritt: 40 % · Restzeit: —"; none when the feed says neither.
std::optional<QString> progressLine(const HomeAppliance& appliance);

} // namespace LiveFigures
