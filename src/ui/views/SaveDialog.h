#pragma once

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

// The save dialog of every export: window-modal over `parent`'s window,
// proposing `fileName` (without suffix) with `suffix` as the default, found by
// tests under `name`, deleted once closed. `chosen` receives the path the user
// picked. Returns the open dialog, for callers that keep one at a time.
namespace SaveDialog {

QFileDialog* open(QWidget* parent, const QString& title, const QString& name, const QString& suffix,
                  const QString& filter, const QString& fileName, std::function<void(const QString&)> chosen);

} // namespace SaveDialog
