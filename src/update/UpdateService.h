#pragma once

#include "CodeSignatureInfo.h"

#include <QMutex>
#include <QString>
#include <optional>

// The update workflow's service: one shared instance, created on first use.
class UpdateService
{
public:
    static UpdateService& shared();

    // The release this program was built as.
    static QString currentVersion();
    static QString currentBuild();

    // The signing identity of a bundle folder, or of the helper program inside
    // one (its bundle is checked as a whole). Identifier and team are absent
    // when the manifest names none. Throws NativeUpdateError (invalidApplication)
    // with the signature layer's sentence.
    static CodeSignatureInfo signatureInfo(const QString& path);

private:
    UpdateService() = default;

    QMutex m_lock; // guards the scheduled installation
    std::optional<QString> m_scheduledPlanPath;
    std::optional<QString> m_scheduledHelperPath;
};
