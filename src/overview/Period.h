#pragma once

#include <QString>
#include <array>
#include <optional>

// The period choices of the overview filter; the raw value is the label shown.
class Period
{
public:
    enum Value
    {
        all,
        year,
        month,
        custom
    };

    constexpr Period(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<Period, 4>& allCases();
    // Exact match; absent for any other text.
    static std::optional<Period> fromRawValue(QStringView raw);

    QString rawValue() const;

private:
    Value m_value;
};
