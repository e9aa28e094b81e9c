#pragma once

#include "CollectorRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// One page of records handed out by the collector after a cursor.
struct CollectorPage
{
    static constexpr qsizetype maximumRecords = 1000;

    QString serverID;               // the collector's server id, a UUID text
    QList<CollectorRecord> records; // rising sequence
    qint64 next = 0;                // the cursor after this page
    bool hasMore = false;           // further records wait after `next`

    // The page must belong to the expected server, continue the cursor it was
    // requested after and hold only valid, strictly rising records; else it
    // throws MeterError ("Ungültiger Synchronisierungsstand vom Pi.", "Pi-Verlauf
    // ist nicht fortlaufend." or the first failing record's error).
    void validate(qint64 after, const QString& expectedServer,
                  const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // As the collector API carries it: instants in seconds since 1970.
    QJsonObject toJson() const;
    // All four keys are required; throws DataError.
    static CollectorPage fromJson(const QJsonObject& object);

    bool operator==(const CollectorPage&) const = default;
};
