#pragma once

#include "MatterValue.h"
#include "core/ExactJson.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// One endpoint of a node that offers an energy cluster, with its latest values.
struct MatterEndpoint
{
    static inline const QString checking = QStringLiteral("Attribute werden geprüft");

    MatterEndpoint() = default;
    MatterEndpoint(std::uint64_t nodeID, std::uint16_t endpoint, QList<std::uint32_t> clusters,
                   QString status = checking)
        : nodeID(nodeID), endpoint(endpoint), clusters(std::move(clusters)), status(std::move(status))
    {
    }

    std::uint64_t nodeID = 0;
    std::uint16_t endpoint = 0;
    QList<std::uint32_t> clusters; // the descriptor's server list, in the device's order
    std::optional<MatterValue> watts;
    std::optional<MatterValue> importedKWh;
    std::optional<MatterValue> exportedKWh;
    QString status = checking;

    // "node:endpoint" in plain decimal: the key of the endpoint everywhere.
    QString id() const;

    ExactJson::Value toJson() const;
    // Throws DataError for a missing key or a value of the wrong type.
    static MatterEndpoint fromJson(const ExactJson::Value& json);

    bool operator==(const MatterEndpoint&) const = default;
};
