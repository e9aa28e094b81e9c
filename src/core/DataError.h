#pragma once

#include "platform/AppError.h"

// A feed, live document, data-folder file or report did not have the expected shape.
class DataError : public AppError
{
public:
    using AppError::AppError;
    static DataError schema(const QString& message) { return DataError(message); }
};
