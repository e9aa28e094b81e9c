/*
 * Lays cards out in equal columns, row by row. Measuring and placing share arrange(), so the
 * height promised by heightForWidth() is the height setGeometry() uses for the same width. The
 * layout owns its items and deletes them at its end.
 */
#include "CardGrid.h"

#include <QWidget>
#include <algorithm>

CardGrid::CardGrid(QWidget* parent, int minimumColumnWidth, int spacing)
    : QLayout(parent), m_columnWidth(minimumColumnWidth), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

CardGrid::~CardGrid()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int CardGrid::columns(int width, int minimumColumnWidth, int spacing)
{
    // Each column brings one gap except the last, so one gap is added to the width first. With 330
    // and 16, a width of 676 gives 692 / 346 = 2 columns, and 675 still gives 1. The inner maximum
    // keeps the divisor above zero.
    return std::max(1, (width + spacing) / std::max(minimumColumnWidth + spacing, 1));
}

void CardGrid::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int CardGrid::count() const
{
    return int(m_items.size());
}

QLayoutItem* CardGrid::itemAt(int index) const
{
    // value() returns a null pointer outside the range, which is how QLayout's callers recognise
    // the end.
    return m_items.value(index);
}

QLayoutItem* CardGrid::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int CardGrid::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The margins come off before measuring and go back on after, matching the rectangle
    // setGeometry() passes.
    return arrange(QRect(0, 0, width - margins.left() - margins.right(), 0), false) + margins.top() +
           margins.bottom();
}

QSize CardGrid::sizeHint() const
{
    return {m_columnWidth, heightForWidth(m_columnWidth)};
}

QSize CardGrid::minimumSize() const
{
    int width = 0;
    for (const QLayoutItem* item : m_items)
        width = std::max(width, item->minimumSize().width());
    const QMargins margins = contentsMargins();
    // Wide enough for the widest card in a single column. The height is left at 0 because it
    // depends on the width and is told through heightForWidth().
    return {width + margins.left() + margins.right(), 0};
}

void CardGrid::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int CardGrid::arrange(const QRect& rect, bool apply) const
{
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items) {
        // Items of hidden widgets count as empty; skipping them lets the following cards close up
        // instead of leaving a hole.
        if (!item->isEmpty())
            visible.append(item);
    }
    const int columnsShown = columnCount(rect.width());
    // The space left over is shared out: 700 wide with two columns gives (700 - 16) / 2 = 342
    // each.
    const int columnWidth = std::max((rect.width() - (columnsShown - 1) * m_spacing) / columnsShown, 1);
    int y = rect.y();
    for (qsizetype start = 0; start < visible.size(); start += columnsShown) {
        const qsizetype end = std::min<qsizetype>(start + columnsShown, visible.size());
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i) {
            const QLayoutItem* item = visible[i];
            const int height =
                item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            // Cards with wrapping text are measured at the real column width, and no card gets
            // less than its minimum height.
            rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
        }
        if (apply) {
            for (qsizetype i = start; i < end; ++i) {
                const int x = rect.x() + int(i - start) * (columnWidth + m_spacing);
                visible[i]->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        // The gap goes between rows, not below the last one, so the returned height ends with the
        // cards.
        y += rowHeight + (end < visible.size() ? m_spacing : 0);
    }
    return y - rect.y();
}
