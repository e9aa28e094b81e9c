/*
 * Converts meter readings to watts and kilowatt-hours and writes endpoints as CSV text. A missing
 * value stays missing throughout: nothing from the conversions, two empty fields in the CSV, so
 * that later columns keep their place.
 */
#include "MatterMeasurements.h"

#include <QStringList>
#include <cmath>

namespace MatterMeasurements {

namespace {

std::optional<double> scaled(std::optional<double> value, double divisor)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return *value / divisor;
}

// Value and time fields of one optional value.
QStringList fields(const std::optional<MatterValue>& value)
{
    if (!value)
        return {QString(), QString()};
    // QString::asprintf ignores the locale, so the decimal point is always ".".
    return {QString::asprintf("%.6f", value->value),
            value->received.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z'};
}

} // namespace

std::optional<double> watts(std::optional<double> milliwatts)
{
    // For example, -2500 mW gives -2.5 W.
    return scaled(milliwatts, 1000.0);
}

std::optional<double> kWh(std::optional<double> milliwattHours)
{
    // 1 kWh is 1,000,000 mWh, so 2,500,000 gives 2.5.
    return scaled(milliwattHours, 1000000.0);
}

QString csv(const QList<MatterEndpoint>& endpoints)
{
    QStringList rows;
    for (const MatterEndpoint& endpoint : endpoints) {
        // Eight fields in the header's order: two identifiers, then value and time for three
        // readings. With watts alone, the row ends in four semicolons after the time.
        QStringList row{QString::number(endpoint.nodeID), QString::number(endpoint.endpoint)};
        row << fields(endpoint.watts) << fields(endpoint.importedKWh) << fields(endpoint.exportedKWh);
        rows.append(row.join(u';'));
    }
    return QStringLiteral("Node;Endpoint;W;W empfangen;Bezug kWh;Bezug empfangen;Einspeisung kWh;"
                          "Einspeisung empfangen\n") +
           rows.join(u'\n');
}

} // namespace MatterMeasurements
