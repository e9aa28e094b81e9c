/*
 * Builds a scrolling column once and afterwards only refills it from the shared state. Newly
 * prepared data replaces the tiles and the chart contents, a changed chart period rewrites the
 * readout, and a change in loading rewords the empty state. A position picked in the generation
 * chart is handed to the state first; the readout is rewritten when the state announces the
 * change. The widgets must all exist before the first refill at the end of the constructor.
 */
#include "OverviewPage.h"

#include "OverviewChart.h"
#include "OverviewChartControls.h"
#include "OverviewChartPanel.h"
#include "OverviewNotice.h"
#include "feeds/FeedStore.h"
#include "overview/OverviewFigures.h"
#include "overview/OverviewState.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/MetricCard.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QVBoxLayout>

using OverviewFigures::Chart;
using Style::TextStyle;

namespace {

} // namespace

OverviewPage::OverviewPage(FeedStore& store, OverviewState& state, QWidget* parent)
    : QScrollArea(parent), m_store(store), m_state(state)
{
    setObjectName(QStringLiteral("overviewPage"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is always longer than the window; a scroll bar that appears
    // only after the first layout would lay out every chart twice.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The helper returns the column's layout; the widget it sits on becomes the parent of the
    // page's parts.
    QVBoxLayout* column = Style::scrollPage(this, 20, QMargins(0, 0, 0, 16));
    QWidget* content = column->parentWidget();
    content->setObjectName(QStringLiteral("overviewContent"));

    m_tiles = new AdaptiveRow(content, 12);
    m_tiles->setObjectName(QStringLiteral("overviewTiles"));
    column->addWidget(m_tiles);
    column->addWidget(Style::disclosureGroup(QStringLiteral("Diagrammeinstellungen"),
                                             QStringLiteral("overviewChartControlsToggle"),
                                             new OverviewChartControls, content, 4));
    column->addWidget(new OverviewNotice(content));

    m_empty = new EmptyState(QStringLiteral("chart.bar"), QStringLiteral("Keine Daten"), QString(), content);
    m_empty->setObjectName(QStringLiteral("overviewEmpty"));
    m_empty->setFixedHeight(250);
    m_emptyText = m_empty->textLabel();
    m_emptyText->setObjectName(QStringLiteral("overviewEmptyText"));
    column->addWidget(m_empty);

    m_charts = new QWidget(content);
    m_charts->setObjectName(QStringLiteral("overviewCharts"));
    auto* charts = new QVBoxLayout(m_charts);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(20);
    // The list sets the order on screen and in panels(). The readout is added inside the loop so
    // that it lands directly below the generation chart, the one chart whose picks are connected.
    for (Chart kind : {Chart::generation, Chart::comparison, Chart::remainder, Chart::cumulative}) {
        auto* panel = new OverviewChartPanel(kind, m_charts);
        m_panels.append(panel);
        charts->addWidget(panel);
        if (kind == Chart::generation) {
            m_readout = Style::label(QString(), TextStyle::callout, m_charts);
            m_readout->setObjectName(QStringLiteral("overviewReadout"));
            m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
            charts->addWidget(m_readout);
            connect(panel->chart(), &OverviewChart::positionPicked, this,
                    [this](const QDateTime& instant) { m_state.setChartPeriod(instant); });
        }
    }
    column->addWidget(m_charts);
    column->addStretch();

    // Passing this as the context ends each connection when the page is destroyed, even if the
    // state or the store lives on. The direct showRows() call below fills the page at once, since
    // the signals report later changes only.
    connect(&state, &OverviewState::prepared, this, [this] { showRows(); });
    connect(&state, &OverviewState::chartPeriodChanged, this, [this] { showReadout(); });
    connect(&store, &FeedStore::loadingChanged, this, [this] { showEmptyState(); });
    showRows();
}

// Refills everything that depends on the filtered rows. For an empty period the panels keep their
// former data, which is not seen because their container is hidden.
void OverviewPage::showRows()
{
    // The tiles are rebuilt: they show fixed texts.
    while (QLayoutItem* item = m_tiles->flow()->takeAt(0)) {
        // takeAt() hands over the layout item alone; the card would remain a child of the tile
        // row. The card is deleted first because it is reached through the item.
        delete item->widget();
        delete item;
    }
    for (const OverviewFigures::Tile& tile : OverviewFigures::tiles(m_state.filtered()))
        m_tiles->addWidget(
            new MetricCard(tile.title, tile.value, tile.note, tile.color, QStringLiteral("kWh"), m_tiles));

    // One flag drives both visibilities, so the empty state and the charts are never switched on
    // together.
    const bool empty = m_state.filtered().isEmpty();
    m_empty->setVisible(empty);
    m_charts->setVisible(!empty);
    showEmptyState();
    if (!empty) {
        for (OverviewChartPanel* panel : m_panels) {
            panel->setPeriod(m_state.caption(), m_state.resolution());
            panel->chart()->setData(m_state.buckets(), m_state.resolution());
        }
    }
    showReadout();
}

void OverviewPage::showReadout()
{
    // No value means there is nothing to read out: the label is hidden and its text cleared, so no
    // old reading is left in it.
    const auto text =
        OverviewFigures::readout(m_state.buckets(), m_state.resolution(), m_state.chartPeriod());
    m_readout->setVisible(text.has_value());
    m_readout->setText(text.value_or(QString()));
}

// Tells a period still being loaded from one that has no data. The text is set even while the
// empty state is hidden, so it is already right when that appears.
void OverviewPage::showEmptyState()
{
    m_emptyText->setText(m_store.loading() ? QStringLiteral("Die Quellen werden geladen …")
                                           : QStringLiteral("Zeitraum oder Status der Datenquellen prüfen."));
}
