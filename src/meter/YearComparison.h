#pragma once

#include "MeterReading.h"
#include "feeds/EnergyRow.h"

#include <QDate>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// One month of one year for the year comparison. Only a complete month has a
// value; an incomplete one carries the sum of its known days instead.
struct YearMonthValue
{
    int year = 0;
    int month = 0;                 // 1 to 12
    std::optional<double> value;   // kWh, the month's total
    std::optional<double> partial; // kWh, the known days of an incomplete month
    int knownDays = 0;
    int expectedDays = 0;

    // "2024-3": the month not zero-padded.
    QString id() const;
    bool complete() const { return value.has_value(); }

    bool operator==(const YearMonthValue&) const = default;
};

// What the year comparison compares. The raw value is the German title.
class YearComparisonMetric
{
public:
    enum Value
    {
        house,
        studio,
        total,
        saldo,
    };

    constexpr YearComparisonMetric(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<YearComparisonMetric, 4>& allCases();
    // Exactly one of the four titles, case and umlauts as written.
    static std::optional<YearComparisonMetric> fromRawValue(QStringView raw);

    QString rawValue() const;
    QString unit() const { return QStringLiteral("kWh"); }

private:
    Value m_value;
};

inline size_t qHash(YearComparisonMetric metric, size_t seed = 0) noexcept
{
    return qHash(metric.rawValue(), seed);
}

// Months of several years side by side, on the Brussels calendar. Nothing is
// estimated: a month without enough data has no total.
namespace YearComparisonMath {

// "Jan" … "Dez", indexed by month - 1.
const QStringList& monthNames();

// PV generation per month up to and including the day `through`, ascending by
// year and month; empty for the saldo. `studioCommissioned` is the studio
// plant's first day as a day key, when known.
QList<YearMonthValue> pv(const QList<EnergyRow>& rows, YearComparisonMetric metric, QDate through,
                         const std::optional<QString>& studioCommissioned);

// The grid saldo per month from readings on the 1st of a month and the 1st of
// the next, without a meter change between; chronological.
QList<YearMonthValue> saldo(const QList<MeterReading>& readings, QDate through);

// The distinct years of the entries, ascending.
QList<int> years(const QList<YearMonthValue>& values);

} // namespace YearComparisonMath
