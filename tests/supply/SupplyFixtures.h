#pragma once

#include "core/MeterError.h"
#include "meter/MeterReading.h"
#include "supply/SupplyConfig.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace SupplyFixtures {

inline SupplyComponent part(const QString& code, SupplyKind kind, std::optional<double> value,
                            const QString& from = QStringLiteral("2026-01-01"),
                            const QString& until = QStringLiteral("2027-01-01"))
{
    SupplyComponent result;
    result.code = code;
    result.name = code;
    result.kind = kind;
    result.value = value;
    result.from = from;
    result.until = until;
    return result;
}

inline SupplyContract contract(const QString& from, const QString& until, bool active = true,
                               const QList<SupplyComponent>& components = {})
{
    SupplyContract result;
    result.supplier = QStringLiteral("Test");
    result.from = from;
    result.until = until;
    result.active = active;
    result.components = components;
    if (active && components.isEmpty())
        result.components = {part(QStringLiteral("energy"), SupplyKind::kWh, 0.3, from, until)};
    return result;
}

inline CociterTemplateValues templateValues(QDate start)
{
    return {start, 8.0, QStringLiteral("https://lieferant.test/"), QString(64, QLatin1Char('a'))};
}

inline MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    return MeterReading{day, value, QString(), newMeter};
}

// The message a check throws, or empty when it passes.
inline QString messageOf(const std::function<void()>& check)
{
    try {
        check();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

} // namespace SupplyFixtures
