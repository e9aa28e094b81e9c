#pragma once

#include <QDateTime>
#include <optional>

// One Brussels day of the selected devices' observed energy.
struct DeviceHistoryDay
{
    QDateTime date; // local midnight; the record's identity
    // Absent when no selected device has a usable record: no data, not zero.
    std::optional<double> kWh;
    // Covered seconds of all selected devices over the possible seconds, 0 to 1.
    double coverage = 0;
    int observedDevices = 0;
    int selectedDevices = 0;
    // The run of consecutive days with data this day belongs to, from 1; a
    // day without data keeps the number of the run before it.
    int segment = 0;

    bool operator==(const DeviceHistoryDay&) const = default;
};
