/*
 * Shows the page groups as a tree with a search field above it, and keeps the highlighted row, the
 * page shown and the stored collapsed groups in step. A user's choice in the tree sets the page
 * and is announced by signal; a choice from outside comes in through setPage and is not announced.
 * Changes made by code run with m_applying set, so the tree's own signals are neither saved nor
 * announced. The open state of a group is worked out from the settings and the search text, and a
 * new search text passes through applyFilter, which ends by marking the page again.
 */
#include "Sidebar.h"

#include "app/Navigation.h"
#include "platform/Settings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data under this role holds the page as an int: the constructor writes it and the handler
// for a changed current item reads it back.
constexpr int pageRole = Qt::UserRole;
// The lower bound of idealWidth(). It has to stay at or below the maximum width set in the
// constructor.
constexpr int ideal = 235;

// Read anew on each call, so the class holds no copy that could differ from what remember() last
// stored.
QString storedCollapsedGroups()
{
    return Settings::open()->value(Navigation::collapsedGroupsKey).toString();
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new WrappedLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

Sidebar::Sidebar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(200);
    setMaximumWidth(300);
    // A shade apart from the page beside it.
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, shade.color(QPalette::Window).darker(104));
    // Base takes the Window colour that the line above has already darkened, so the order matters.
    // A factor of 104 divides the brightness by 1.04: 208 becomes 200.
    shade.setColor(QPalette::Base, shade.color(QPalette::Window));
    setPalette(shade);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title block.
    auto* titleBlock = new QWidget(this);
    auto* titleLayout = new QVBoxLayout(titleBlock);
    titleLayout->setContentsMargins(16, 24, 16, 20);
    titleLayout->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* sun = new QLabel(titleBlock);
    sun->setPixmap(Icons::symbol(QStringLiteral("sun.max.fill")).pixmap(24, 24));
    auto* title = new QLabel(QStringLiteral("Enlumo"), titleBlock);
    title->setObjectName(QStringLiteral("sidebarTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    QPalette teal = title->palette();
    teal.setColor(QPalette::WindowText, EnergyPalette::generation());
    title->setPalette(teal);
    titleRow->addWidget(sun);
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleLayout->addLayout(titleRow);
    titleLayout->addWidget(
        caption(QStringLiteral("Stromkonten des Haushalts: zwei PV-Anlagen, Wallboxen, Zähler "
                               "und Geräte an einem Ort."),
                titleBlock));
    column->addWidget(titleBlock);

    // Search field on a rounded, lightly filled rectangle.
    auto* searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setStyleSheet(
        QStringLiteral("#searchBox { background: rgba(127, 127, 127, 0.12); border-radius: 8px; }"));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(9, 9, 9, 9);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(Icons::symbol(QStringLiteral("magnifyingglass")).pixmap(16, 16));
    m_search = Style::field(QStringLiteral("Bereich suchen"), QStringLiteral("navigationSearch"), searchBox);
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    m_clear = new QToolButton(searchBox);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill")));
    m_clear->setToolTip(QStringLiteral("Suche löschen"));
    m_clear->setAccessibleName(QStringLiteral("Suche löschen"));
    m_clear->setAutoRaise(true);
    // The search starts empty, so there is nothing to clear yet; applyFilter() shows the button
    // once there is text.
    m_clear->setVisible(false);
    searchRow->addWidget(glass);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_clear);
    auto* searchFrame = new QVBoxLayout;
    searchFrame->setContentsMargins(12, 0, 12, 8);
    searchFrame->addWidget(searchBox);
    column->addLayout(searchFrame);

    // Page list.
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("navigationList"));
    m_list->setHeaderHidden(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIndentation(14);
    m_list->setIconSize(QSize(16, 16));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A single click on a group opens or closes it; a double click must not undo that.
    m_list->setExpandsOnDoubleClick(false);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    const QString collapsed = storedCollapsedGroups();
    for (const Page::Group& group : Page::groups()) {
        auto* groupItem = new QTreeWidgetItem(m_list, {group.title});
        // Without the selectable flag a group can become current but never selected, so a selected
        // item is always a page's row.
        groupItem->setFlags(Qt::ItemIsEnabled);
        QFont groupFont = groupItem->font(0);
        groupFont.setBold(true);
        groupItem->setFont(0, groupFont);
        groupItem->setForeground(0, palette().brush(QPalette::PlaceholderText));
        // The title is the key here, the text shown and the name under which the collapsed state
        // is stored. Two groups with the same title would share one entry.
        m_groups.insert(group.title, groupItem);
        for (Page page : group.pages) {
            auto* row = new QTreeWidgetItem(groupItem, {page.rawValue()});
            row->setIcon(0, Icons::symbol(page.symbol()));
            row->setData(0, pageRole, int(Page::Value(page)));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_rows.insert(page, row);
        }
        // The signals are connected further down, so restoring the stored state here does not
        // write it back to the settings.
        groupItem->setExpanded(Navigation::isExpanded(collapsed, group.title, QString()));
    }
    column->addWidget(m_list, 1);

    m_noMatch = new QLabel(QStringLiteral("Kein passender Bereich"), this);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setContentsMargins(12, 12, 12, 12);
    m_noMatch->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_noMatch->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_noMatch->setFont(small);
    m_noMatch->setVisible(false);
    column->addWidget(m_noMatch);

    // Footer.
    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    footerLayout->setSpacing(8);
    auto* plantsRow = new QHBoxLayout;
    auto* bolt = new QLabel(footer);
    bolt->setPixmap(Icons::symbol(QStringLiteral("bolt.fill")).pixmap(14, 14));
    plantsRow->addWidget(bolt);
    plantsRow->addWidget(caption(QStringLiteral("2 PV-Anlagen · 2 Wallboxen"), footer), 1);
    footerLayout->addLayout(plantsRow);
    footerLayout->addWidget(caption(QStringLiteral("Energie in kWh\nKalendertage: Europe/Brussels"), footer));
    column->addWidget(footer);

    connect(m_search, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    // Clearing the field emits textChanged, which runs the filter; nothing more is needed to bring
    // all rows back.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_list, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { remember(item, true); });
    connect(m_list, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { remember(item, false); });
    // Only top-level items are groups. A click on an open group asks for closed: the new state is
    // stored first and then applied to the item by remember(). Page rows are handled by the change
    // of the current item instead.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (!item->parent())
            setExpanded(item->text(0), !item->isExpanded());
    });
    // Lets eventFilter() see the list's show event, which a waiting scroll depends on.
    m_list->installEventFilter(this);
    // The keys or a click put a group's title current, which is no page and
    // takes the highlight away: the page shown keeps it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selecting the row below changes the selection again and re-enters this handler; the test
        // for a selection that is not empty ends it there.
        if (m_applying || !m_page || !m_list->selectedItems().isEmpty())
            return;
        if (QTreeWidgetItem* shownRow = m_rows.value(*m_page); shownRow && !shownRow->isHidden())
            shownRow->setSelected(true);
    });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when the list loses its current item, and a group has no parent;
        // neither is a choice of page.
        if (m_applying || !item || !item->parent())
            return;
        const Page chosen = Page::Value(item->data(0, pageRole).toInt());
        // Set before the signal, so a receiver that asks for page() already gets the new one.
        m_page = chosen;
        // The list stays where the user clicked: scrolled in the middle of a
        // press, it would select the row that then lies under the pointer.
        m_choosing = true;
        emit pageChosen(chosen);
        m_choosing = false;
    });
}

