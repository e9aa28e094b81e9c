#pragma once

#include <QString>
#include <functional>

class QLabel;
class QUrl;
class QWidget;

// A text that reads and acts as a link: drawn as the desktop draws links (in
// its link colour, underlined), reached with the keyboard too, and read by
// the text it shows.
namespace Link {

// `activated` runs when the link is clicked or chosen with the keyboard.
QLabel* action(const QString& title, const QString& name, QWidget* parent, std::function<void()> activated);

// One that opens the address in the browser; the address is its tool tip and
// its property "address".
QLabel* web(const QString& title, const QUrl& address, const QString& name, QWidget* parent);

} // namespace Link
