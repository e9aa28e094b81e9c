#pragma once

#include "feeds/Source.h"
