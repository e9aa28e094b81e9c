#pragma once

#include <QString>
#include <cmath>
#include <optional>

// Rules the economics records share.
namespace PVChecks {

// Not infinite, not NaN, not below zero; minus zero passes.
inline bool finiteNonNegative(double value)
{
    return std::isfinite(value) && value >= 0;
}

// An absent value, or a finite one.
inline bool finiteWhenPresent(const std::optional<double>& value)
{
    return !value || std::isfinite(*value);
}

// Blank after trimming white space and line breaks at both ends.
inline bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace PVChecks
