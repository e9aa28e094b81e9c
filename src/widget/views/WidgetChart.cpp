/*
 * Supplies the common parts of the chart widgets: a bare chart view, a value axis, the binding of
 * axes and a footer. A caller takes the view, adds its series, then calls attach, which reaches
 * just the series present at that moment.
 */
#include "WidgetChart.h"

#include "WidgetStyle.h"
#include "ui/views/ChartSurface.h"

#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace WidgetChart {

QChartView* view(QWidget* parent)
{
    auto* view = new QChartView(parent);
    view->setObjectName(QStringLiteral("chart"));
    view->setAccessibleName(QStringLiteral("Diagramm"));
    ChartSurface::prepare(view);
    // Mouse events pass through to the widget beneath, so the chart doesn't swallow clicks.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->chart()->setMargins(QMargins(0, 0, 0, 0));
    view->chart()->legend()->hide();
    view->setMinimumHeight(40);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return view;
}

QValueAxis* valueAxis(double low, double high)
{
    auto* axis = new QValueAxis;
    // Equal limits would give an axis without height; 0 and 0 become 0 to 1.
    if (high - low < 1e-9)
        high = low + 1;
    axis->setRange(low, high);
    axis->applyNiceNumbers();
    // Judged by the limits passed in, not the rounded ones: 0 to 3 shows one decimal, 0 to 40
    // none.
    axis->setLabelFormat(high - low < 5 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
    QFont font = axis->labelsFont();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
    axis->setLabelsFont(font);
    return axis;
}

void attach(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, Qt::AlignmentFlag yEdge)
{
    QFont font = x->labelsFont();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
    x->setLabelsFont(font);
    // Short labels on a small chart: Qt would cut them to "…" rather than
    // give them the few pixels they need.
    x->setTruncateLabels(false);
    y->setTruncateLabels(false);
    // An axis must belong to the chart before a series can be attached to it.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, yEdge);
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
}

QLabel* footer(const QString& text, int lines, QWidget* parent)
{
    QLabel* label =
        WidgetStyle::label(text, WidgetStyle::Text::caption2, QStringLiteral("footer"), parent, true);
    label->setWordWrap(lines > 1);
    // The ignored width keeps a long text from widening the widget; what doesn't fit is cut and
    // remains readable in the tooltip.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    label->setToolTip(text);
    return label;
}

} // namespace WidgetChart
