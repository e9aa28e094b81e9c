#pragma once

#include <QList>
#include <QString>
#include <optional>

// The reporting group of a price component. The raw value is both what files
// store and the label the pages show.
enum class SupplyCategory
{
    energy,
    network,
    tax,
    fixed
};

namespace SupplyCategories {

// Declaration order, which is the order of the picker.
inline QList<SupplyCategory> all()
{
    return {SupplyCategory::energy, SupplyCategory::network, SupplyCategory::tax, SupplyCategory::fixed};
}

inline QString rawValue(SupplyCategory category)
{
    switch (category) {
    case SupplyCategory::energy:
        return QStringLiteral("Energie");
    case SupplyCategory::network:
        return QStringLiteral("Netz");
    case SupplyCategory::tax:
        return QStringLiteral("Steuern");
    case SupplyCategory::fixed:
        return QStringLiteral("Fixkosten");
    }
    return {};
}

// Exactly one of the raw values, letter case included.
inline std::optional<SupplyCategory> fromRaw(const QString& text)
{
    for (SupplyCategory category : all()) {
        if (rawValue(category) == text)
            return category;
    }
    return std::nullopt;
}

} // namespace SupplyCategories
