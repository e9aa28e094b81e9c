/*
 * Builds the small widgets that source pages share and refreshes them from stored state. A page
 * makes its lines and fields first, then passes the same widgets to showStatus and follow whenever
 * the state changes. Nothing is kept here between calls, so the page holds the pointers.
 */
#include "SourcePage.h"

#include "EmptyState.h"
#include "Style.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SourcePage {

namespace {

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

Clock clockOr(Clock clock)
{
    // Calling an empty std::function would throw, so callers store the result of this and need no
    // check of their own.
    if (clock)
        return clock;
    return [] { return QDateTime::currentDateTimeUtc(); };
}

QVBoxLayout* column(QScrollArea* page, const QString& name, Qt::ScrollBarPolicy policy)
{
    page->setObjectName(name);
    QVBoxLayout* column = Style::scrollPage(page);
    page->setVerticalScrollBarPolicy(policy);
    return column;
}

QLabel* messageLine(const QString& name, bool selectable, QWidget* parent)
{
    QLabel* line = Style::named(Style::label(QString(), Style::TextStyle::body, parent), name);
    // The bool parameter hides the helper of the same name, so the call has to be qualified.
    return selectable ? SourcePage::selectable(line) : line;
}

QLabel* errorLine(const QString& name, QWidget* parent)
{
    QLabel* line = Style::named(Style::label(QString(), Style::TextStyle::body, parent), name);
    Style::setTextColor(line, Style::orange());
    return selectable(line);
}

void showStatus(QLabel* messageLine, const QString& message, QLabel* errorLine,
                const std::optional<QString>& error)
{
    messageLine->setText(message);
    // Visibility follows the optional and not the text: an error that is present but empty still
    // shows its line.
    errorLine->setVisible(error.has_value());
    errorLine->setText(error.value_or(QString()));
}

void follow(std::initializer_list<std::pair<QLineEdit*, QString>> fields)
{
    for (const auto& [field, text] : fields) {
        // Even with equal text, setText would move the cursor to the end and drop the selection
        // and undo history.
        if (field->text() != text)
            field->setText(text);
    }
}

QProgressBar* busy(const QString& name, QWidget* parent, int width)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setAccessibleName(QStringLiteral("Läuft"));
    // An empty range puts the bar in its busy state, moving without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(width);
    return bar;
}

EmptyState* noDevices(const QString& name, const QString& title, const QString& text, QWidget* parent)
{
    auto* empty = new EmptyState(QStringLiteral("powerplug"), title, text, parent);
    empty->setObjectName(name);
    return empty;
}

} // namespace SourcePage
