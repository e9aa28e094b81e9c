#pragma once

#include <QJsonObject>
#include <QString>

// User name and password of one Shelly device, kept in the keychain under
// the service "Shelly" and the device's address as account.
struct ShellyCredentials
{
    QString username = QStringLiteral("admin"); // fixed on later generations
    QString password;

    QJsonObject toJson() const;
    // Both keys are required; throws DataError otherwise.
    static ShellyCredentials fromJson(const QJsonObject& object);

    bool operator==(const ShellyCredentials&) const = default;
};
