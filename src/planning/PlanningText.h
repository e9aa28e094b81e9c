#pragma once

#include <QString>
#include <optional>

namespace PlanningText {

// The number text of the planning pages: exactly two fraction digits with
// German grouping ("1.234,50"), whatever the machine's locale; "—" when absent.
QString n(std::optional<double> value);

} // namespace PlanningText
