/*
 * Picks the measuring points with the largest readings and labels them, marking values that are no
 * longer current.
 */
#include "SourcePowerChart.h"

#include "core/Dates.h"

#include <algorithm>
#include <cmath>

namespace SourcePowerChart {

int limit(WidgetFamily family)
{
    return family == WidgetFamily::large ? 12 : 6;
}

QList<PowerSource> strongest(const QList<PowerSource>& sources, WidgetFamily family)
{
    QList<PowerSource> measured;
    for (const PowerSource& source : sources) {
        // The comparison below dereferences watts, so sources without a value must be gone before
        // the sort.
        if (source.watts)
            measured.append(source);
    }
    std::stable_sort(measured.begin(), measured.end(), [](const PowerSource& a, const PowerSource& b) {
        // Compares without the sign: -3200 W ranks ahead of 2000 W.
        return std::fabs(*a.watts) > std::fabs(*b.watts);
    });
    return measured.mid(0, limit(family));
}

QString annotation(const PowerSource& source)
{
    return Dates::locale().toString(source.watts.value_or(0), 'f', 0) + QStringLiteral(" W") +
           (source.current ? QString() : QStringLiteral(" · alt"));
}

} // namespace SourcePowerChart
