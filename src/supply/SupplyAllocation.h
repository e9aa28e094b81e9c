#pragma once

#include <QList>
#include <QString>
#include <optional>

// How a period's consumption is spread over its days. The raw value is both
// what is stored and the label of the method picker.
enum class SupplyAllocation
{
    profile,
    readings
};

namespace SupplyAllocations {

inline QList<SupplyAllocation> all()
{
    return {SupplyAllocation::profile, SupplyAllocation::readings};
}

inline QString rawValue(SupplyAllocation allocation)
{
    switch (allocation) {
    case SupplyAllocation::profile:
        return QStringLiteral("RLP-Monatsgewichte");
    case SupplyAllocation::readings:
        return QStringLiteral("Eigene Tagesablesungen");
    }
    return {};
}

inline std::optional<SupplyAllocation> fromRaw(const QString& text)
{
    for (SupplyAllocation allocation : all()) {
        if (rawValue(allocation) == text)
            return allocation;
    }
    return std::nullopt;
}

} // namespace SupplyAllocations
