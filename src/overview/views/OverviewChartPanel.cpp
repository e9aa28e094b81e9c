/*
 * Frames one chart as a card and composes its texts from the chart kind, the stored presentation,
 * the resolution and the period's caption. setPeriod and a changed presentation both end in
 * showTexts, so the subtitle on the card and the one handed to the tools differ only by the
 * caption in front. setPeriod touches the texts alone; the rows are given to the chart itself.
 */
#include "OverviewChartPanel.h"

#include "OverviewChart.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QVBoxLayout>

using Style::TextStyle;

OverviewChartPanel::OverviewChartPanel(OverviewFigures::Chart kind, QWidget* parent)
    : QFrame(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("overviewChartPanel"));
    Style::makeCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    QLabel* title = Style::label(OverviewFigures::title(kind), TextStyle::headline, this);
    title->setObjectName(QStringLiteral("overviewChartTitle"));
    column->addWidget(title);
    m_subtitle = Style::secondaryLabel(QString(), TextStyle::caption, this);
    m_subtitle->setObjectName(QStringLiteral("overviewChartSubtitle"));
    column->addWidget(m_subtitle);
    // Only the tools enter this layout; the chart is handed to them and not added here.
    m_chart = new OverviewChart(kind);
    m_tools = new ChartTools(m_chart, OverviewFigures::title(kind), QString(), this);
    column->addWidget(m_tools);

    // "Gestapelte Energie" follows the presentation.
    ObservedSettings::shared().watch(this, {ChartSettings::presentationKey}, [this] { showTexts(); });
    showTexts();
}

QString OverviewChartPanel::subtitle() const
{
    return OverviewFigures::subtitle(m_kind, ChartSettings::drawsBars(), m_resolution);
}

void OverviewChartPanel::setPeriod(const QString& caption, Resolution resolution)
{
    m_caption = caption;
    m_resolution = resolution;
    showTexts();
}

void OverviewChartPanel::showTexts()
{
    m_subtitle->setText(subtitle());
    m_tools->setSubtitle(m_caption + QStringLiteral(" · ") + subtitle());
}
