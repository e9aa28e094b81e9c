/*
 * Works out the unit price of one contract component and converts the component to and from JSON.
 * A price that lacks an input comes back absent instead of as zero, so a caller can tell "free"
 * from "unknown". Ranges are not checked on reading; that is left to the configuration's
 * validation.
 */
#include "SupplyComponent.h"

#include "core/DataError.h"
#include "core/Json.h"

#include <algorithm>
#include <cmath>

namespace {

// Marked as not returning, so the callers may dereference their optional right after the check.
[[noreturn]] void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
}

// An absent value leaves its key out, which keeps it distinct from a stored 0.
void putOptional(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

std::optional<double> SupplyComponent::gross(std::optional<double> index,
                                             std::optional<double> annualConsumption) const
{
    if (!value)
        return std::nullopt;
    // With a VAT of 0.06 this is 1.06 for a net value and 1 for one that already includes it.
    const double factor = inclusive ? 1.0 : 1.0 + vat;

    // A tier is priced by the tier rule alone, whatever the kind.
    if (annualTierKWh) {
        // The blend depends on the year's consumption, so without a usable figure there is no
        // price, even if the lower rate is known.
        if (!annualConsumption || !std::isfinite(*annualConsumption) || *annualConsumption < 0)
            return std::nullopt;
        if (!upperTierValue)
            return std::nullopt;
        // The share of the year's consumption that falls in the lower tier. With a tier of 3000
        // kWh and 4000 kWh used it is 0.75; rates of 0.10 and 0.20 then give 0.075 + 0.05 = 0.125
        // per kWh. Up to the limit it stays 1, and zero consumption is set to 1 to avoid dividing
        // by zero.
        const double share =
            *annualConsumption == 0 ? 1.0 : std::min(*annualTierKWh / *annualConsumption, 1.0);
        return factor * (share * *value + (1 - share) * *upperTierValue);
    }

    switch (kind) {
    case SupplyKind::quota:
        // Certificates per MWh times the price of one, divided by 1000 for the kWh: 0.4 × 65 /
        // 1000 = 0.026.
        return factor * quota * *value / 1000;
    case SupplyKind::indexed: {
        if (!index)
            return std::nullopt;
        // The formula is in ct/kWh; cap and floor limit the price with VAT.
        double price = factor * (coefficient * *index + *value) / 100;
        // A net value of 1.5, coefficient 0.075, index 100 and VAT 0.06 give (7.5 + 1.5) × 1.06 /
        // 100 = 0.0954 €/kWh; a cap of 8 ct brings that down to 0.08. The cap gets no VAT factor,
        // as it includes VAT already.
        if (cap && *cap / 100 < price)
            price = *cap / 100;
        // Applied after the cap, so the floor would win if it were the higher one; validation
        // refuses such a pair.
        if (floor && price < *floor / 100)
            price = *floor / 100;
        return price;
    }
    case SupplyKind::kWh:
    case SupplyKind::annual:
    case SupplyKind::capacity:
    case SupplyKind::feed:
        return factor * *value;
    }
    return std::nullopt;
}

QJsonObject SupplyComponent::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), Json::uuidText(id)},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("from"), from},
                       {QStringLiteral("until"), until},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("category"), SupplyCategories::rawValue(category)},
                       {QStringLiteral("kind"), SupplyKinds::rawValue(kind)},
                       {QStringLiteral("coefficient"), coefficient},
                       {QStringLiteral("quota"), quota},
                       {QStringLiteral("vat"), vat},
                       {QStringLiteral("inclusive"), inclusive},
                       {QStringLiteral("register"), register_}};
    putOptional(object, QStringLiteral("value"), value);
    putOptional(object, QStringLiteral("cap"), cap);
    putOptional(object, QStringLiteral("floor"), floor);
    putOptional(object, QStringLiteral("annualTierKWh"), annualTierKWh);
    putOptional(object, QStringLiteral("upperTierValue"), upperTierValue);
    return object;
}

SupplyComponent SupplyComponent::fromJson(const QJsonObject& object)
{
    SupplyComponent component;
    component.id = Json::requireUuid(object, QStringLiteral("id"));
    component.code = Json::requireString(object, QStringLiteral("code"));
    component.name = Json::requireString(object, QStringLiteral("name"));
    component.from = Json::requireString(object, QStringLiteral("from"));
    component.until = Json::requireString(object, QStringLiteral("until"));
    component.source = Json::requireString(object, QStringLiteral("source"));
    const auto category = SupplyCategories::fromRaw(Json::requireString(object, QStringLiteral("category")));
    // A text outside the known raw values gets the same error as a missing field, instead of
    // falling back to the default category.
    if (!category)
        wrongType(QStringLiteral("category"));
    component.category = *category;
    const auto kind = SupplyKinds::fromRaw(Json::requireString(object, QStringLiteral("kind")));
    if (!kind)
        wrongType(QStringLiteral("kind"));
    component.kind = *kind;
    component.value = Json::optionalDouble(object, QStringLiteral("value"));
    component.coefficient = Json::requireDouble(object, QStringLiteral("coefficient"));
    component.quota = Json::requireDouble(object, QStringLiteral("quota"));
    component.vat = Json::requireDouble(object, QStringLiteral("vat"));
    component.inclusive = Json::requireBool(object, QStringLiteral("inclusive"));
    component.cap = Json::optionalDouble(object, QStringLiteral("cap"));
    component.floor = Json::optionalDouble(object, QStringLiteral("floor"));
    component.annualTierKWh = Json::optionalDouble(object, QStringLiteral("annualTierKWh"));
    component.upperTierValue = Json::optionalDouble(object, QStringLiteral("upperTierValue"));
    component.register_ = Json::requireString(object, QStringLiteral("register"));
    return component;
}
