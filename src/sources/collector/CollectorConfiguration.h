#pragma once

#include <QJsonObject>
#include <QString>

// Where the household's collector is and how its identity is checked: the
// content of "collector.json" and the input of every collector request.
struct CollectorConfiguration
{
    static constexpr int defaultPort = 8786;

    QString host = QStringLiteral("192.168.1.20"); // dotted private IPv4 address
    int port = defaultPort;                        // 1024 ... 65535
    QString fingerprint;                           // SHA-256 of the leaf certificate, 64 hex digits as typed
    bool enabled = false;                          // synchronisation switched on

    // A private IPv4 host, a port of 1024 to 65535 and a fingerprint of
    // exactly 64 hexadecimal digits; throws MeterError otherwise. Changes
    // nothing (no trimming, no lower-casing).
    void validate() const;

    QJsonObject toJson() const;
    // All four keys are required with their JSON types; throws DataError.
    static CollectorConfiguration fromJson(const QJsonObject& object);

    bool operator==(const CollectorConfiguration&) const = default;
};
