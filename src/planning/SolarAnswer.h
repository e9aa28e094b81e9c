#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// One array's answer of the solar estimate service, reduced to what the
// estimate uses: the valid days (Wh), the valid timestamps (W) and the
// service's time-zone name.
struct SolarAnswer
{
    QMap<QString, double> days;  // strict day key -> Wh, finite and >= 0
    QMap<QString, double> watts; // the service's timestamp text -> W, finite and >= 0
    QString timezone;            // "" when the answer names none

    // The body of a status-200 answer. Not JSON throws JsonError; a missing,
    // empty or not wholly numeric "result"/"watt_hours_day" throws
    // MeterError(unavailable()).
    static SolarAnswer read(const QByteArray& body);

    // The answers of all arrays in configuration order, combined: a day or
    // timestamp counts only when every answer has it, as the sum over them.
    // The first answer's zone is the reference (filled in by a later one
    // while empty); a differing zone throws MeterError, as does a result
    // without a common day.
    struct Combined
    {
        QMap<QString, double> days; // kWh
        QMap<QString, double> watts;
        QString timezone;
    };
    static Combined combine(const QList<SolarAnswer>& answers);

    static QString unavailable();
};
