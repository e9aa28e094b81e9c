#pragma once

// errorText() lives with the error base.
#include "platform/AppError.h"
