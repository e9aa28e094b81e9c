#pragma once

#include <QDateTime>

// One reading of the net power at the grid connection.
struct GridSample
{
    QDateTime timestamp;
    double netWatts = 0; // import positive, export negative; the surplus is -netWatts

    bool operator==(const GridSample&) const = default;
};
