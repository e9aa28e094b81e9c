#pragma once

#include "Reading.h"
#include "Source.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The load state of one feed: its last reading, when that was fetched, a
// status text and whether the reading comes from the local cache.
struct SourceState
{
    explicit SourceState(Source source, std::optional<Reading> reading = std::nullopt,
                         std::optional<QDateTime> fetched = std::nullopt,
                         QString message = QStringLiteral("Noch nicht geladen"), bool cached = false)
        : source(source), reading(std::move(reading)), fetched(std::move(fetched)),
          message(std::move(message)), cached(cached)
    {
    }

    Source source;
    std::optional<Reading> reading;
    // For a reading from the cache: the cache file's modification time.
    std::optional<QDateTime> fetched;
    QString message;
    // Also true after a failed fetch; false after a successful one.
    bool cached;

    bool operator==(const SourceState&) const = default;
};
