#pragma once

#include "core/Dates.h"
#include "feeds/Source.h"
#include "services/PowerServices.h"
