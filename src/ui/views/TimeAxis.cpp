#include "TimeAxis.h"

#include "core/Dates.h"

#include <QCategoryAxis>
#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace TimeAxis {

QCategoryAxis* brussels(double lowMs, double highMs)
{
    constexpr double minuteMs = 60 * 1000.0;
    const double span = highMs - lowMs;
    QString format = QStringLiteral("HH:mm");
    if (span > 26 * 60 * minuteMs)
        format = QStringLiteral("d.M. HH:mm");
    else if (span < 10 * minuteMs)
        format = QStringLiteral("HH:mm:ss");
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(lowMs);
    constexpr int marks = 4;
    for (int i = 0; i <= marks; ++i) {
        const double at = lowMs + span * i / marks;
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at)), Qt::UTC);
        const QString label = Dates::locale().toString(Dates::inZone(instant), format);
        if (!axis->categoriesLabels().contains(label))
            axis->append(label, at);
    }
    axis->setRange(lowMs, highMs);
    return axis;
}

QCategoryAxis* brusselsDays(double lowMs, double highMs, int strideDays)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(lowMs);
    const QDateTime low = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(lowMs)), Qt::UTC);
    QDate day = Dates::day(low);
    if (Dates::startOfDay(day) < low)
        day = day.addDays(1);
    for (;; day = day.addDays(std::max(1, strideDays))) {
        const double at = double(Dates::startOfDay(day).toMSecsSinceEpoch());
        if (at > highMs)
            break;
        const QString label = Dates::locale().toString(day, QStringLiteral("d. MMM"));
        if (!axis->categoriesLabels().contains(label))
            axis->append(label, at);
    }
    axis->setRange(lowMs, highMs);
    return axis;
}

} // namespace TimeAxis
