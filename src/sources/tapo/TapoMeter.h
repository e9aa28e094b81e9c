#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One energy-measuring Tapo plug or switch with its latest values: the
// element of the devices file, the day batches, the store and the cards.
// Its identity is `id`, the device's own "device_id".
struct TapoMeter
{
    static inline const QString currentStatus = QStringLiteral("Aktuell");

    QString id;
    QString host; // the IPv4 address it was read at
    QString name;
    QString model;
    std::optional<double> watts;
    std::optional<double> todayKWh; // by the device's own clock
    std::optional<double> monthKWh;
    QDateTime received; // when the answers were decoded, by our clock
    std::optional<QString> deviceTime;
    std::optional<bool> isOn;
    QString status; // "Aktuell" after a read; else why not

    bool operator==(const TapoMeter&) const = default;

    // Current at `at`: status exactly "Aktuell", and `at` from 5 s before to
    // 180 s after `received`, both limits included.
    bool fresh(const QDateTime& at) const;

    // The optionals only when present; "received" as seconds since
    // 2001-01-01 UTC.
    QJsonObject toJson() const;
    // Strict: the six required members with their types; a present optional
    // of another type fails too (null counts as absent). Throws DataError.
    static TapoMeter fromJson(const QJsonObject& object);
};
