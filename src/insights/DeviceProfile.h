#pragma once

#include <QJsonObject>
#include <QString>

// The user's settings of one measuring point. The limits a stored profile
// must keep are checked with the whole settings file, not here.
struct DeviceProfile
{
    QString id;
    QString name;
    QString room;
    // All measuring points of the same consumer carry the same key.
    QString consumer;
    bool primary = true;
    bool hidden = false;
    bool retired = false;
    double startWatts = 20;
    double quietMinutes = 10;
    double warningWatts = 3000;
    double warningHours = 4;
    double baseWatts = 50;
    // "Rot", "Orange", "Violett" or "Blau"; charts draw unknown names red.
    QString color = QStringLiteral("Rot");

    DeviceProfile() = default;
    // The defaults, with the device as its own consumer.
    DeviceProfile(QString id, QString name);

    bool operator==(const DeviceProfile&) const = default;

    QJsonObject toJson() const;
    // Every key is required; a missing key or another type throws DataError.
    static DeviceProfile fromJson(const QJsonObject& object);
};
