#pragma once

#include "core/Dates.h"
#include "insights/DeviceDay.h"
#include "insights/DeviceSample.h"

#include <QList>
#include <QStringList>
#include <bit>

// Brussels wall-clock instants and sample series for the insight tests.
namespace InsightFixtures {

inline QDateTime brussels(const QString& day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(*Dates::parse(day), QTime(hour, minute, second), Dates::timeZone());
}

inline DeviceSample sample(const QString& device, const QDateTime& date, double watts, double maxGap = 180)
{
    return DeviceSample{device, date, watts, maxGap};
}

// One sample a minute from `from` up to and including `through`.
inline QList<DeviceSample> everyMinute(const QString& device, const QDateTime& from, const QDateTime& through,
                                       double watts, double maxGap = 180)
{
    QList<DeviceSample> result;
    for (QDateTime at = from; at <= through; at = at.addSecs(60))
        result.append(sample(device, at, watts, maxGap));
    return result;
}

// The same records with the same bits, not merely equal numbers.
inline bool identical(const QList<DeviceDay>& a, const QList<DeviceDay>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].device != b[i].device || a[i].day != b[i].day ||
            std::bit_cast<quint64>(a[i].kWh) != std::bit_cast<quint64>(b[i].kWh) ||
            std::bit_cast<quint64>(a[i].seconds) != std::bit_cast<quint64>(b[i].seconds))
            return false;
    }
    return true;
}

inline QStringList ids(const QList<DeviceDay>& days)
{
    QStringList result;
    for (const DeviceDay& day : days)
        result << day.id();
    return result;
}

} // namespace InsightFixtures
