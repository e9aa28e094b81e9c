#pragma once

#include "meter/BillingPeriodSummary.h"
#include "supply/CompletedSupplyReport.h"
#include "supply/SupplyLine.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class FeedStore;
class MeterStore;
class PlanningStore;
class QChartView;
class QLabel;
class QVBoxLayout;
class SupplyStore;
class ChartTools;

// What electricity supply cost in one billing period as far as whole months
// are complete, how the figure was reached and what is missing: a model
// calculation, never an invoice. The compact form sits on the dashboard, the
// detailed one on the balance page. Every figure is worked out anew on the
// GUI thread when an input changes, never on a repaint; the card writes
// nothing.
class SupplyCostCard : public QWidget
{
    Q_OBJECT

public:
    struct Stores
    {
        SupplyStore& supply;
        MeterStore& meter;
        PlanningStore& planning;
        FeedStore& feeds;
        // The studio plant's commissioning day as the balance counts it.
        std::function<std::optional<QString>()> studioCommissioned;
    };

    SupplyCostCard(Stores stores, BillingPeriodSummary period, bool detailed, QWidget* parent = nullptr);

    const BillingPeriodSummary& period() const { return m_period; }
    bool detailed() const { return m_detailed; }
    // The report the shown figures come from.
    const CompletedSupplyReport& report() const { return m_report; }

    // Works every figure out and shows it, now.
    void recompute();
    // An input changed that the card does not watch itself (the
    // commissioning day): recomputes on the next turn of the event loop,
    // once for any number of calls.
    void inputsChanged();

    // The amounts per category in category order; lines without an amount
    // add nothing, a category without lines is 0.
    static QList<double> categoryAmounts(const QList<SupplyLine>& lines);
    // The issues of both results, each once, ascending.
    static QStringList joinedIssues(const QStringList& first, const QStringList& second);
    // How many issues share each key, the text before their first colon
    // (colons at the start skipped); keys ascending.
    static QMap<QString, int> issueGroups(const QStringList& issues);

private:
    struct Scenario
    {
        int year = 0;
        double estimate = 0;
        std::optional<double> total;
        bool operator==(const Scenario&) const = default;
    };

    void build();
    void drawChart();
    void showNotes(const QStringList& notes);
    void showDetails(const std::optional<double>& comparison, const QStringList& issues,
                     const QList<Scenario>& scenarios);
    QWidget* missingBasis(const QStringList& issues, QWidget* parent);
    // A collapsed group of small texts named textName, dimmed or not, that
    // stays open across recomputations once opened.
    QWidget* disclosure(const QString& title, const QString& name, const QStringList& texts,
                        const QString& textName, bool dimmed, QWidget* parent);

    Stores m_stores;
    BillingPeriodSummary m_period;
    bool m_detailed;
    bool m_scheduled = false;
    CompletedSupplyReport m_report;
    QList<double> m_categoryAmounts;
    // What the blocks below show now: a recompute with the same outcome
    // leaves them as they are.
    std::optional<QList<double>> m_drawnAmounts;
    std::optional<QStringList> m_shownNotes;
    struct ShownDetails
    {
        std::optional<double> comparison;
        QStringList issues;
        QList<Scenario> scenarios;
        QList<SupplyLine> lines;
        bool operator==(const ShownDetails&) const = default;
    };
    std::optional<ShownDetails> m_shownDetails;
    QSet<QString> m_open;

    QLabel* m_historical = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_computed = nullptr;
    QLabel* m_computedText = nullptr;
    QLabel* m_marginal = nullptr;
    QWidget* m_notes = nullptr;
    QVBoxLayout* m_notesColumn = nullptr;
    QLabel* m_perSaldo = nullptr;
    QLabel* m_perConsumption = nullptr;
    QLabel* m_caption = nullptr;
    QWidget* m_breakdown = nullptr;
    QChartView* m_chart = nullptr;
    ChartTools* m_tools = nullptr;
    QLabel* m_payments = nullptr;
    QWidget* m_details = nullptr;
    QVBoxLayout* m_detailsColumn = nullptr;
    QLabel* m_incomplete = nullptr;
};
