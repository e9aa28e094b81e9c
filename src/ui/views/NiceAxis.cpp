/*
 * Chooses round tick steps for a value axis and applies them: mark keeps the given range, fit
 * widens it to whole steps, and both finish in show.
 */
#include "NiceAxis.h"

#include <QValueAxis>
#include <cmath>

namespace NiceAxis {

double step(double span, int intervals)
{
    const double rough = span / std::max(intervals, 1);
    // Written as a negation so that NaN is caught too.
    if (!(rough > 0) || !std::isfinite(rough))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    // A span of 9.5 in 4 parts gives 2.375 with magnitude 1; 1 and 2 fall short, so 2.5 is chosen.
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        // A rough step that is itself round stays, whatever the last bit says.
        if (factor * magnitude >= rough * (1 - 1e-9))
            return factor * magnitude;
    }
    return 10 * magnitude;
}

int decimals(double step)
{
    int digits = 0;
    // Multiplies by ten until the value is whole within rounding error: 0.25, 2.5, 25 gives 2.
    for (double scaled = step; digits < 9; scaled *= 10, ++digits) {
        if (std::abs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, std::abs(scaled)))
            break;
    }
    return digits;
}

namespace {

void show(QValueAxis* axis, double low, double high, double interval)
{
    axis->setRange(low, high);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(interval);
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimals(interval)) + QLatin1Char('f'));
}

} // namespace

void mark(QValueAxis* axis, double low, double high, int intervals)
{
    show(axis, low, high, step(high - low, intervals));
}

void fit(QValueAxis* axis, double low, double high, double smallestStep, int intervals)
{
    const double interval = std::max(step(high - low, intervals), smallestStep);
    const double bottom = std::floor(low / interval) * interval;
    double top = std::ceil(high / interval) * interval;
    // With low and high both 5 the range would be empty, so it becomes 5 to 6.
    if (top <= bottom)
        top = bottom + interval;
    show(axis, bottom, top, interval);
}

} // namespace NiceAxis
