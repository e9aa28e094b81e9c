#pragma once

#include "PVLifetimeResult.h"

struct PVInvestment;

// Whole-life figures of a plant from its assumptions, not its measurements.
namespace PVLifetimeMath {

// Checks the whole plant first (scenarios and fallback price included) and
// throws its MeterError; a plant without assumptions takes the defaults.
PVLifetimeResult calculate(const PVInvestment& plant);

} // namespace PVLifetimeMath
