#pragma once

#include "PVPlantBinding.h"

#include <QWidget>

class PVInvestmentStore;
class QLabel;
class QLineEdit;

// The lifetime assumptions of one plant record and, live, the depreciation,
// capital annuity and levelised cost of electricity they give. Writes every
// typed value into the record at once; never saves.
class PVLifetimeEditor : public QWidget
{
    Q_OBJECT

public:
    // The page's NREL reference on the LCOE method behind the link.
    static inline const QString methodAddress =
        QStringLiteral("https://sam.nrel.gov/financial-models/lcoe-calculator.html");

    // Needs a binding to the plant record it edits; the host calls refresh()
    // when the record changes elsewhere (its costs, say).
    explicit PVLifetimeEditor(PVPlantBinding plant, QWidget* parent = nullptr);
    // Needs the investment store and a plant id: edits that plant of
    // `plants()` through `setPlants()` (plantsChanged() is the host's cue to
    // revalue) and follows the store's changes of it.
    PVLifetimeEditor(PVInvestmentStore& store, const QString& plantID, QWidget* parent = nullptr);

    // Shows the record as it is now; a field whose text already reads as its
    // value keeps that text.
    void refresh();

signals:
    // A typed value was written into the record.
    void edited();

private:
    QLineEdit* integerField(const QString& placeholder, const QString& name, int width,
                            int PVLifetimeAssumptions::*member);
    QLineEdit* realField(const QString& placeholder, const QString& name, int width,
                         double PVLifetimeAssumptions::*member);
    QLineEdit* optionalField(const QString& placeholder, const QString& name, int width,
                             std::optional<double> PVLifetimeAssumptions::*member);
    void write(const std::function<void(PVLifetimeAssumptions&)>& change);
    void showResult();

    PVPlantBinding m_plant;
    QLineEdit* m_years = nullptr;
    QLineEdit* m_discount = nullptr;
    QLineEdit* m_firstYear = nullptr;
    QLineEdit* m_degradation = nullptr;
    QLineEdit* m_replacementCost = nullptr;
    QLineEdit* m_replacementYear = nullptr;
    QLabel* m_invalid = nullptr;
    QWidget* m_figures = nullptr;
    QLabel* m_depreciation = nullptr;
    QLabel* m_annuity = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_lcoe = nullptr;
    QLabel* m_present = nullptr;
};
