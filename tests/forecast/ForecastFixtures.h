/*
 * Builds forecast documents in memory: a complete one that passes validation and single days for
 * filling lists. Tests change a fresh copy, so whatever is refused afterwards comes from their
 * change. The functions are inline because several test sources include this header.
 */
#pragma once

#include "core/Dates.h"
#include "forecast/FusionForecast.h"

#include <QDate>
#include <QDateTime>

namespace ForecastFixtures {

// A valid document generated at `generated`, today 2026-05-01, with two
// forecast days and one history day.
inline FusionForecast document(const QDateTime& generated = QDateTime(QDate(2026, 5, 1), QTime(8, 0),
                                                                      Qt::UTC))
{
    FusionForecast result;
    result.schemaVersion = 2;
    result.generatedAt = Dates::internetDateTime(generated);
    result.timeZone = QStringLiteral("Europe/Brussels");
    result.site.name = QStringLiteral("Dach Süd");
    result.site.installedCapacityKWp = 9.8;
    // Fixed, whatever `generated` is, so a document stamped with the current time still speaks of
    // this day.
    result.current.date = QStringLiteral("2026-05-01");
    result.current.forecastKWh = 31.5;
    result.current.actualKWh = 4.2;
    result.current.lower95KWh = 25;
    result.current.upper95KWh = 36;
    result.current.daylightProgress = 0.2;
    // Differs from the figures above on purpose, 30 against 31.5 and a band of 24 to 35 against 25
    // to 36, so a summary shows which of the two it used.
    FusionForecast::Day today{QStringLiteral("2026-05-01"), 30, 29, 33, std::nullopt, 24, 35, 20};
    FusionForecast::Day tomorrow{QStringLiteral("2026-05-02"),
                                 12.5,
                                 11,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt};
    result.forecast = {today, tomorrow};
    result.history = {{QStringLiteral("2026-04-30"), 28, std::nullopt, std::nullopt, 27.1, std::nullopt,
                       std::nullopt, std::nullopt}};
    result.model.family = QStringLiteral("ridge");
    result.model.trainingSampleCount = 420;
    result.model.intercept = -0.3;
    return result;
}

inline FusionForecast::Day day(const QDate& date, std::optional<double> fusion = 10)
{
    FusionForecast::Day result;
    // The ISO form pads month and day with zeros, as validation demands.
    result.date = date.toString(Qt::ISODate);
    result.fusionKWh = fusion;
    return result;
}

} // namespace ForecastFixtures
