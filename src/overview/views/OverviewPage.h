#pragma once

#include <QList>
#include <QScrollArea>

class AdaptiveRow;
class EmptyState;
class FeedStore;
class OverviewChartPanel;
class OverviewState;
class QLabel;
class QToolButton;

// The page "Überblick": four figure tiles of the chosen period, the chart
// settings, the notice, and the four charts with the readout of the position
// picked in the first; an empty period shows an empty state instead.
class OverviewPage : public QScrollArea
{
public:
    OverviewPage(FeedStore& store, OverviewState& state, QWidget* parent = nullptr);

    const QList<OverviewChartPanel*>& panels() const { return m_panels; }

private:
    void showRows();
    void showReadout();
    void showEmptyState();

    FeedStore& m_store;
    OverviewState& m_state;
    AdaptiveRow* m_tiles;
    EmptyState* m_empty;
    QLabel* m_emptyText;
    QWidget* m_charts;
    QLabel* m_readout;
    QList<OverviewChartPanel*> m_panels;
};
