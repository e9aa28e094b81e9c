#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// "install-plan.json": what the installer helper is to install where. The
// helper's InstallPlan is this type.
struct UpdateInstallPlan
{
    QString dmgPath; // the downloaded release archive
    QString targetAppPath;
    QString expectedBundleIdentifier;
    QString expectedTeamIdentifier;
    QString expectedVersion;
    QString expectedBuild;
    QString expectedSHA256;
    QString statusPath;

    bool operator==(const UpdateInstallPlan&) const = default;

    QJsonObject toJson() const;
    // All eight members are required strings; others are ignored. Throws
    // JsonError or DataError naming what is wrong.
    static UpdateInstallPlan fromJson(const QByteArray& bytes);
};

using InstallPlan = UpdateInstallPlan;
