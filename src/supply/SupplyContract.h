#pragma once

#include "SupplyComponent.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The household's values that the COCITER template is built from.
struct CociterTemplateValues
{
    QDate start; // renewal day; the contract runs one year from it
    std::optional<double> houseKVA;
    QString website;      // the supplier's address prefix for tariff-card links
    QString augustDigest; // SHA-256 of the reviewed August card, 64 hex digits

    // The household's own: the configured start and kVA, the website setting
    // "supply.supplierWebsite" (default the household's).
    static CociterTemplateValues household();
};

// One contract period with one supplier and its dated price components.
struct SupplyContract
{
    QUuid id = QUuid::createUuid();
    QString supplier;
    QString product;
    QString cardMonth;                            // "yyyy-MM"
    QString from = QStringLiteral("2026-10-01");  // inclusive day key
    QString until = QStringLiteral("2027-10-01"); // exclusive day key
    QString meter = QStringLiteral("Eintarif");
    QString network = QStringLiteral("ORES");
    QString note;
    std::optional<double> houseKVA; // billed inverter power of the house plant
    bool compensation = true;
    bool cooperative = true;
    bool active = false; // counts in cost calculations once reviewed
    QList<SupplyComponent> components;

    // A fresh, inactive template for the COCITER card "RCVar YMR Coop", every
    // id new on each call.
    static SupplyContract cociter();
    static SupplyContract cociter(const CociterTemplateValues& values);

    QJsonObject toJson() const;
    // Every key but houseKVA is required; throws DataError.
    static SupplyContract fromJson(const QJsonObject& object);

    bool operator==(const SupplyContract&) const = default;
};
