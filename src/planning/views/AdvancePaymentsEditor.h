#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

class PlanningStore;
class QVBoxLayout;

// The advance payments actually made, a row of day, amount and note each,
// with "Zahlung hinzufügen" and "Zahlungen speichern". Edits change the
// planning store in memory and reach the disk through its save. The supply
// page shows it among its sections.
class AdvancePaymentsEditor : public QWidget
{
    Q_OBJECT

public:
    explicit AdvancePaymentsEditor(PlanningStore& planning, QWidget* parent = nullptr);

private:
    // Rebuilt only when payments are added or removed.
    void showPayments();

    PlanningStore& m_planning;
    QWidget* m_payments;
    QVBoxLayout* m_paymentsColumn;
    QList<QUuid> m_shownPayments;
};
