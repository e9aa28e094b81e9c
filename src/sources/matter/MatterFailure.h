#pragma once

#include "platform/AppError.h"

// The error of the Matter source: one finished German sentence, shown as it is.
class MatterFailure : public AppError
{
public:
    using AppError::AppError;
};
