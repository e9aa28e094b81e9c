#pragma once

#include "planning/SurplusRule.h"

#include <QDateTime>
#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class InsightsStore;
class PlanningStore;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// "Überschussregeln": surplus rules edited in the planning configuration in
// memory, saved by the store, and each simulated for a typed surplus. Switches
// nothing: without a live grid meter the automation stays locked.
class SurplusRulesView : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    SurplusRulesView(PlanningStore& planning, InsightsStore& insights, QWidget* parent = nullptr);

    // Tests fix the moment of the simulation.
    void setClock(Clock clock);
    double simulated() const { return m_simulated; }

    // German decimal form without grouping and without losing digits.
    static QString numberText(double value);
    // A typed number (decimal point or comma, no grouping); nothing otherwise.
    static std::optional<double> readNumber(const QString& text);

private:
    // Rebuilds the rule groups; forced also when the same rules are shown.
    void showRules(bool force = false);
    void showSimulation();
    QWidget* ruleGroup(const QUuid& id, qsizetype index);
    void editRule(const QUuid& id, const std::function<void(SurplusRule&)>& change);

    PlanningStore& m_planning;
    InsightsStore& m_insights;
    Clock m_clock;
    double m_simulated = 2000;
    QList<QUuid> m_shownRules;
    QVBoxLayout* m_rulesColumn = nullptr;
    QList<QWidget*> m_groups;
    QLabel* m_simulation = nullptr;
};
