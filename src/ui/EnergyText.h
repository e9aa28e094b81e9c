#pragma once

#include <QString>
#include <optional>

// The display text of an energy figure in kWh, without unit: one fraction
// digit with German separators ("1.234,6", "0,0"), and "—" when the figure is
// unknown, so a dash never stands for zero.
QString energy(std::optional<double> kilowattHours);
