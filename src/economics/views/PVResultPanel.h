#pragma once

#include "economics/PVInvestment.h"
#include "economics/PVResult.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class ChartTools;
class PVResultChart;

// One plant's valuation at the end of its block on the PV economics page:
// coverage, gaps, assumptions, the Ferraris deduction, the running cost and
// then the empty, complete or partial view with its chart. Built from the
// result and the plant; stores nothing.
class PVResultPanel : public QWidget
{
    Q_OBJECT

public:
    // A previous panel of the plant hands over its chart, which is then
    // redrawn instead of built anew.
    PVResultPanel(const PVResult& result, const PVInvestment& plant, QWidget* parent = nullptr,
                  PVResultPanel* previous = nullptr);

    // The points with `income` replaced by the running sum of the incomes.
    static QList<PVReturn> cumulative(const QList<PVReturn>& points);

private:
    QWidget* chart(int kind, const QList<PVReturn>& points, const QColor& color, const QString& title,
                   PVResultPanel* previous);

    ChartTools* m_tools = nullptr;
    PVResultChart* m_chart = nullptr;
};
