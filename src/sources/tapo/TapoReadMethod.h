#pragma once

#include <QString>
#include <optional>

// The device methods a read sends; the raw value is the JSON "method".
enum class TapoReadMethod
{
    info,
    components,
    energy,
    power,
    emeter,
};

namespace TapoReadMethods {

QString rawValue(TapoReadMethod method);
// Exactly the five raw values, case-sensitive.
std::optional<TapoReadMethod> fromRawValue(const QString& text);

} // namespace TapoReadMethods
