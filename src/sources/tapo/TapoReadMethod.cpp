/*
 * Translates between the read methods and the names a device knows them by. The reverse lookup
 * goes through rawValue(), so the names are spelled in one place.
 */
#include "TapoReadMethod.h"

#include <array>

namespace TapoReadMethods {

namespace {

// A new enumerator needs an entry here as well as a case in rawValue(); without it fromRawValue()
// does not find its name.
constexpr std::array<TapoReadMethod, 5> all{TapoReadMethod::info, TapoReadMethod::components,
                                            TapoReadMethod::energy, TapoReadMethod::power,
                                            TapoReadMethod::emeter};

} // namespace

QString rawValue(TapoReadMethod method)
{
    switch (method) {
    case TapoReadMethod::info:
        return QStringLiteral("get_device_info");
    case TapoReadMethod::components:
        return QStringLiteral("component_nego");
    case TapoReadMethod::energy:
        return QStringLiteral("get_energy_usage");
    case TapoReadMethod::power:
        return QStringLiteral("get_current_power");
    case TapoReadMethod::emeter:
        return QStringLiteral("get_emeter_data");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<TapoReadMethod> fromRawValue(const QString& text)
{
    for (TapoReadMethod method : all) {
        if (rawValue(method) == text)
            return method;
    }
    return std::nullopt;
}

} // namespace TapoReadMethods
