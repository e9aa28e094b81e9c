#pragma once

#include "platform/AppError.h"

// Bytes that are not a JSON document (the JSON reader's own complaint).
class JsonError : public AppError
{
public:
    using AppError::AppError;
};