// Takes the widest row's size hint, adds the space beside it and clamps the sum. With an
// indentation of 14, no frame and a scroll bar of 16, the extra is 28 + 16 = 44: a widest row of
// 180 gives 224, raised to 235; 220 gives 264; 280 gives 324, cut to 300.
int Sidebar::idealWidth() const
{
    QStyleOptionViewItem option;
    option.initFrom(m_list);
    option.decorationSize = m_list->iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    int widest = 0;
    // Rows in closed groups and rows hidden by a search count too, so the width does not depend on
    // what is in view at the moment.
    for (QTreeWidgetItem* row : m_rows) {
        option.font = row->font(0);
        const QModelIndex index = m_list->indexFromItem(row);
        widest = std::max(widest, m_list->itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // A page's row sits one step in from its group's, which leaves room for the group's arrow.
    const int beside = 2 * m_list->indentation() + 2 * m_list->frameWidth() +
                       m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    return std::clamp(widest + beside, ideal, maximumWidth());
}

// The page is remembered even when a search hides its row, in which case nothing is highlighted.
// applyFilter() calls this again with the same page, and the mark returns once the row is visible.
void Sidebar::setPage(std::optional<Page> page)
{
    m_page = page;
    // Keeps the handlers of current item and selection quiet, so a page set from outside is not
    // announced as a choice. The flag is cleared at the end whatever it was before, so a caller
    // cannot rely on it staying set across this call.
    m_applying = true;
    QTreeWidgetItem* row = page ? m_rows.value(*page) : nullptr;
    if (row && !row->isHidden()) {
        // Showing a row opens its group; a group the user closed stays closed,
        // its page still chosen.
        const bool shown = row->parent()->isExpanded();
        m_list->setAutoScroll(false);
        m_list->setCurrentItem(row);
        m_list->setAutoScroll(true);
        // Before the list has its height, a scroll would put the row at the
        // top and hide its group's title above it: it waits for the show.
        if (shown && !m_choosing) {
            // Written both ways, so a scroll done at once also drops one that was still waiting.
            m_scrollOnShow = !m_list->isVisible();
            if (!m_scrollOnShow)
                m_list->scrollToItem(row);
        }
    } else {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    m_applying = false;
}

// Does the scroll that setPage() put off, for whichever row is current by then. The flag is
// cleared first, so later shows leave the user's scroll position alone. The event is always passed
// on.
bool Sidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::Show && m_scrollOnShow) {
        m_scrollOnShow = false;
        if (QTreeWidgetItem* row = m_list->currentItem())
            m_list->scrollToItem(row);
    }
    return QWidget::eventFilter(watched, event);
}

QString Sidebar::search() const
{
    return m_search->text();
}

// Goes through the field, so its textChanged signal runs the filter just as typing does; an equal
// text changes nothing.
void Sidebar::setSearch(const QString& text)
{
    m_search->setText(text);
}

void Sidebar::focusSearch()
{
    m_search->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    m_search->selectAll();
}

// Answers from the stored state and the search text, not from the tree item.
bool Sidebar::isExpanded(const QString& group) const
{
    return Navigation::isExpanded(storedCollapsedGroups(), group, search());
}

void Sidebar::setExpanded(const QString& group, bool expanded)
{
    // An unknown title finds no item and is ignored.
    if (QTreeWidgetItem* item = m_groups.value(group))
        remember(item, expanded);
}

// Stores the user's wish for one group and then shows what the settings and the search together
// give. The two can differ: a group closed during a search is stored as closed but stays open
// until the search ends.
void Sidebar::remember(QTreeWidgetItem* groupItem, bool expanded)
{
    // Changes made by code end here. Without this, groups opened by a search would be saved as if
    // the user had opened them.
    if (m_applying || groupItem->parent())
        return;
    auto settings = Settings::open();
    // The stored text covers all groups, so it is read first and only this group's part is
    // changed.
    const QString stored = settings->value(Navigation::collapsedGroupsKey).toString();
    settings->setValue(Navigation::collapsedGroupsKey,
                       Navigation::withExpansion(stored, groupItem->text(0), expanded));
    settings->sync();
    // During a search every group keeps showing open.
    m_applying = true;
    groupItem->setExpanded(Navigation::isExpanded(settings->value(Navigation::collapsedGroupsKey).toString(),
                                                  groupItem->text(0), search()));
    m_applying = false;
}

// Hides the pages that do not match, and a group when none of its pages is left. Hidden rows stay
// in the tree, so the pointers in m_groups and m_rows remain valid.
void Sidebar::applyFilter()
{
    const QString text = search();
    const QString collapsed = storedCollapsedGroups();
    m_clear->setVisible(!text.isEmpty());
    bool anyVisible = false;
    m_applying = true;
    for (const Page::Group& group : Page::groups()) {
        const QList<Page> visible = Navigation::visiblePages(group, text);
        // Neither this lookup nor the one for rows is checked for null: both rely on the
        // constructor having filled the hashes from the same Page::groups().
        QTreeWidgetItem* groupItem = m_groups.value(group.title);
        groupItem->setHidden(visible.isEmpty());
        for (Page page : group.pages)
            m_rows.value(page)->setHidden(!visible.contains(page));
        groupItem->setExpanded(Navigation::isExpanded(collapsed, group.title, text));
        anyVisible = anyVisible || !visible.isEmpty();
    }
    m_applying = false;
    // The note needs a search text as well as an empty result.
    m_noMatch->setVisible(!text.isEmpty() && !anyVisible);
    // Keep the chosen page marked once its row is back in view.
    setPage(m_page);
}
