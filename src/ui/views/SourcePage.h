#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class EmptyState;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The pieces a device source's page is built of where pages show the same
// thing: the page's column, its status lines, the running sign and the empty
// state. Each page keeps its own texts, names and rules.
namespace SourcePage {

using Clock = std::function<QDateTime()>;

// The clock given, else the system's.
Clock clockOr(Clock clock);
// The page's scrolling column, the page found under `name`.
QVBoxLayout* column(QScrollArea* page, const QString& name, Qt::ScrollBarPolicy policy);

// The store's progress line, selectable when asked; the error line is
// orange and selectable, and hidden without an error.
QLabel* messageLine(const QString& name, bool selectable, QWidget* parent);
QLabel* errorLine(const QString& name, QWidget* parent);
void showStatus(QLabel* messageLine, const QString& message, QLabel* errorLine,
                const std::optional<QString>& error);
// Shows the store's texts without disturbing what is being typed.
void follow(std::initializer_list<std::pair<QLineEdit*, QString>> fields);

// The running sign, read out as "Läuft".
QProgressBar* busy(const QString& name, QWidget* parent, int width = 60);
// The plug's empty state, found under `name`.
EmptyState* noDevices(const QString& name, const QString& title, const QString& text, QWidget* parent);

// `show` now and after every one of the store's `changes`.
template <typename Store, typename Page>
void showOn(Store& store, Page* page, void (Page::*show)(), std::initializer_list<void (Store::*)()> changes)
{
    for (auto changed : changes)
        QObject::connect(&store, changed, page, show);
    (page->*show)();
}

} // namespace SourcePage
