#pragma once

#include "Source.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// The current power of one feed at one moment.
struct LiveReading
{
    Source source = Source::house;
    std::optional<double> watts; // never negative
    std::optional<QDateTime> measured;
    QDateTime fetched;
    // Rebuilt from the live cache rather than a fresh answer.
    bool offline = false;
    // Where the value comes from, for the user.
    QString note;

    // Throws JsonError for bytes that are not JSON, else DataError.
    static LiveReading decode(const QByteArray& bytes, Source source, const QDateTime& fetched);
    // Feed time texts: ISO 8601 with or without fractions, else the first 19
    // characters as Brussels wall-clock time.
    static std::optional<QDateTime> timestamp(const std::optional<QString>& text);

    // Fresh enough to show or count at the moment `at`.
    bool current(const QDateTime& at) const;

    QJsonObject toJson() const;
    static LiveReading fromJson(const QJsonObject& object);

    bool operator==(const LiveReading&) const = default;
};
