#pragma once

// The measured energy of one activity window and the time it covers.
struct ActivityEnergy
{
    double kWh = 0;
    double seconds = 0;

    bool operator==(const ActivityEnergy&) const = default;
};
