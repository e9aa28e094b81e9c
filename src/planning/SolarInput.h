#pragma once

#include <QString>
#include <optional>

// The numbers typed into the planning pages: a decimal point or a decimal
// comma, no grouping, no exponent.
namespace SolarInput {

struct Range
{
    double lower;
    double upper;
};

// The number in the trimmed text when it is plain decimal notation, finite,
// inside the closed range and, with `integer`, whole; nothing otherwise.
std::optional<double> number(const QString& text, Range range, bool integer);

} // namespace SolarInput
