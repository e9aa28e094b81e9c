/*
 * Checks a plant's settings and turns them into JSON and back. Reading and checking are separate
 * steps: fromJson() and decodeList() look only at keys and types, so callers run validate() before
 * relying on a record, as the store does after loading and before saving, and the lifetime
 * arithmetic does on entry. Lifetime and scenarios handle their own checks and JSON; the plant's
 * methods call theirs. An optional field that is absent stays out of the JSON, so it comes back
 * absent instead of turning into a value.
 */
#include "PVInvestment.h"

#include "PVChecks.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QSet>
#include <cmath>

PVInvestment::PVInvestment(const QString& id, const QString& commissioned)
    : id(id), commissioned(commissioned)
{
}

void PVInvestment::validate() const
{
    using PVChecks::finiteNonNegative;
    if (lifetime)
        lifetime->validate();

    if (scenarios) {
        // A repeated id shrinks the set: three scenarios of which two share an id give two ids,
        // and 2 ≠ 3 throws. A present but empty list passes.
        QSet<QUuid> ids;
        for (const PVScenario& scenario : *scenarios)
            ids.insert(scenario.id);
        if (scenarios->size() > maximumScenarios || ids.size() != scenarios->size())
            throw MeterError::invalid(QStringLiteral("Maximal 20 eindeutige Szenarien je Anlage."));
        for (const PVScenario& scenario : *scenarios)
            scenario.validate();
    }

    // Written as the negation of the accepted range, 0 and 10 included. An absent price passes and
    // stays absent.
    if (fallbackPrice && !(std::isfinite(*fallbackPrice) && *fallbackPrice >= 0 && *fallbackPrice <= 10))
        throw MeterError::invalid(QStringLiteral("Ersatzpreis muss zwischen 0 und 10 €/kWh liegen."));

    const bool knownPlant = id == QLatin1String("house") || id == QLatin1String("studio");
    // The date only has to parse here; nothing compares it with today or with the measurements. A
    // self-use of exactly 1, the default, is accepted.
    if (!knownPlant || !Dates::parse(commissioned) || !finiteNonNegative(investment) ||
        !finiteNonNegative(annualCost) || !finiteNonNegative(selfUse) || selfUse > 1)
        throw MeterError::invalid(
            QStringLiteral("Investition, Datum, laufende Kosten oder Nutzungsanteil ungültig."));
}

OrderedJsonObject PVInvestment::toJson() const
{
    OrderedJsonObject object;
    object.add(QStringLiteral("id"), id);
    object.add(QStringLiteral("commissioned"), commissioned);
    object.add(QStringLiteral("investment"), investment);
    object.add(QStringLiteral("annualCost"), annualCost);
    object.add(QStringLiteral("selfUse"), selfUse);
    object.add(QStringLiteral("configured"), configured);
    if (fallbackPrice)
        object.add(QStringLiteral("fallbackPrice"), *fallbackPrice);
    // Absent and false differ in meaning, since absent counts as true. Writing false for an absent
    // flag would switch the calculation path on the next load.
    if (historicalEnergyComparison)
        object.add(QStringLiteral("historicalEnergyComparison"), *historicalEnergyComparison);
    if (lifetime)
        object.add(QStringLiteral("lifetime"), lifetime->toJson());
    // An empty list still writes its key, because operator== tells an empty list from an absent
    // one.
    if (scenarios) {
        QList<OrderedJsonObject> list;
        for (const PVScenario& scenario : *scenarios)
            list.append(scenario.toJson());
        object.add(QStringLiteral("scenarios"), list);
    }
    if (ferrarisCorrection)
        object.add(QStringLiteral("ferrarisCorrection"), *ferrarisCorrection);
    return object;
}

PVInvestment PVInvestment::fromJson(const QJsonObject& object)
{
    // Starts from the defaults, but the required keys overwrite theirs, so a default never hides a
    // missing key.
    PVInvestment plant;
    plant.id = Json::requireString(object, QStringLiteral("id"));
    plant.commissioned = Json::requireString(object, QStringLiteral("commissioned"));
    plant.investment = Json::requireDouble(object, QStringLiteral("investment"));
    plant.annualCost = Json::requireDouble(object, QStringLiteral("annualCost"));
    plant.selfUse = Json::requireDouble(object, QStringLiteral("selfUse"));
    plant.configured = Json::requireBool(object, QStringLiteral("configured"));
    plant.fallbackPrice = Json::optionalDouble(object, QStringLiteral("fallbackPrice"));
    plant.historicalEnergyComparison =
        Json::optionalBool(object, QStringLiteral("historicalEnergyComparison"));
    if (const auto lifetime = Json::optionalObject(object, QStringLiteral("lifetime")))
        plant.lifetime = PVLifetimeAssumptions::fromJson(*lifetime);
    if (const auto scenarios = Json::optionalObjectArray(object, QStringLiteral("scenarios"))) {
        QList<PVScenario> list;
        for (const QJsonObject& scenario : *scenarios)
            list.append(PVScenario::fromJson(scenario));
        plant.scenarios = list;
    }
    plant.ferrarisCorrection = Json::optionalBool(object, QStringLiteral("ferrarisCorrection"));
    return plant;
}

QByteArray PVInvestment::encodeList(const QList<PVInvestment>& plants)
{
    QList<OrderedJsonObject> list;
    for (const PVInvestment& plant : plants)
        list.append(plant.toJson());
    return OrderedJsonObject::compact(list);
}

// One element that is not an object, or one record that fromJson() refuses, discards the whole
// list; no partial result is returned. An empty array decodes to an empty list, which the store
// then refuses because it expects two plants.
QList<PVInvestment> PVInvestment::decodeList(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Investitionsdaten sind keine Liste von Anlagen."));
    QList<PVInvestment> plants;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw DataError::schema(QStringLiteral("Die Investitionsdaten sind keine Liste von Anlagen."));
        plants.append(fromJson(element.toObject()));
    }
    return plants;
}
