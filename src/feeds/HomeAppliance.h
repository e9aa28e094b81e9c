#pragma once

#include <QJsonObject>
#include <QString>

// One Home Connect appliance as the feed host reports it.
struct HomeAppliance
{
    QString id;
    QString name;
    QString type;
    QString operation;
    QString progress;
    QString remaining;
    QString door;
    QString program;
    QString phase;

    // German labels of operation and door; unknown texts are shown as sent.
    QString status() const;
    QString doorLabel() const;

    QJsonObject toJson() const;
    static HomeAppliance fromJson(const QJsonObject& object);

    bool operator==(const HomeAppliance&) const = default;
};
