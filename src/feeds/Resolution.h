#pragma once

#include <QDate>
#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

// The steps rows are grouped by. The raw value is the German name, also the
// JSON form and the suffix of export file names.
class Resolution
{
public:
    enum Value
    {
        day,
        month,
        quarter,
        season,
        year
    };

    constexpr Resolution(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<Resolution, 5>& allCases();
    // Exact match; absent for any other text.
    static std::optional<Resolution> fromRawValue(QStringView raw);

    QString rawValue() const;

    // The first day of the period that holds the day. Seasons are
    // meteorological: January and February belong to the winter that began
    // on 1 December of the year before.
    QDate start(QDate date) const;
    // "07.03.2025", "März 2025", "Q1 2025", "Winter 2024/25", "2025".
    QString label(QDate date) const;

private:
    Value m_value;
};

inline size_t qHash(Resolution resolution, size_t seed = 0) noexcept
{
    return qHash(int(Resolution::Value(resolution)), seed);
}
