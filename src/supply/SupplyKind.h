#pragma once

#include <QList>
#include <QString>
#include <optional>

// The unit a component's value is given in, and so the branch of its price
// rule. The raw value is both what files store and the label the pages show.
enum class SupplyKind
{
    kWh,
    indexed,
    quota,
    annual,
    capacity,
    feed
};

namespace SupplyKinds {

// Declaration order, which is the order of the picker.
inline QList<SupplyKind> all()
{
    return {SupplyKind::kWh,    SupplyKind::indexed,  SupplyKind::quota,
            SupplyKind::annual, SupplyKind::capacity, SupplyKind::feed};
}

inline QString rawValue(SupplyKind kind)
{
    switch (kind) {
    case SupplyKind::kWh:
        return QStringLiteral("€/kWh");
    case SupplyKind::indexed:
        return QStringLiteral("Indexiert (ct/kWh)");
    case SupplyKind::quota:
        return QStringLiteral("€/Zertifikat");
    case SupplyKind::annual:
        return QStringLiteral("€/Jahr");
    case SupplyKind::capacity:
        return QStringLiteral("€/kVA/Jahr");
    case SupplyKind::feed:
        return QStringLiteral("Einspeisung €/kWh");
    }
    return {};
}

// Exactly one of the raw values, letter case included.
inline std::optional<SupplyKind> fromRaw(const QString& text)
{
    for (SupplyKind kind : all()) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// The kinds billed per kWh drawn from the grid.
inline bool perKWh(SupplyKind kind)
{
    return kind == SupplyKind::kWh || kind == SupplyKind::indexed || kind == SupplyKind::quota;
}

} // namespace SupplyKinds
