#pragma once

#include "economics/PVInvestment.h"
#include "economics/PVResult.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class ChartTools;
class PVResultChart;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One plant's valuation at the end of its block on the PV economics page:
// coverage, gaps, assumptions, the Ferraris deduction, the running cost and
// then the empty, complete or partial view with its chart. A new result is
// shown in place: texts change, parts come and go, the chart is redrawn.
class PVResultPanel : public QWidget
{
    Q_OBJECT

public:
    PVResultPanel(const PVResult& result, const PVInvestment& plant, QWidget* parent = nullptr);

    // Shows another valuation of the plant in the widgets already there.
    void setResult(const PVResult& result, const PVInvestment& plant);

    // The points with `income` replaced by the running sum of the incomes.
    static QList<PVReturn> cumulative(const QList<PVReturn>& points);

private:
    // The parts in the order they stand; an absent part has no widget.
    enum Part
    {
        coverage,
        missing,
        gaps,
        unvalued,
        assumed,
        ferrarisReduction,
        ferrarisOpen,
        cost,
        emptyTitle,
        emptyNote,
        income,
        balance,
        payback,
        partialIncome,
        partialNote,
        chart,
        years,
        partCount
    };

    // The part's widget, made by `make` and put in its place when absent;
    // an unwanted part is taken away and null is returned.
    QWidget* place(Part part, bool wanted, const std::function<QWidget*()>& make);
    // A label part showing `text`.
    QLabel* text(Part part, bool wanted, const std::function<QLabel*()>& make, const QString& text);
    void drop(Part part);
    void showChart(int kind, const QList<PVReturn>& points, const QString& title);
    // The lines of the two lists, made when their disclosure is opened.
    void fillGaps();
    void fillYears();

    QVBoxLayout* m_column;
    QColor m_color;
    std::array<QWidget*, partCount> m_parts{};
    QLabel* m_assumedText = nullptr;
    QToolButton* m_gapsToggle = nullptr;
    QWidget* m_gapsList = nullptr;
    QList<PVGap> m_gaps;
    bool m_gapsFilled = false;
    QToolButton* m_yearsToggle = nullptr;
    QWidget* m_yearsList = nullptr;
    PVResult m_yearsOf;
    bool m_yearsFilled = false;
    ChartTools* m_tools = nullptr;
    PVResultChart* m_chart = nullptr;
};
