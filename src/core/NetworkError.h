#pragma once

#include "platform/AppError.h"

// A request got no answer: the connection failed, was refused or timed out.
class NetworkError : public AppError
{
public:
    using AppError::AppError;
};
