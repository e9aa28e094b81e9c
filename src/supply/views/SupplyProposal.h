#pragma once

#include "supply/SupplyComponent.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class SupplyStore;

// One component of a fetched tariff card: its current and proposed rate, and
// for a network or tax rate that an active contract covers, the day from
// which to confirm it (the card month's first day whenever it is shown).
class SupplyProposal : public QWidget
{
    Q_OBJECT

public:
    SupplyProposal(SupplyStore& store, SupplyComponent component, QString month, QWidget* parent = nullptr);

    const QString& effective() const { return m_effective; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw(bool rows = true);

    SupplyStore& m_store;
    SupplyComponent m_component;
    QString m_month;
    QString m_effective;
    QLabel* m_caption;
    QWidget* m_confirmRow;
    QLineEdit* m_day;
    QPushButton* m_confirm;
};
