#pragma once

#include "platform/AppError.h"

#include <QString>
#include <exception>

// The sentence a page shows for a caught error: our own errors carry it.
inline QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const AppError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}
