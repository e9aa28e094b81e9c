#include "PageChecks.h"

#include "WidgetTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QWidgetItem>
#include <algorithm>

namespace PageChecks {

namespace {

// A widget as a fault report names it: its class, its object name, and the
// nearest named ancestor so that a nameless one can be found.
QString who(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        return name + QLatin1Char('#') + widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty())
            return name + QStringLiteral(" in #") + up->objectName();
    }
    return name;
}

QScrollBar* bar(const QAbstractScrollArea* area, Qt::Orientation direction)
{
    return direction == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
}

QString way(Qt::Orientation direction)
{
    return direction == Qt::Vertical ? QStringLiteral("vertically") : QStringLiteral("sideways");
}

// The range a scroll area could scroll, shown or not: Qt keeps it up to date
// also while the policy hides the bar.
bool hasRange(const QAbstractScrollArea* area, Qt::Orientation direction)
{
    const QScrollBar* scroll = bar(area, direction);
    return scroll->maximum() > scroll->minimum();
}

Qt::ScrollBarPolicy policy(const QAbstractScrollArea* area, Qt::Orientation direction)
{
    return direction == Qt::Vertical ? area->verticalScrollBarPolicy() : area->horizontalScrollBarPolicy();
}

QString hiddenPart(const QAbstractScrollArea* area, Qt::Orientation direction)
{
    const auto* scroll = qobject_cast<const QScrollArea*>(area);
    if (scroll && scroll->widget()) {
        const bool down = direction == Qt::Vertical;
        const int shown = down ? area->viewport()->height() : area->viewport()->width();
        const int held = down ? scroll->widget()->height() : scroll->widget()->width();
        return QStringLiteral("shows %1 of %2 px").arg(shown).arg(held);
    }
    return QStringLiteral("hides %1 scroll steps of its content").arg(bar(area, direction)->maximum());
}

// The layout below `root` that holds the widget itself.
const QLayout* holder(const QLayout* root, const QWidget* widget)
{
    for (int i = 0; root && i < root->count(); ++i) {
        QLayoutItem* item = root->itemAt(i);
        if (item->widget() == widget)
            return root;
        if (const QLayout* found = holder(item->layout(), widget))
            return found;
    }
    return nullptr;
}

// The height a widget needs to show itself whole, as its layout reckons it.
int neededHeight(QWidget* widget)
{
    QWidgetItem item(widget);
    if (item.hasHeightForWidth())
        return item.heightForWidth(widget->width());
    return item.minimumSize().height();
}

} // namespace

QStringList outOfReach(const QWidget* window)
{
    QStringList found;
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(window))
            continue;
        for (Qt::Orientation direction : {Qt::Vertical, Qt::Horizontal}) {
            if (hasRange(area, direction) && !bar(area, direction)->isVisibleTo(window))
                found << QStringLiteral("%1 %2, with no scroll bar %3")
                             .arg(who(area), hiddenPart(area, direction), way(direction));
        }
    }
    // A widget squeezed below what it needs has lost part of itself; only the
    // outermost of a squeezed branch is named.
    QSet<const QWidget*> squeezed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(window))
            continue;
        // Only a box's layout gives a widget less than it needs; what a
        // widget places by hand (a spin box's field, a table's header) is its own.
        const QWidget* parent = widget->parentWidget();
        if (squeezed.contains(parent) || !holder(parent->layout(), widget))
            continue;
        const int needed = neededHeight(widget);
        if (widget->height() + 1 < needed) {
            squeezed.insert(widget);
            found << QStringLiteral("%1 is %2 px high, needs %3 at %4 px wide")
                         .arg(who(widget))
                         .arg(widget->height())
                         .arg(needed)
                         .arg(widget->width());
        }
    }
    return found;
}

