#pragma once

#include "meter/BillingPeriodSummary.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>

class BillingStore;
class FeedStore;
class InsightsStore;
class MeterStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SupplyStore;

// The page "Hausbilanz & Kosten": for one reading period the PV generation,
// the change of the grid meter and the house consumption with the supply
// costs, every period with its meter change and cost, and the studio plant's
// commissioning day the balance counts from. It changes nothing but that
// day. Each time it comes into view it shows the newest period and the day
// that applies.
class BalanceCostView : public QScrollArea
{
    Q_OBJECT

public:
    struct Stores
    {
        FeedStore& feeds;
        MeterStore& meter;
        BillingStore& billing;
        SupplyStore& supply;
        InsightsStore& insights;
    };
    // The commissioning day that applies: the insights settings', else the PV plants'.
    using StudioCommissioned = std::function<std::optional<QString>()>;
    // The detailed supply cost card of a period, which follows its inputs itself.
    using CostCard = std::function<QWidget*(const BillingPeriodSummary& period, QWidget* parent)>;

    BalanceCostView(Stores stores, StudioCommissioned studioCommissioned, CostCard costCard,
                    QWidget* parent = nullptr);

    // The id of the chosen period, empty while there is none.
    QString chosenPeriod() const;
    // An input changed that the page does not watch itself (the PV plants):
    // redraws on the next turn of the event loop, once for any number of calls.
    void inputsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void redraw();
    void saveDate();
    void showBalance(const BillingPeriodSummary& period);
    void showHistory(const QList<BillingPeriodSummary>& periods);
    QList<BillingPeriodSummary> periods() const;

    Stores m_stores;
    StudioCommissioned m_studioCommissioned;
    CostCard m_costCard;
    QString m_periodID;
    bool m_scheduled = false;

    QComboBox* m_picker = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_generation = nullptr;
    QLabel* m_delta = nullptr;
    QLabel* m_consumption = nullptr;
    QLabel* m_missing = nullptr;
    QLabel* m_negative = nullptr;
    QLineEdit* m_commissioning = nullptr;
    QPushButton* m_saveDate = nullptr;
    QLabel* m_commissioningNote = nullptr;
    QVBoxLayout* m_cardSlot = nullptr;
    QWidget* m_card = nullptr;
    std::optional<BillingPeriodSummary> m_cardPeriod;
    QWidget* m_history = nullptr;
    QLabel* m_message = nullptr;
};
