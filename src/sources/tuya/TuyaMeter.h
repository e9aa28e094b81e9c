#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// One Tuya measuring socket with its latest cloud reading: the element of
// the devices file, the day batches, the store and the cards. Its identity
// is `id`, the Tuya device id.
struct TuyaMeter
{
    static inline const QString cloudStatus = QStringLiteral("Cloud-Abruf erfolgreich");
    static inline const QString defaultName = QStringLiteral("Tuya-Steckdose");

    QString id;
    QString name;
    std::optional<double> watts;
    std::optional<double> volts;
    std::optional<double> amps;
    QDateTime received; // when the cloud read was decoded, by our clock
    bool online = false;
    QString status;

    bool operator==(const TuyaMeter&) const = default;

    // Current at `at`: online, status exactly "Cloud-Abruf erfolgreich", and
    // `at` from 5 s before to 660 s after `received`, both limits included.
    bool fresh(const QDateTime& at) const;

    // The optionals only when present; "received" as seconds since
    // 2001-01-01 UTC.
    QJsonObject toJson() const;
    // Strict: every key but the three values is required with its type.
    // Throws DataError.
    static TuyaMeter fromJson(const QJsonObject& object);
};

// The stored answer of one statistics request: a year by month ("months",
// period "2024") or a month by day ("days", period "202402").
struct TuyaStatistics
{
    QString device;
    QString period;
    QString kind;
    QMap<QString, double> values; // kWh per cloud period key
    QDateTime received;

    bool operator==(const TuyaStatistics&) const = default;

    // device + ":" + kind + ":" + period; the store keeps one record per id.
    QString id() const;

    QJsonObject toJson() const;
    // All five keys required; "values" an object of numbers. Throws DataError.
    static TuyaStatistics fromJson(const QJsonObject& object);

    // The `result` bytes of a statistics answer, checked whole: nothing is
    // returned in part. Throws TapoError, or the reader's JsonError for bytes
    // that are no JSON.
    static TuyaStatistics decode(const QByteArray& bytes, const QString& device, const QString& period,
                                 const QString& kind, const QDateTime& now = QDateTime::currentDateTimeUtc());
};

// The cloud project's Access ID and Access Secret: the keychain item's value
// and the account of every cloud call.
struct TuyaCredentials
{
    QString clientID;
    QString secret;

    bool operator==(const TuyaCredentials&) const = default;

    QJsonObject toJson() const;
    static TuyaCredentials fromJson(const QJsonObject& object);
};
