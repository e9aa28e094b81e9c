#pragma once

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

// The save dialog of every export: Qt's dialog over the owner's window, with
// a proposed file name and the suffix added when the user leaves it out. It
// deletes itself when it closes.
namespace SaveDialog {

struct Request
{
    QString title;      // "Tabelle exportieren"
    QString objectName; // found by tests under this name
    QString fileName;   // proposed, without suffix
    QString suffix;     // "csv"
    QString filter;     // "CSV-Dateien (*.csv)"
};

// Opens the dialog; chosen gets the path the user accepted.
QFileDialog* open(QWidget* owner, const Request& request, std::function<void(const QString& path)> chosen);

} // namespace SaveDialog
