#include "SaveDialog.h"

#include <QFileDialog>

namespace SaveDialog {

QFileDialog* open(QWidget* owner, const Request& request, std::function<void(const QString& path)> chosen)
{
    auto* dialog = new QFileDialog(owner->window(), request.title);
    dialog->setObjectName(request.objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.suffix);
    dialog->setNameFilter(request.filter);
    dialog->selectFile(request.fileName + QLatin1Char('.') + request.suffix);
    QObject::connect(dialog, &QFileDialog::fileSelected, owner, std::move(chosen));
    dialog->open();
    return dialog;
}

} // namespace SaveDialog
