#pragma once

#include "feeds/LiveReading.h"

#include <QChartView>
#include <QList>

// Current power per feed: bars in the feeds' colours, or one line in the
// generation colour with a circle at every point, as the application-wide
// chart settings say. Follows a change of those settings at once.
class LiveChart : public QChartView
{
    Q_OBJECT

public:
    explicit LiveChart(QWidget* parent = nullptr);

    // The readings to draw, all current, in store order.
    void setReadings(const QList<LiveReading>& readings);
    bool drawsBars() const { return m_bars; }

private:
    void rebuild();

    QList<LiveReading> m_readings;
    bool m_bars = false;
};
