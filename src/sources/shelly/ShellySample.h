#pragma once

#include "core/HistoryLines.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The values of one phase or one channel inside a Shelly reading.
struct ShellyPhase
{
    QString id; // "A", "B", "C", "Kanal 1", or a running number
    std::optional<double> watts;
    std::optional<double> voltage;
    std::optional<double> current;

    QJsonObject toJson() const;
    static ShellyPhase fromJson(const QJsonObject& object);

    bool operator==(const ShellyPhase&) const = default;
};

// One reading of one measuring channel of a Shelly meter. An absent value was
// not measured, never zero.
struct ShellySample
{
    QString device;              // the measuring device's id
    QString channel;             // "em:0", "em1:1", "switch:0", "emeters:2"
    QDateTime received;          // taken on this computer, not by the device's clock
    std::optional<double> watts; // signed as the device measures
    std::optional<double> forwardKWh;
    std::optional<double> returnedKWh;
    QList<ShellyPhase> phases;
    QStringList errors; // the device's warning codes

    QString measurementID() const { return device + QLatin1Char('/') + channel; }

    // Throws MeterError("Ungültige Shelly-Messwerte.").
    void validate() const;

    // "received" takes the date form of the enclosing document.
    QJsonObject toJson(HistoryLines::Epoch epoch = HistoryLines::Epoch::Reference2001) const;
    // Throws DataError for a missing key or a value of another type.
    static ShellySample fromJson(const QJsonObject& object,
                                 HistoryLines::Epoch epoch = HistoryLines::Epoch::Reference2001);

    bool operator==(const ShellySample&) const = default;
};