QStringList nestedScrolling(const QWidget* window)
{
    QStringList found;
    for (QAbstractScrollArea* inner : window->findChildren<QAbstractScrollArea*>()) {
        if (!inner->isVisibleTo(window))
            continue;
        for (Qt::Orientation direction : {Qt::Vertical, Qt::Horizontal}) {
            // Scrolling, or cutting what it cannot scroll: either way it keeps
            // its content from the one around it.
            if (!hasRange(inner, direction))
                continue;
            for (QWidget* up = inner->parentWidget(); up && up != window; up = up->parentWidget()) {
                auto* outer = qobject_cast<QScrollArea*>(up);
                if (!outer || policy(outer, direction) == Qt::ScrollBarAlwaysOff)
                    continue;
                found << QStringLiteral("%1 scrolls %2 inside %3, which scrolls the same way")
                             .arg(who(inner), way(direction), who(outer));
                break;
            }
        }
    }
    return found;
}

namespace {

// What a text drawn with markers draws wrong: a doubled "&", a "_" or a lost "&".
bool strays(const QString& drawn, const QString& meant)
{
    return drawn.count(QStringLiteral("&&")) > meant.count(QStringLiteral("&&")) ||
           drawn.count(QLatin1Char('_')) > meant.count(QLatin1Char('_')) ||
           drawn.count(QLatin1Char('&')) < meant.count(QLatin1Char('&'));
}

QString stray(const QString& kind, const QString& name, const QString& drawn, const QString& meant)
{
    return QStringLiteral("%1 %2 draws „%3“, meant „%4“").arg(kind, name, drawn, meant);
}

// A text that its widget draws with shortcut markers: the name given to the
// widget is what it is meant to read, else the text without its markers.
void checkMarked(QStringList& found, const QString& kind, const QWidget* widget, const QString& text,
                 bool underlined)
{
    if (text.isEmpty())
        return;
    const QString drawn = drawnText(text, underlined);
    const QString meant = widget->accessibleName().isEmpty() ? intendedText(text) : widget->accessibleName();
    if (strays(drawn, meant))
        found << stray(kind, who(widget), drawn, meant);
}

void checkMenu(QStringList& found, const QMenu* menu, bool underlined, QSet<const QMenu*>& seen)
{
    if (!menu || seen.contains(menu))
        return;
    seen.insert(menu);
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString drawn = drawnText(action->text(), underlined);
        if (strays(drawn, intendedText(action->text())))
            found << stray(QStringLiteral("menu item"), QStringLiteral("in „%1“").arg(menu->title()), drawn,
                           intendedText(action->text()));
        checkMenu(found, action->menu(), underlined, seen);
    }
}

} // namespace

QStringList strayMarkers(const QWidget* window)
{
    QStringList found;
    const bool underlined = window->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, window);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const auto* tool = qobject_cast<const QToolButton*>(button);
            if (!tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
                checkMarked(found, QStringLiteral("button"), button, button->text(), underlined);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            checkMarked(found, QStringLiteral("group"), box, box->title(), underlined);
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                checkMarked(found, QStringLiteral("tab"), tabs, tabs->tabText(i), underlined);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Only a label with a buddy takes "&" as a marker; any other
            // draws its text as it is.
            const QString shown = displayedText(label);
            if (label->buddy()) {
                checkMarked(found, QStringLiteral("label"), label, shown, underlined);
            } else {
                const QString meant = label->accessibleName().isEmpty() ? shown : label->accessibleName();
                if (shown.contains(QStringLiteral("&&")) || strays(shown, meant))
                    found << stray(QStringLiteral("label"), who(label), shown, meant);
            }
        }
    }
    QSet<const QMenu*> seen;
    for (const QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        for (const QAction* action : bar->actions()) {
            const QString drawn = drawnText(action->text(), underlined);
            if (strays(drawn, intendedText(action->text())))
                found << stray(QStringLiteral("menu"), who(bar), drawn, intendedText(action->text()));
            checkMenu(found, action->menu(), underlined, seen);
        }
    }
    for (const QMenu* menu : window->findChildren<QMenu*>())
        checkMenu(found, menu, underlined, seen);
    return found;
}

namespace {

// The first text a widget shows, itself or below it.
QString firstText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty())
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
        button && !button->text().isEmpty())
        return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(widget); box && !box->title().isEmpty())
        return box->title();
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget); tabs && tabs->count() > 0)
        return tabs->tabText(0);
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget); bar && !bar->actions().isEmpty())
        return bar->actions().first()->text();
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            return label->text();
    }
    return QString();
}

QString named(const QWidget* widget)
{
    return QStringLiteral("„%1“ (%2)").arg(firstText(widget).left(50), who(widget));
}

