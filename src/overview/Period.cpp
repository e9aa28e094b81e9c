/*
 * Maps between the period choices and the label texts shown for them through one table indexed by
 * the enum value, so the table and the enumerators must keep the same order.
 */
#include "Period.h"

namespace {

// In case order.
constexpr const char* rawValues[] = {"Gesamt", "Jahr", "Monat", "Individuell"};

} // namespace

const std::array<Period, 4>& Period::allCases()
{
    static const std::array<Period, 4> cases{all, year, month, custom};
    return cases;
}

std::optional<Period> Period::fromRawValue(QStringView raw)
{
    for (Period period : allCases()) {
        if (raw == QLatin1String(rawValues[int(Value(period))]))
            return period;
    }
    return std::nullopt;
}

QString Period::rawValue() const
{
    return QString::fromLatin1(rawValues[int(m_value)]);
}
