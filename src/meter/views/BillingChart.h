#pragma once

#include "meter/BillingPoint.h"

#include <QChartView>
#include <QList>
#include <QString>

// One of the two charts of a billing period: the counter value of every
// stored reading against the official start line, or the buffer of every
// reading against zero. Follows the shared chart settings wherever they
// change and describes its data for assistive technology. Only stored
// readings are drawn; days without one get no made-up value.
class BillingChart : public QChartView
{
    Q_OBJECT

public:
    enum class Kind
    {
        counter,
        buffer
    };

    struct Range
    {
        double lower = 0;
        double upper = 1;
        bool operator==(const Range&) const = default;
    };

    explicit BillingChart(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setPeriod(double startValue, const QList<BillingPoint>& points);

    // The heading above the chart and the shorter title of its tools.
    static QString heading(Kind kind);
    static QString title(Kind kind);

    // The counter range: start and reading values with a margin of a tenth
    // of their span, at least 10 kWh; bars always stand on zero.
    static Range counterDomain(double startValue, const QList<BillingPoint>& points, bool bars);

    // What the last redraw used.
    Range range() const { return m_range; }
    bool drawsBars() const { return m_bars; }

private:
    void rebuild();
    void addAxes(const QList<double>& positions, double left, double right);

    Kind m_kind;
    double m_startValue = 0;
    QList<BillingPoint> m_points;
    Range m_range;
    bool m_bars = false;
};
