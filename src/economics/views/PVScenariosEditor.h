#pragma once

#include "PVPlantBinding.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class PVInvestmentStore;
class PVLifetimeEditor;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Up to twenty named lifetime scenarios of one plant, each with its own
// costs and assumptions, and the comparison export of the plant's current
// assumptions with all scenarios. Changes the record in memory only.
class PVScenariosEditor : public QWidget
{
    Q_OBJECT

public:
    // Needs a binding to the plant record whose `scenarios` it edits; the
    // host calls refresh() when the record changes elsewhere.
    explicit PVScenariosEditor(PVPlantBinding plant, QWidget* parent = nullptr);
    // Needs the investment store and a plant id: edits that plant of
    // `plants()` through `setPlants()` (plantsChanged() is the host's cue to
    // revalue) and follows the store's changes of it.
    PVScenariosEditor(PVInvestmentStore& store, const QString& plantID, QWidget* parent = nullptr);
    ~PVScenariosEditor() override;

    // Rows in place while the scenario ids are the same, built anew
    // otherwise; a field being typed in keeps its text.
    void refresh();

    // The open save dialog of an export, if any.
    QFileDialog* exportDialog() const { return m_dialog; }

signals:
    // The scenario list or a scenario changed.
    void edited();

private:
    struct Row;

    QList<PVScenario> scenarios() const;
    void store(const QList<PVScenario>& scenarios);
    void change(const QUuid& id, const std::function<void(PVScenario&)>& edit);
    void add();
    void remove(const QUuid& id);
    PVPlantBinding settings(const QUuid& id);
    void buildRow(const PVScenario& scenario);
    void fill(Row& row, const PVScenario& scenario);
    void exportComparison();
    void setMessage(const QString& message);

    PVPlantBinding m_plant;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_message = nullptr;
    QList<Row*> m_rows;
    QPointer<QFileDialog> m_dialog;
};