bool sideBySide(const QRect& a, const QRect& b)
{
    return std::max(a.left(), b.left()) > std::min(a.right(), b.right());
}

} // namespace

namespace {

// The first pair of a parent's children that a reader meets in another order
// than the screen shows them: the later one stands above the earlier in the
// same column, or a line above it in the same grid, which reads line by line.
QString misread(const QWidget* parent, const QList<const QWidget*>& read)
{
    QList<const QLayout*> holders;
    for (const QWidget* widget : read)
        holders << holder(parent->layout(), widget);
    for (qsizetype i = 0; i < read.size(); ++i) {
        const QRect earlier = read[i]->geometry();
        for (qsizetype j = i + 1; j < read.size(); ++j) {
            const QRect later = read[j]->geometry();
            if (later.bottom() >= earlier.top())
                continue;
            const bool grid =
                holders[i] && holders[i] == holders[j] && qobject_cast<const QGridLayout*>(holders[i]);
            if (grid || !sideBySide(earlier, later))
                return QStringLiteral("%1 stands above %2 but is read after it")
                    .arg(named(read[j]), named(read[i]));
        }
    }
    return QString();
}

bool showsText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !button->text().isEmpty();
    if (const auto* box = qobject_cast<const QGroupBox*>(widget))
        return !box->title().isEmpty();
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget))
        return tabs->count() > 0;
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget))
        return !bar->actions().isEmpty();
    return false;
}

} // namespace

QStringList readingOrder(const QWidget* window)
{
    // Widgets that show a text, themselves or below them.
    QSet<const QWidget*> texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!showsText(widget) || !widget->isVisibleTo(window))
            continue;
        for (const QWidget* up = widget; up && up != window && !texts.contains(up); up = up->parentWidget())
            texts.insert(up);
    }
    QStringList found;
    QList<const QWidget*> parents{window};
    for (const QWidget* widget : std::as_const(texts))
        parents << widget;
    for (const QWidget* parent : std::as_const(parents)) {
        // Assistive technology walks a widget's children in this order.
        QList<const QWidget*> read;
        for (const QObject* child : parent->children()) {
            const auto* widget = qobject_cast<const QWidget*>(child);
            if (widget && !widget->isWindow() && texts.contains(widget) && !widget->geometry().isEmpty())
                read << widget;
        }
        if (const QString fault = misread(parent, read); !fault.isEmpty())
            found << fault;
    }
    return found;
}

QStringList tooWide(const QWidget* window, const QHash<QString, int>& maxima)
{
    QStringList found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const auto maximum = maxima.constFind(widget->objectName());
        if (maximum == maxima.cend() || !widget->isVisibleTo(window))
            continue;
        if (widget->width() > *maximum)
            found << QStringLiteral("%1 is %2 px wide, at most %3")
                         .arg(who(widget))
                         .arg(widget->width())
                         .arg(*maximum);
    }
    return found;
}

QStringList unfilled(const QWidget* window, const QStringList& rows)
{
    QStringList found;
    for (QWidget* row : window->findChildren<QWidget*>()) {
        if (!rows.contains(row->objectName()) || !row->isVisibleTo(window))
            continue;
        // The width the row's column offers it, which a row narrower than its
        // column leaves empty too.
        const QWidget* parent = row->parentWidget();
        const QLayout* column = parent ? holder(parent->layout(), row) : nullptr;
        const QRect offered = column ? column->contentsRect() : row->geometry();
        int left = offered.right();
        int right = offered.left();
        for (const QObject* child : row->children()) {
            const auto* item = qobject_cast<const QWidget*>(child);
            if (!item || item->isWindow() || !item->isVisibleTo(window) || item->geometry().isEmpty())
                continue;
            const QRect place = item->geometry().translated(row->pos());
            left = std::min(left, place.left());
            right = std::max(right, place.right());
        }
        if (right < left)
            continue;
        const int empty = offered.width() - (right - left + 1);
        if (empty * 10 > offered.width())
            found << QStringLiteral("%1 leaves %2 of %3 px empty")
                         .arg(who(row))
                         .arg(empty)
                         .arg(offered.width());
    }
    return found;
}

} // namespace PageChecks
