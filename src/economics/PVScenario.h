#pragma once

#include "OrderedJsonObject.h"
#include "PVLifetimeAssumptions.h"
#include "PVLifetimeResult.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

struct PVInvestment;

// A named variant of a plant's lifetime calculation.
struct PVScenario
{
    // A fresh id, "Szenario", zero costs, the default assumptions.
    PVScenario();
    // A fresh id, the name, and the plant's costs and assumptions (the
    // defaults when the plant has none).
    PVScenario(const PVInvestment& plant, const QString& name);

    QUuid id;
    QString name;
    double investment = 0;
    double annualCost = 0;
    PVLifetimeAssumptions assumptions;

    // The assumptions first, then name and costs; throws MeterError.
    void validate() const;
    // The lifetime figures of the scenario alone, whatever plant it belongs
    // to; throws MeterError.
    PVLifetimeResult result() const;

    // Fields in declaration order, the id in upper case.
    OrderedJsonObject toJson() const;
    // Every key required, the id a UUID text in either case; throws DataError.
    static PVScenario fromJson(const QJsonObject& object);

    bool operator==(const PVScenario&) const = default;
};
