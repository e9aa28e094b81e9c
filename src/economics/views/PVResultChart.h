#pragma once

#include "economics/PVReturn.h"

#include <QChartView>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

// One of the two charts of a plant's valuation: the balance after the
// investment with the zero rule "Amortisation", or the running total of the
// valued income. Each point stands at its day's Brussels midnight; the
// chart follows the shared chart settings wherever they change.
class PVResultChart : public QChartView
{
    Q_OBJECT

public:
    enum class Kind
    {
        balance,
        runningTotal
    };

    // `points` as drawn: for the running total already accumulated.
    PVResultChart(Kind kind, QList<PVReturn> points, QColor color, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setPoints(QList<PVReturn> points);
    // What the last redraw used.
    bool drawsBars() const { return m_bars; }

private:
    void rebuild();
    void fitTitle();
    double valueOf(const PVReturn& point) const;

    Kind m_kind;
    QList<PVReturn> m_points;
    QColor m_color;
    // The y title's font before it was made to fit.
    QFont m_titleFont;
    bool m_bars = false;
};
