#pragma once

#include <QString>
#include <optional>

// A supply figure for display: "offen" without one, else rounded to five
// places and shown with two to five fraction digits, German separators and
// grouping, without unit ("1.234,50", "12,34568"). The same whatever the
// machine's locale: the interface is German.
QString supplyNumber(std::optional<double> value);
