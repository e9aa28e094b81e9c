#pragma once

#include "sources/collector/CollectorRecord.h"

#include <QFrame>
#include <QList>
#include <QString>

class ChartTools;
class QChartView;

// The power history of one of the collector's measuring points as lines or
// bars, following the application-wide chart settings. Lines break where
// records are missing for longer than the source's gap limit or a record has
// no power value, so gaps stay visible.
class CollectorChart : public QFrame
{
    Q_OBJECT

public:
    struct Point
    {
        CollectorRecord record; // with watts
        int segment = 0;        // from 1, one more after every gap
        bool operator==(const Point&) const = default;
    };

    static constexpr int chartHeight = 240;
    static inline const QString subtitle =
        QStringLiteral("Pi-Verlauf · letzte 7 Tage · Messlücken bleiben sichtbar");

    // rows of one measuring point, in any order.
    CollectorChart(QList<CollectorRecord> rows, const QString& title, QWidget* parent = nullptr);

    // By received time (stable), each id once; a record without watts is
    // left out and starts a new segment, as does a gap of more than 180 s
    // (900 s for the slow sources "Feed" and "Tuya").
    static QList<Point> points(QList<CollectorRecord> rows);

    const QString& title() const { return m_title; }
    QChartView* chartView() const { return m_view; }
    ChartTools* tools() const { return m_tools; }

private:
    void rebuild();

    QList<CollectorRecord> m_rows;
    QString m_title;
    QChartView* m_view;
    ChartTools* m_tools;
};
