#pragma once

#include "services/snapshot/PowerSnapshot.h"
#include "services/PowerServices.h"
