#pragma once

#include "platform/Paths.h"
#include "feeds/Source.h"
