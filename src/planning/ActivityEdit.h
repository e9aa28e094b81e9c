#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// A window of device operation named (and perhaps corrected) by the user.
struct ActivityEdit
{
    // A new activity: a fresh id, title "Vorgang", starting and ending now
    // (so it is refused until its end is moved after its start).
    ActivityEdit();

    QUuid id;
    QString device; // as in the device samples
    QString title;
    QDateTime start;
    QDateTime end;
    QString note;

    QJsonObject toJson() const;
    // Every key required, instants as seconds since 2001; throws DataError.
    static ActivityEdit fromJson(const QJsonObject& object);

    bool operator==(const ActivityEdit&) const = default;
};
