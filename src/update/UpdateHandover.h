#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The folder and file names through which the application and the installer
// helper hand an update over, and how both write those files.
namespace UpdateHandover {

inline const QString launchRequestName = QStringLiteral("launch-request.json");
inline const QString planName = QStringLiteral("install-plan.json");
inline const QString phaseName = QStringLiteral("verification-phase.txt");
inline const QString verdictName = QStringLiteral("verification.json");
inline const QString lastInstallName = QStringLiteral("last-install.json");

inline const QString applicationIdentifier = QStringLiteral("be.zq4.Enlumo");
inline const QString helperIdentifier = QStringLiteral("be.zq4.EnlumoUpdater");
inline const QString helperPath = QStringLiteral("bin/enlumo-updater");

// The shared container's "Updates" folder; reading the path creates nothing.
QString updateFolder();
// Creates the update folder with its parents, owner only (0700); an existing
// folder keeps its mode. Throws FileError.
QString ensureUpdateFolder();

// Compact JSON, "/" escaped, written atomically. Throws FileError.
void writeJson(const QString& path, const QJsonObject& object);

// The phase text without a line end, written atomically. Throws FileError.
void writePhase(const QString& path, const QString& phase);
// The phase text, or an empty text when the file cannot be read.
QString readPhase(const QString& path);

} // namespace UpdateHandover
