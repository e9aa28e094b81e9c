#pragma once

#include "economics/PVResult.h"

#include <QGroupBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class PVEconomicsCalculation;
class PVResultPanel;
class PVInvestmentStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;
class SupplyStore;
struct PVInvestment;

// The settings block of one plant on the PV economics page, with its result
// at the end. Edits change the plant in the investment store at once,
// unsaved; the block is not rebuilt by them, so a field keeps its focus
// while the page revalues.
class PVPlantBlock : public QGroupBox
{
    Q_OBJECT

public:
    PVPlantBlock(PVInvestmentStore& investments, SupplyStore& supply, PVEconomicsCalculation& calculation,
                 qsizetype index, QWidget* parent = nullptr);

    qsizetype index() const { return m_index; }
    // Where the plant's lifetime and scenario editors stand.
    QVBoxLayout* editors() const { return m_editors; }

private:
    const PVInvestment* plant() const;
    void edit(const std::function<void(PVInvestment&)>& change);
    void showPlant();
    void showPath();
    void showResult();

    PVInvestmentStore& m_investments;
    SupplyStore& m_supply;
    PVEconomicsCalculation& m_calculation;
    const qsizetype m_index;

    QCheckBox* m_comparison;
    QLabel* m_modelCaption;
    QLabel* m_noContract;
    QCheckBox* m_configured;
    QLineEdit* m_commissioned;
    QLineEdit* m_investment;
    QLineEdit* m_annualCost;
    QSlider* m_selfUse;
    QLabel* m_selfUseText;
    QWidget* m_fallbackGroup;
    QLineEdit* m_fallbackPrice;
    QPushButton* m_removeFallback;
    QCheckBox* m_ferraris;
    QVBoxLayout* m_editors;
    QWidget* m_result;
    QVBoxLayout* m_resultColumn;
    QPointer<PVResultPanel> m_panel;
    QPointer<QLabel> m_hint;
    bool m_built = false;
    bool m_resultQueued = false;
    std::optional<PVResult> m_shownResult;
    QString m_shownHint;
    bool m_shownComparison = true;
};
