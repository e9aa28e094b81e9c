#pragma once

#include "ui/views/FlowLayout.h"

#include <QList>
#include <QWidget>

// The wrapping row of the planning sections: the items side by side, moved
// to the next line where the width ends.
inline AdaptiveRow* adaptiveRow(const QList<QWidget*>& items, QWidget* parent)
{
    auto* row = new AdaptiveRow(parent);
    row->flow()->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items)
        row->addWidget(item);
    return row;
}
