#pragma once

#include "UpdateInfo.h"

#include <QString>

// A release whose archive was downloaded into its own folder and checked.
struct PreparedUpdate
{
    UpdateInfo info;
    QString dmgPath; // the release archive
    bool operator==(const PreparedUpdate&) const = default;
};
