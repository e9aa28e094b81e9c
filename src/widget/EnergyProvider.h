#pragma once

#include "EnergyEntry.h"

#include <QDateTime>
#include <QList>
#include <functional>

// Reads the snapshot file for the widgets, anew on every call, and lays out
// their timeline: the read, the moment it turns stale, the next read.
class EnergyProvider
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int secondEntrySeconds = 180;
    static constexpr int reloadSeconds = 900;

    struct Timeline
    {
        // The read and the same snapshot 180 s later.
        QList<EnergyEntry> entries;
        QDateTime reloadAfter;
    };

    // clock gives the current time; the system clock when empty.
    explicit EnergyProvider(Clock clock = {});

    // Dated now, never with a snapshot.
    EnergyEntry placeholder() const;
    EnergyEntry snapshot() const;
    Timeline timeline() const;

private:
    // The file decoded as a whole or not at all; the date is taken after the read.
    EnergyEntry read() const;

    Clock m_clock;
};
