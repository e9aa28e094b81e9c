/*
 * Turns readings and a given moment into the sums, badges and lines of the live page. Nothing is
 * kept between calls: the functions that judge freshness take the moment as now, so two figures
 * agree only when the caller passes the same one. total() fills a struct whose text methods then
 * word it for a card.
 */
#include "LiveFigures.h"

#include "core/Dates.h"
#include "ui/EnergyPalette.h"

#include <cmath>

namespace LiveFigures {

QString watts(std::optional<double> watts)
{
    if (!watts)
        return QStringLiteral("—");
    return Dates::locale().toString(qint64(std::llround(*watts))) + QStringLiteral(" W");
}

QString timeText(const QDateTime& instant)
{
    return Dates::dateTimeText(instant);
}

QColor color(Source source)
{
    if (source == Source::studio)
        return EnergyPalette::studio();
    if (source == Source::house)
        return EnergyPalette::house();
    return EnergyPalette::wallbox();
}

QString Total::countText() const
{
    QString text = QStringLiteral("%1 von %2 Quellen aktuell").arg(current).arg(counted);
    if (current != counted)
        text += QStringLiteral(" · unvollständig");
    return text;
}

Total total(const QList<LiveReading>& readings, const QList<Source>& sources, const QDateTime& now)
{
    QList<Source> counted;
    for (Source source : sources) {
        if (!source.isRetired())
            counted.append(source);
    }
    Total result;
    result.counted = int(counted.size());
    double sum = 0;
    for (const LiveReading& reading : readings) {
        if (!counted.contains(reading.source) || !reading.current(now))
            continue;
        // Relies on current() being true only for a reading with watts. Each match is added, so
        // the list should hold one reading per feed.
        sum += *reading.watts;
        ++result.current;
    }
    // With two live feeds, one current at 1500 W and one stale give 1500 W and 1 of 2. With both
    // stale, watts stays absent and reads as a dash.
    if (result.current > 0)
        result.watts = sum;
    return result;
}

// Points into the caller's list, so the result is valid only while that list lives unchanged.
const LiveReading* readingOf(const QList<LiveReading>& readings, Source source)
{
    for (const LiveReading& reading : readings) {
        if (reading.source == source)
            return &reading;
    }
    return nullptr;
}

QString badge(const LiveReading* reading, const QDateTime& now)
{
    // Asked first, so the checks below only sort out why a reading is not current. One that is not
    // offline and has both watts and a time falls through to the last badge.
    if (reading && reading->current(now))
        return QStringLiteral("AKTUELL");
    if (!reading)
        return QStringLiteral("KEIN WERT");
    if (reading->offline)
        return QStringLiteral("OFFLINE");
    if (!reading->watts)
        return QStringLiteral("KEIN WERT");
    if (!reading->measured)
        return QStringLiteral("ZEIT UNBEKANNT");
    return QStringLiteral("VERALTET / ZEIT PRÜFEN");
}

QString homeBadge(const HomeSnapshot& snapshot, const QDateTime& now)
{
    // An offline copy is named as such even if its age would still pass as current.
    if (snapshot.offline)
        return QStringLiteral("OFFLINE-KOPIE");
    if (snapshot.current(now))
        return QStringLiteral("STATUS AKTUELL");
    return QStringLiteral("STATUS VERALTET / ZEIT PRÜFEN");
}

std::optional<QString> progressLine(const HomeAppliance& appliance)
{
    if (appliance.progress.isEmpty() && appliance.remaining.isEmpty())
        return std::nullopt;
    const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("—") : text; };
    return QStringLiteral("Fortschritt: ") + orDash(appliance.progress) + QStringLiteral(" · Restzeit: ") +
           orDash(appliance.remaining);
}

} // namespace LiveFigures
