#pragma once

#include "meter/BillingPeriodSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class FeedStore;
struct HouseBalance;
class InsightsStore;
class MeterStore;
class QWidget;

namespace DashboardParts {
struct DeviceLine;
struct RunLine;
} // namespace DashboardParts

// The evaluation cards of the dashboard by layout id, each built from the
// stores it reads: the house balance, the supply cost card, the devices, the
// device history, the runs and the notices. The page places them.
class DashboardCards
{
public:
    using Clock = std::function<QDateTime()>;

    struct Stores
    {
        FeedStore& feeds;
        MeterStore& meter;
        InsightsStore& insights;
    };

    struct Links
    {
        // The studio plant's commissioning day for the house balance.
        std::function<std::optional<QString>()> studioCommissioned;
        // The compact supply cost card of a billing period.
        std::function<QWidget*(const BillingPeriodSummary&, QWidget*)> costCard;
    };

    DashboardCards(Stores stores, Links links);

    // The card content for a layout id, in the current billing period and by
    // the page's clock; any unknown id gets the notices.
    QWidget* card(const QString& id, const std::optional<BillingPeriodSummary>& current, const Clock& clock,
                  QWidget* parent) const;
    // What a card shows at a time, as one text: a card whose text stays is
    // kept as it is.
    QString cardKey(const QString& id, const std::optional<BillingPeriodSummary>& current,
                    const QDateTime& at) const;
    // The measuring points of the devices card at a time, and their rows.
    QList<DashboardParts::DeviceLine> deviceLines(const QDateTime& at) const;
    QWidget* deviceRows(const QList<DashboardParts::DeviceLine>& lines, QWidget* parent) const;

private:
    HouseBalance balance(const BillingPeriodSummary& current) const;
    QWidget* balanceCard(const std::optional<BillingPeriodSummary>& current, QWidget* parent) const;
    QWidget* costCard(const std::optional<BillingPeriodSummary>& current, QWidget* parent) const;
    QWidget* devicesCard(const QDateTime& at, QWidget* parent) const;
    QList<DashboardParts::RunLine> runLines() const;
    QWidget* runsCard(QWidget* parent) const;
    QStringList noticeTitles() const;
    QWidget* noticesCard(QWidget* parent) const;

    Stores m_stores;
    Links m_links;
};
