#include "PVResultText.h"

#include "core/NumberText.h"

#include <QMap>

namespace PVResultText {

QStringList yearLines(const PVResult& result)
{
    QMap<QString, double> years; // ordered as text, as the day keys are
    for (const PVReturn& point : result.points)
        years[point.day.left(4)] += point.income;
    QStringList lines;
    for (auto it = years.cbegin(); it != years.cend(); ++it)
        lines.append(it.key() + QStringLiteral(": ") + NumberText::euro(it.value()) +
                     QStringLiteral(" · nur bewertete Tage"));
    return lines;
}

QString gapHeadline(const PVGap& gap)
{
    // Counts stay plain and plural, whatever the number.
    return gap.from + QStringLiteral(" bis ") + gap.through + QStringLiteral(" · ") +
           QString::number(gap.days) + QStringLiteral(" Tage (einschließlich)");
}

QString energy(double kWh)
{
    return NumberText::german(kWh, 1);
}

} // namespace PVResultText
