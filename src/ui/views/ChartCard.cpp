/*
 * Assembles a chart card from top to bottom and returns pointers to its parts, so the caller can
 * fill the chart afterwards. The order of the addWidget calls is the order on screen.
 */
#include "ChartCard.h"

#include "ChartSurface.h"
#include "ChartTools.h"
#include "Style.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"

#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

ChartCard ChartCard::build(QFrame* card, QVBoxLayout* column, const QString& title, const QString& subtitle,
                           const Names& names, int chartHeight, std::function<void()> redraw)
{
    ChartCard parts;
    Style::makeCard(card);
    column->setContentsMargins(18, 18, 18, 18);
    parts.title = Style::named(Style::label(title, Style::TextStyle::headline, card), names.title);
    column->addWidget(parts.title);
    parts.subtitle =
        Style::named(Style::secondaryLabel(subtitle, Style::TextStyle::caption, card), names.subtitle);
    column->addWidget(parts.subtitle);

    parts.view = new QChartView(new QChart);
    parts.view->setObjectName(names.view);
    ChartSurface::prepare(parts.view);
    // A fixed height keeps the layout from squeezing or stretching the chart when the card's other
    // parts change.
    parts.view->setFixedHeight(chartHeight);
    QChart* chart = parts.view->chart();
    chart->setMargins(QMargins(4, 4, 20, 4)); // room for the last time label
    chart->legend()->setVisible(false);
    // The view itself is not added to the column here; it is handed to the tools, and they are
    // what the column receives.
    parts.tools = new ChartTools(parts.view, title, subtitle, card);
    column->addWidget(parts.tools);

    ObservedSettings::shared().watch(card, ChartSettings::keys(), std::move(redraw));
    return parts;
}
