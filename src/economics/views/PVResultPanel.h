#pragma once

#include "economics/PVInvestment.h"
#include "economics/PVResult.h"

#include <QList>
#include <QWidget>

// One plant's valuation at the end of its block on the PV economics page:
// coverage, gaps, assumptions, the Ferraris deduction, the running cost and
// then the empty, complete or partial view with its chart. Built from the
// result and the plant; stores nothing.
class PVResultPanel : public QWidget
{
    Q_OBJECT

public:
    PVResultPanel(const PVResult& result, const PVInvestment& plant, QWidget* parent = nullptr);

    // The points with `income` replaced by the running sum of the incomes.
    static QList<PVReturn> cumulative(const QList<PVReturn>& points);
};
