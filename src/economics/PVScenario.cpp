/*
 * Builds a scenario from a plant or from JSON, checks it, calculates it and writes it back. The
 * lifetime figures are not stored: each request packs the scenario's values into a temporary plant
 * and passes that to PVLifetimeMath. Reading JSON does not call validate, so a cost out of range
 * surfaces only once validate or result is called.
 */
#include "PVScenario.h"

#include "PVChecks.h"
#include "PVInvestment.h"
#include "PVLifetimeMath.h"
#include "core/Json.h"
#include "core/MeterError.h"

PVScenario::PVScenario() : id(QUuid::createUuid()), name(QStringLiteral("Szenario")) {}

PVScenario::PVScenario(const PVInvestment& plant, const QString& name)
    : id(QUuid::createUuid()), name(name), investment(plant.investment), annualCost(plant.annualCost),
      assumptions(plant.lifetime.value_or(PVLifetimeAssumptions{}))
{
}

void PVScenario::validate() const
{
    assumptions.validate();
    if (PVChecks::blank(name) || !PVChecks::finiteNonNegative(investment) ||
        !PVChecks::finiteNonNegative(annualCost))
        throw MeterError::invalid(QStringLiteral("Szenarioname und Kosten prüfen."));
}

PVLifetimeResult PVScenario::result() const
{
    validate();
    // The id and the day only let the record pass the plant check.
    PVInvestment plant(QStringLiteral("house"), QStringLiteral("2000-01-01"));
    // Only the costs and assumptions are handed over, so the scenario's name and id have no effect
    // on the figures.
    plant.investment = investment;
    plant.annualCost = annualCost;
    plant.lifetime = assumptions;
    return PVLifetimeMath::calculate(plant);
}

OrderedJsonObject PVScenario::toJson() const
{
    OrderedJsonObject object;
    object.add(QStringLiteral("id"), Json::uuidText(id));
    object.add(QStringLiteral("name"), name);
    object.add(QStringLiteral("investment"), investment);
    object.add(QStringLiteral("annualCost"), annualCost);
    object.add(QStringLiteral("assumptions"), assumptions.toJson());
    return object;
}

PVScenario PVScenario::fromJson(const QJsonObject& object)
{
    PVScenario scenario;
    // The default constructor has already drawn a fresh id; the stored one replaces it, so a
    // scenario keeps its identity across saving and loading.
    scenario.id = Json::requireUuid(object, QStringLiteral("id"));
    scenario.name = Json::requireString(object, QStringLiteral("name"));
    scenario.investment = Json::requireDouble(object, QStringLiteral("investment"));
    scenario.annualCost = Json::requireDouble(object, QStringLiteral("annualCost"));
    scenario.assumptions =
        PVLifetimeAssumptions::fromJson(Json::requireObject(object, QStringLiteral("assumptions")));
    return scenario;
}
