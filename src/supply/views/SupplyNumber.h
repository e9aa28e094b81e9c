#pragma once

#include <QString>
#include <optional>

// The number text of the supply pages: "offen" without a number, otherwise
// rounded to five fraction digits and shown with two to five of them, with
// the German grouping and decimal separators, without unit.
QString supplyNumber(std::optional<double> value);
