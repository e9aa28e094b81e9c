#pragma once

#include "GridSample.h"
#include "SurplusDecision.h"
#include "SurplusRule.h"

#include <QDateTime>
#include <optional>

namespace SurplusMath {

// A sample counts only when its power is finite and it was taken at most 60 s
// before `now` (never after).
bool fresh(const GridSample& sample, const QDateTime& now);

// The rule's decision over the latest sample. `ownedSince` is when the
// automation switched the device on and still holds it; `stableSince` is since
// when the surplus has stayed at or above the rule's on-threshold. Both are
// kept by the caller.
SurplusDecision decide(const SurplusRule& rule, const std::optional<GridSample>& sample, const QDateTime& now,
                       bool armed, const std::optional<QDateTime>& ownedSince,
                       const std::optional<QDateTime>& stableSince);

} // namespace SurplusMath
