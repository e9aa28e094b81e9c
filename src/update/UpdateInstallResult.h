#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// "verification.json" and "last-install.json": the outcome of a helper run.
// The helper's InstallStatus is this type.
struct UpdateInstallResult
{
    bool succeeded = false;
    QString message;
    QString version;
    std::optional<QString> build; // absent and empty are different

    bool operator==(const UpdateInstallResult&) const = default;

    // "build" is left out when absent.
    QJsonObject toJson() const;
    // A missing or null "build" reads as absent; unknown members are ignored.
    // Throws JsonError or DataError.
    static UpdateInstallResult fromJson(const QByteArray& bytes);
};

using InstallStatus = UpdateInstallResult;
