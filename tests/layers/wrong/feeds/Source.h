#pragma once

#include "core/Dates.h"
#include "app/EnergyStore.h"
