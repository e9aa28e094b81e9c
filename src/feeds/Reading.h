#pragma once

#include <QDate>
#include <QString>
#include <map>
#include <optional>

// What the parser makes of one feed answer. Which feed fills which field is
// the parser's business.
struct Reading
{
    // kWh per Brussels calendar day.
    std::map<QDate, double> daily;
    std::optional<double> lifetime; // kWh
    std::optional<double> power;    // kW, car-charger snapshot only
    std::optional<double> session;  // kWh, car-charger snapshot only
    // The feed's own time stamp, exactly as written.
    std::optional<QString> timestamp;
    // Day entries or sessions that were skipped.
    int invalidCount = 0;
    // Last day the car-charger history covers, even without a value on it.
    std::optional<QDate> coverageEnd;

    bool operator==(const Reading&) const = default;
};
