#pragma once

#include "SupplyContract.h"
#include "SupplyIndex.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The tariff-index feed: published BELIX months and tariff cards. Also the
// shape of the review copy and of the shipped seed feed.
struct CociterFeed
{
    qint64 version = 1;
    QString generated; // internet date-time; its age is judged on fetch
    QString status;    // "ok" when the producer considers it usable
    QList<SupplyIndex> indexes;
    QList<SupplyContract> cards;
    QStringList warnings;

    // The feed unchanged when its version and status, its months against
    // `today` (a day key) and its cards as contracts pass; else throws
    // MeterError with the first failing check's message.
    const CociterFeed& validated(const QString& today) const;
    const CociterFeed& validated() const;

    QJsonObject toJson() const;
    // Every key required, null refused; throws DataError.
    static CociterFeed fromJson(const QJsonObject& object);
    static CociterFeed decode(const QByteArray& bytes);
    QByteArray encoded() const;

    bool operator==(const CociterFeed&) const = default;
};
