#pragma once

#include "core/HistoryLines.h"
#include "sources/shelly/ShellySample.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One measurement recorded by the household's collector, numbered by the
// collector's rising sequence. It is also the element of the collector's day
// batches in the history database.
struct CollectorRecord
{
    qint64 sequence = 0;         // at least 1, rising per server
    QString source;              // one of sources()
    QString device;              // measuring point within the source; for Shelly the sample's measurementID
    QString name;                // display name
    QDateTime received;          // when the collector received the measurement
    std::optional<double> watts; // W, either sign
    std::optional<double> forwardKWh;
    std::optional<double> returnedKWh;
    std::optional<ShellySample> shelly; // only for source "Shelly"

    // The source names the check accepts, exact and case-sensitive.
    static const QStringList& sources();

    // Source ("Matter" written "Pi-Matter"), ":", device: one measuring point across time.
    QString measurementID() const;
    // measurementID, ":", seconds since 1970 of `received` ("…:1767222000.25").
    QString id() const;
    // Within the freshness window: up to 300 s ahead, and up to 180 s old (900 s for the slow sources).
    bool fresh(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Throws MeterError: "Ungültiger Messwert vom Pi.", the embedded sample's
    // own error, or "Shelly-Zuordnung vom Pi stimmt nicht.".
    void validate(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // "received" takes the date form of the enclosing document: seconds since
    // 2001 in the day batches, since 1970 in the collector API.
    QJsonObject toJson(HistoryLines::Epoch epoch = HistoryLines::Epoch::Reference2001) const;
    // Throws DataError for a missing key or a value of another type; a
    // missing or null optional value is absent.
    static CollectorRecord fromJson(const QJsonObject& object,
                                    HistoryLines::Epoch epoch = HistoryLines::Epoch::Reference2001);

    bool operator==(const CollectorRecord&) const = default;
};
