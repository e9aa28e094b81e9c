#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"
#include "overview/OverviewFigures.h"

#include <QChartView>
#include <QDateTime>
#include <QList>

// One of the four overview charts over the period's buckets. It follows the
// application-wide presentation and widths and the overview's own height,
// point and grid settings, and describes its data for assistive technology.
// Absent figures leave gaps. The first chart reports the position the user
// picks in its plot.
class OverviewChart : public QChartView
{
    Q_OBJECT

public:
    explicit OverviewChart(OverviewFigures::Chart kind, QWidget* parent = nullptr);

    OverviewFigures::Chart kind() const { return m_kind; }
    void setData(const QList<EnergyRow>& buckets, Resolution resolution);

    // The instant under a position of the plot, between the bucket starts.
    std::optional<QDateTime> instantAt(QPointF position) const;

signals:
    void positionPicked(const QDateTime& instant);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void rebuild();

    OverviewFigures::Chart m_kind;
    QList<EnergyRow> m_buckets;
    Resolution m_resolution = Resolution::month;
};
