#include "SidebarRows.h"

#include <QScrollBar>

QPoint placeHalfCut(QTreeWidget* list, QTreeWidgetItem* row)
{
    QScrollBar* scroll = list->verticalScrollBar();
    const int bottom = list->viewport()->height();
    int best = -1;
    int bestMiss = 0;
    for (int value = scroll->minimum(); value <= scroll->maximum(); ++value) {
        scroll->setValue(value);
        const QRect place = list->visualItemRect(row);
        if (place.top() >= bottom || place.bottom() < bottom)
            continue;
        const int miss = std::abs(place.center().y() - bottom);
        if (best < 0 || miss < bestMiss) {
            best = value;
            bestMiss = miss;
        }
    }
    if (best >= 0)
        scroll->setValue(best);
    else
        list->scrollToItem(row);
    const QRect place = list->visualItemRect(row);
    return {place.center().x(), (place.top() + std::min(place.bottom(), bottom - 1)) / 2};
}

QStringList elidedRows(QTreeWidget* list)
{
    QStringList found;
    for (Page page : Page::allCases()) {
        QTreeWidgetItem* row = sidebarRow(list, page);
        const QModelIndex index = list->indexFromItem(row);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = row->font(0);
        option.decorationSize = list->iconSize();
        option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        const int needed = list->itemDelegateForIndex(index)->sizeHint(option, index).width();
        const int given = list->visualItemRect(row).width();
        if (given < needed)
            found << QStringLiteral("sidebar row „%1“ is %2 px wide, needs %3")
                         .arg(page.rawValue())
                         .arg(given)
                         .arg(needed);
    }
    return found;
}
