#pragma once

#include "SupplyCategory.h"
#include "SupplyKind.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// One price component of a contract for one validity section; a rate that
// changes is several components with one code and consecutive periods.
struct SupplyComponent
{
    QUuid id = QUuid::createUuid();
    QString code;
    QString name;
    QString from = QStringLiteral("2026-10-01");  // inclusive day key
    QString until = QStringLiteral("2027-10-01"); // exclusive day key
    QString source = QStringLiteral("Manuell");
    SupplyCategory category = SupplyCategory::energy;
    SupplyKind kind = SupplyKind::kWh;
    std::optional<double> value; // in the kind's unit; absent while the rate is missing
    double coefficient = 0.075;  // ct/kWh per €/MWh of the index
    double quota = 0.4;          // certificates per MWh
    double vat = 0.06;           // fraction
    bool inclusive = true;       // value includes VAT
    std::optional<double> cap;   // ct/kWh, VAT included
    std::optional<double> floor; // ct/kWh, VAT included
    std::optional<double> annualTierKWh;
    std::optional<double> upperTierValue;
    QString register_ = QStringLiteral("Eintarif");

    // The gross unit price in the kind's price unit (€/kWh, €/year, €/kVA/year);
    // absent when it cannot be determined. `index` is the month's BELIX in €/MWh.
    std::optional<double> gross(std::optional<double> index, std::optional<double> annualConsumption) const;

    QJsonObject toJson() const;
    // Every non-optional key is required; throws DataError.
    static SupplyComponent fromJson(const QJsonObject& object);

    bool operator==(const SupplyComponent&) const = default;
};
