#pragma once

#include "FusionForecast.h"
#include "feeds/EnergyRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What the PV monitor judges by. All bounds are inclusive; nothing is clamped.
struct PVMonitorSettings
{
    double threshold = 0.3;            // relative deviation that raises a finding
    qint64 window = 60;                // calendar days searched for reference days
    double minimumHouseSpecific = 0.5; // kWh/kWp for a day to be judged or to count
    double similarity = 0.25;          // relative tolerance of a reference day's house yield
    qint64 minimumReferenceDays = 5;

    // The same value when every field lies in its range; throws MeterError.
    const PVMonitorSettings& validated() const;

    QJsonObject toJson() const;
    // All five keys required, others ignored; throws DataError.
    static PVMonitorSettings fromJson(const QJsonObject& object);

    bool operator==(const PVMonitorSettings&) const = default;
};

// One evaluated calendar day. Yields in kWh, specific yields in kWh/kWp,
// ratios and deviations as plain fractions (-0.35 is 35 % below).
struct PVMonitorDay
{
    QString day;
    std::optional<double> house;
    std::optional<double> studio;
    std::optional<double> houseSpecific;
    std::optional<double> studioSpecific;
    std::optional<double> ratio;
    std::optional<double> expectedRatio;
    int referenceDays = 0;
    std::optional<double> studioDeviation;
    std::optional<double> forecast;
    std::optional<double> forecastLow;
    std::optional<double> forecastHigh;
    std::optional<double> houseDeviation;
    bool belowBand = false;
    bool studioApplicable = true;

    bool operator==(const PVMonitorDay&) const = default;
};

struct PVMonitorFinding
{
    enum class Kind
    {
        studioLow,
        studioHigh,
        houseLow,
        houseMissing,
        studioMissing
    };
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& rawValue);
    static QString titleOf(Kind kind);

    QString day;
    Kind kind = Kind::studioLow;
    QString title;
    QString detail;

    // "2025-06-14/studioLow"
    QString id() const { return day + QLatin1Char('/') + rawValue(kind); }

    bool operator==(const PVMonitorFinding&) const = default;
};

// The monitor's arithmetic: pure functions on values, safe on any thread.
namespace PVMonitorMath {

std::optional<double> median(QList<double> values);

// The `days` calendar days ending with the Brussels day of `through`, oldest
// first. `studioCommissioned` is a day key; that day itself is applicable.
QList<PVMonitorDay> days(const QList<EnergyRow>& rows, const std::optional<FusionForecast>& forecast,
                         double houseKWp, double studioKWp, const PVMonitorSettings& settings, int days,
                         const QDateTime& through, const std::optional<QString>& studioCommissioned);

// Up to two findings a day, newest day first, within a day in rule order.
QList<PVMonitorFinding> findings(const QList<PVMonitorDay>& days, const PVMonitorSettings& settings);

} // namespace PVMonitorMath
