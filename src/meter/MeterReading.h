#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

// One grid-meter reading typed in by the user; at most one per day.
struct MeterReading
{
    QString day;      // "yyyy-MM-dd", also the reading's identity
    double value = 0; // counter, kWh
    QString note;
    // The first reading of a newly installed meter: no difference is formed to it.
    bool newMeter = false;

    const QString& id() const { return day; }
    // Only asked of validated readings, whose day always parses.
    QDate date() const;

    QJsonObject toJson() const;
    // All four keys are required; throws DataError.
    static MeterReading fromJson(const QJsonObject& object);

    bool operator==(const MeterReading&) const = default;
};
