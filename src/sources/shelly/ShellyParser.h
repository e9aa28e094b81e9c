#pragma once

#include "ShellySample.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Reading the answers of a Shelly's local HTTP API. Pure: the device's clock
// never becomes a sample time, and a missing or unusable number stays absent.
namespace ShellyParser {

// The identification answer of "/shelly".
struct Info
{
    QString id;
    QString model;
    qint64 gen = 1; // first-generation devices send no "gen"
    std::optional<QString> name;
    std::optional<QString> app;
    std::optional<bool> authEnabled;

    // Throws JsonError for no JSON and DataError for a missing key or a value
    // of another type.
    static Info decode(const QByteArray& bytes);
};

// "/status" of first-generation devices: "emeters" (Wh) then "meters"
// (watt-minutes). Throws MeterError, or JsonError for no JSON.
QList<ShellySample> gen1Samples(const QByteArray& bytes, const QString& device, const QDateTime& received);

// "/rpc/Shelly.GetStatus" of later generations: em, em1, switch and pm1
// channels with their companion data objects, in key order. Throws
// MeterError, or JsonError for no JSON.
QList<ShellySample> samples(const QByteArray& bytes, const QString& device, const QDateTime& received);

} // namespace ShellyParser
