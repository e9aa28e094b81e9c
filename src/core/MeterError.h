#pragma once

#include "platform/AppError.h"

// The application's general error value: a finished German sentence.
class MeterError : public AppError
{
public:
    using AppError::AppError;
    static MeterError invalid(const QString& message) { return MeterError(message); }
};
