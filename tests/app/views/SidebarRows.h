#pragma once

#include "app/Page.h"

#include <QPoint>
#include <QTreeWidget>

// The sidebar list's row of a page.
inline QTreeWidgetItem* sidebarRow(QTreeWidget* list, Page page)
{
    for (QTreeWidgetItem* item : list->findItems(page.rawValue(), Qt::MatchExactly | Qt::MatchRecursive)) {
        if (item->parent())
            return item;
    }
    return nullptr;
}

// Scrolls the list so that the row is cut off at its bottom edge, about half
// of it showing, where the list scrolls that far, and into view otherwise.
// Answers the middle of the row's visible part, where a click hits it.
QPoint placeHalfCut(QTreeWidget* list, QTreeWidgetItem* row);

// Rows whose title does not fit beside its symbol and is cut short.
QStringList elidedRows(QTreeWidget* list);
