#pragma once

#include <QDateTime>
#include <QString>

// One plotted value of one series on one day.
struct DayPoint
{
    // Brussels midnight at the start of the day.
    QDateTime day;
    // Also the legend and colour key.
    QString series;
    double value = 0;

    // The series followed by the day in UTC: "Haus2025-03-13T23:00:00Z".
    QString id() const { return series + day.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")); }

    bool operator==(const DayPoint&) const = default;
};
