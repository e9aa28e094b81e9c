#pragma once

#include <QJsonObject>
#include <QString>

// One consumption notice; its id also names the desktop notification.
struct InsightNotice
{
    QString id;
    QString title;
    QString detail;

    bool operator==(const InsightNotice&) const = default;

    QJsonObject toJson() const;
    static InsightNotice fromJson(const QJsonObject& object);
};
