#pragma once

#include "UpdateInfo.h"

#include <QString>
#include <optional>

// The answer of a feed check.
struct UpdateCheckResult
{
    enum class Kind
    {
        upToDate,        // text: the running version
        updateAvailable, // info: the newer release
        failed,          // text: a finished German message
    };
    Kind kind = Kind::failed;
    QString text;
    std::optional<UpdateInfo> info;

    static UpdateCheckResult upToDate(const QString& current)
    {
        return {Kind::upToDate, current, std::nullopt};
    }
    static UpdateCheckResult updateAvailable(const UpdateInfo& info)
    {
        return {Kind::updateAvailable, {}, info};
    }
    static UpdateCheckResult failed(const QString& message) { return {Kind::failed, message, std::nullopt}; }

    bool operator==(const UpdateCheckResult&) const = default;
};
