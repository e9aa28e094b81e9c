#pragma once

#include "OrderedJsonObject.h"
#include "PVLifetimeAssumptions.h"
#include "PVScenario.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The economics settings of one PV plant.
struct PVInvestment
{
    PVInvestment() = default;
    // A new record: zero costs, self-use 1, not configured, nothing optional.
    PVInvestment(const QString& id, const QString& commissioned);

    QString id;           // "house" or "studio"
    QString commissioned; // day key of the first valued day
    double investment = 0;
    double annualCost = 0; // € per year
    double selfUse = 1;    // share of the generation used at home, 0 to 1
    bool configured = false;
    std::optional<double> fallbackPrice;            // € per kWh on the contract path
    std::optional<bool> historicalEnergyComparison; // absent or true: annual-model path
    std::optional<PVLifetimeAssumptions> lifetime;  // absent: the defaults
    std::optional<QList<PVScenario>> scenarios;     // at most 20, unique ids
    std::optional<bool> ferrarisCorrection;         // absent or true: correction applied

    static constexpr qsizetype maximumScenarios = 20;

    // Lifetime, scenarios, fallback price, then the plant's own fields;
    // throws MeterError with the sentence of the first rule broken.
    void validate() const;

    // Fields in declaration order; the optional ones only when present.
    OrderedJsonObject toJson() const;
    // Every required key present with its type, or DataError; unknown keys
    // are ignored and nothing is checked.
    static PVInvestment fromJson(const QJsonObject& object);

    // The plants file: a compact array, each record in field order.
    static QByteArray encodeList(const QList<PVInvestment>& plants);
    // Throws JsonError or DataError; does not validate.
    static QList<PVInvestment> decodeList(const QByteArray& bytes);

    bool operator==(const PVInvestment&) const = default;
};
