#pragma once

#include <QString>
#include <functional>

class ChartTools;
class QChartView;
class QFrame;
class QLabel;
class QVBoxLayout;

// A chart on a card: a headline and a caption above the chart, the chart
// tools (settings and export) below it, and a redraw whenever a chart
// setting changes. What the chart draws into.
struct ChartCard
{
    // The object names tests find the parts under.
    struct Names
    {
        QString title;
        QString subtitle;
        QString view;
    };

    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QChartView* view = nullptr;
    ChartTools* tools = nullptr;

    // Makes card a card and fills column (its layout) with the parts; redraw
    // runs on every change of a chart setting, not now.
    static ChartCard build(QFrame* card, QVBoxLayout* column, const QString& title, const QString& subtitle,
                           const Names& names, int chartHeight, std::function<void()> redraw);
};
