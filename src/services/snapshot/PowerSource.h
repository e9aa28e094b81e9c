#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// One measuring point in the snapshot: its last power value and whether that
// value is fresh by its own source's rule.
struct PowerSource
{
    QString id;
    QString name;
    std::optional<double> watts;
    std::optional<QDateTime> measured;
    bool current = false;

    bool operator==(const PowerSource&) const = default;
};
