#pragma once

#include "services/snapshot/PowerSnapshot.h"

#include <QDateTime>
#include <optional>

// What every widget draws from: a moment and the snapshot as it was read,
// or none when there was no readable snapshot.
struct EnergyEntry
{
    QDateTime date;
    std::optional<PowerSnapshot> snapshot;
};
