#pragma once

#include "LegacyCostPlan.h"
#include "LegacyTariff.h"
#include "SupplyContract.h"
#include "SupplyIndex.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The household's whole supply setup, the content of "supply-contracts.json".
struct SupplyConfig
{
    qint64 version = 1;
    bool migrated = false; // old tariffs and cost plans taken over
    QList<SupplyContract> contracts;
    QMap<QString, double> weights; // month key → share of a year's consumption
    QString profileSource;
    std::optional<qint64> historyRevision; // history seed merged in
    bool automatic = true;                 // fetch the tariff-index feed on schedule
    double nearZero = 10.0;                // kWh below which no cost per kWh of balance is shown

    // The Synergrid RLP0N 2026 weights and their source, no contracts.
    SupplyConfig();

    // The configuration unchanged when every rule holds; else throws
    // MeterError with the first rule's message. Repairs nothing.
    const SupplyConfig& validated() const;

    // The months sorted by month (stable) when each is a completed, unique,
    // plausible month with provenance; else throws MeterError naming the first
    // month that fails. `today` is a day key; by default the Brussels day.
    static QList<SupplyIndex> validateIndexes(const QList<SupplyIndex>& indexes, const QString& today);
    static QList<SupplyIndex> validateIndexes(const QList<SupplyIndex>& indexes);

    // Takes the older tariffs and the cost plans under day keys over once, as
    // inactive contracts after the existing ones, and sets `migrated`.
    void migrate(const QList<LegacyTariff>& tariffs, const QMap<QString, LegacyCostPlan>& plans);

    static QMap<QString, double> defaultWeights();
    static QString defaultProfileSource();

    QJsonObject toJson() const;
    // Every key but historyRevision is required; throws DataError.
    static SupplyConfig fromJson(const QJsonObject& object);
    // The bytes of "supply-contracts.json"; throws JsonError or DataError.
    static SupplyConfig decode(const QByteArray& bytes);
    // Indented, keys sorted, as user files are written.
    QByteArray encoded() const;

    bool operator==(const SupplyConfig&) const = default;
};
