#pragma once

#include <QString>
#include <optional>

// kWh with exactly one fraction digit in German form ("1.234,6 kWh"); "—"
// alone when there is no value.
QString kwh(std::optional<double> value);
