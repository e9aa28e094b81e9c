/*
 * Opens a save dialog without waiting for it; the choice arrives later through the callback, and
 * cancelling calls nothing.
 */
#include "SaveDialog.h"

#include <QFileDialog>

namespace SaveDialog {

QFileDialog* open(QWidget* parent, const QString& title, const QString& name, const QString& suffix,
                  const QString& filter, const QString& fileName, std::function<void(const QString&)> chosen)
{
    auto* dialog = new QFileDialog(parent->window(), title);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->setNameFilter(filter);
    dialog->selectFile(fileName + QLatin1Char('.') + suffix);
    // With parent as the receiver, the callback is disconnected if parent is destroyed first. It
    // must not be null.
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, std::move(chosen));
    dialog->open();
    return dialog;
}

} // namespace SaveDialog
