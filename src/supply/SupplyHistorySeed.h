#pragma once

#include "SupplyConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

// The household's values the seed's one-time correction needs.
struct SeedHouseholdValues
{
    QString contractStart;          // day key of the renewal
    std::optional<double> houseKVA; // billed inverter power of the house plant
    QUuid oldOctoberTemplate;       // id of the October template an earlier version made

    static SeedHouseholdValues household();
};

// The shipped supply history: historical contracts and load-profile weights,
// merged into a configuration once per revision.
struct SupplyHistorySeed
{
    qint64 revision = 0;
    QList<SupplyContract> contracts;
    QMap<QString, double> weights;
    QString profileSource;

    // The configuration unchanged when this revision is already in it; else the
    // merged and checked configuration. Throws MeterError when the seed or the
    // result fails the configuration check; `config` is never changed.
    SupplyConfig applying(const SupplyConfig& config) const;
    SupplyConfig applying(const SupplyConfig& config, const SeedHouseholdValues& household) const;

    QJsonObject toJson() const;
    // Every key required, null refused; throws DataError.
    static SupplyHistorySeed fromJson(const QJsonObject& object);
    static SupplyHistorySeed decode(const QByteArray& bytes);

    bool operator==(const SupplyHistorySeed&) const = default;
};
