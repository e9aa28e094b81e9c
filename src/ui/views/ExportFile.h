#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Files the user exports: written atomically, off the GUI thread, one after
// another, so a failed write leaves the previous file as it was.
namespace ExportFile {

// Nothing on success, else the failure as a German sentence.
QCoro::Task<std::optional<QString>> write(QString path, QByteArray bytes);

} // namespace ExportFile
