#pragma once

#include "platform/AppError.h"

// The error of the Tapo and Tuya plugs: one finished German sentence, shown
// as it is.
class TapoError : public AppError
{
public:
    using AppError::AppError;
};
