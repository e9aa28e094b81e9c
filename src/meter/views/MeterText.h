#pragma once

#include <QString>
#include <optional>

// The texts of the meter and billing pages: kWh with 0 to 3 fraction digits
// and day keys as "5. März 2024", always on the German calendar in Brussels.
namespace MeterText {

// "85.932,5", "-2,25", "0"; a negative zero reads "0".
QString kilowattHours(double value);
// The same, and "—" when absent.
QString number(std::optional<double> value);
// "1. März 2024" for "2024-03-01"; a key that does not parse is returned unchanged.
QString date(const QString& dayKey);
// For an editor's text field: de_DE without grouping, 0 to 3 decimals ("85932,5").
QString editable(double value);

} // namespace MeterText
