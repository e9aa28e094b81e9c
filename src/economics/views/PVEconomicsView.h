#pragma once

#include "PVEconomicsCalculation.h"
#include "economics/AnnualCOCITER.h"
#include "economics/HistoricalCOCITER.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <optional>

class FerrarisPeriodsView;
class PVPlantBlock;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page "PV-Wirtschaftlichkeit": the tariff context of the valuation,
// one settings block per plant with its result, the save and recalculate
// buttons and the status lines. It owns the valuation, which runs while the
// page is shown; the plant edits live in the investment store until saved.
class PVEconomicsView : public QScrollArea
{
    Q_OBJECT

public:
    explicit PVEconomicsView(PVEconomicsStores stores, QWidget* parent = nullptr,
                             PVEconomicsCalculation::Clock clock = {});

    PVEconomicsCalculation& calculation() const { return *m_calculation; }
    QList<PVPlantBlock*> plantBlocks() const { return m_blocks; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showReportingEnd();
    void showReferences();
    void showPlants();
    void showStatus();

    PVEconomicsStores m_stores;
    PVEconomicsCalculation* m_calculation;

    QLabel* m_stand;
    QVBoxLayout* m_personal;
    QWidget* m_annual;
    QVBoxLayout* m_annualColumn;
    FerrarisPeriodsView* m_ferraris;
    QWidget* m_archive;
    QVBoxLayout* m_archiveColumn;
    QLabel* m_historyMessage;
    QWidget* m_plants;
    QVBoxLayout* m_plantsColumn;
    std::optional<AnnualCOCITER> m_shownAnnual;
    std::optional<HistoricalCOCITER> m_shownHistorical;
    QList<PVPlantBlock*> m_blocks;
    QStringList m_shownIds;
    QPushButton* m_save;
    QPushButton* m_recalculate;
    QLabel* m_message;
    QLabel* m_error;
};
