#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// The collector's answer to "/v1/status"; only ever read.
struct CollectorStatus
{
    struct State
    {
        QString message; // the collector's current text for the source
        std::optional<QDateTime> lastSuccess;
        std::optional<QDateTime> measured;

        bool operator==(const State&) const = default;
    };

    QString serverID; // the synchronisation cursor is kept under it
    QDateTime started;
    QMap<QString, State> sources; // by source id
    bool mqtt = false;

    // The standard 36-character UUID text, either letter case.
    static bool isUUID(const QString& text);

    // Instants are seconds since 1970. All four keys are required; throws
    // DataError.
    static CollectorStatus fromJson(const QJsonObject& object);
    // The answer's bytes; throws JsonError or DataError.
    static CollectorStatus decode(const QByteArray& bytes);

    bool operator==(const CollectorStatus&) const = default;
};
