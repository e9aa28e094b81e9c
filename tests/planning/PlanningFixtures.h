#pragma once

#include "planning/PlanningConfig.h"
#include "support/TestEnvironment.h"

#include <QString>

namespace PlanningFixtures {

// The valid planning file of the fixtures, without the migration marker.
inline QByteArray fileBytes()
{
    return TestSupport::fixture(QStringLiteral("planning/fixtures/planning.json"));
}

} // namespace PlanningFixtures
