#pragma once

#include <QString>
#include <functional>
#include <optional>

// The launch steps before the root store exists; each reports into the one
// start-up message, and none stops the application.
namespace Launch {

// Applies a restore queued in the previous run and returns its notice, or
// none when nothing was queued; throws AppError when the restore fails.
using RestoreStep = std::function<std::optional<QString>(const QString& dataDirectory)>;

// What the application is before any window or store exists: its names, the
// German locale whatever the machine's, and Qt's own texts in German from the
// catalogue in translations (Qt's translations folder when empty).
void setUpApplication(const QString& translations = QString());

// Copies the two old chart widths to their current keys where only the old
// key holds a value; the old keys stay as they are.
void migrateChartSettings();

// The queued restore (when the recovery subsystem supplies one), then the
// user's feed addresses from "connections.json"; returns the start-up message.
QString applyRestoreAndAddresses(const QString& dataDirectory, const RestoreStep& restore = {});

} // namespace Launch
