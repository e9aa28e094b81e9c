/*
 * Lays out items in rows that wrap at the given width, then hands a row's leftover width to
 * flexible or trailing items. The arithmetic works on plain indexes and a measuring callback;
 * FlowLayout supplies both from its visible items. Height queries and the actual placement go
 * through the same arrangement(), so the height promised for a width is the height used.
 */
#include "FlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace WrappingControls {

// Places items left to right and opens a new row when the next one would cross the edge. With
// width 100, spacing 8 and widths 40, 50 and 30, the second starts at 48 and ends at 98; the third
// would start at 106, so it wraps.
Arrangement arrange(qsizetype count, const std::function<QSize(qsizetype, std::optional<int>)>& measure,
                    int width, int spacing)
{
    Arrangement result;
    const int available = std::max(width, 1);
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (qsizetype index = 0; index < count; ++index) {
        const int ideal = std::max(measure(index, std::nullopt).width(), 1);
        // The second measurement caps the width at the row, which gives a long text its wrapped
        // height. The answer may still be wider than asked.
        const QSize size = measure(index, std::min(ideal, available));
        // An item at the start of a row never wraps, so one wider than the row overflows it
        // instead of leaving an empty row above.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            rowHeight = 0;
            x = 0;
        }
        result.frames.append(QRect(x, y, size.width(), size.height()));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    result.width = available;
    result.height = y + rowHeight;
    return result;
}

// Shares out what each row leaves free and stacks the rows anew, because a widened item can change
// height. It expects the frames from arrange() and one room entry per frame, in the same order.
void fill(Arrangement& arrangement, const QList<Room>& rooms,
          const std::function<QSize(qsizetype, std::optional<int>)>& measure, int spacing)
{
    QList<QRect>& frames = arrangement.frames;
    int y = 0;
    for (qsizetype start = 0; start < frames.size();) {
        qsizetype end = start;
        // Frames of one row share their top edge. Rows further down still carry the tops from
        // arrange() here, as only the current row is moved.
        while (end < frames.size() && frames.at(end).y() == frames.at(start).y())
            ++end;
        // An overfull row has no room to give, hence the floor at zero.
        const int room =
            std::max(0, arrangement.width - (frames.at(end - 1).x() + frames.at(end - 1).width()));
        const auto first = rooms.cbegin() + start;
        const auto last = rooms.cbegin() + end;
        const int shares = int(std::count(first, last, Room::flexible));
        // Flexible items use up the whole room, so trailing ones count only in a row without them.
        // If there is neither, this equals the row's end and no item is shifted.
        const qsizetype trailing =
            shares > 0 ? end : start + (std::find(first, last, Room::trailing) - first);
        int shift = 0;
        int given = 0;
        int rowHeight = 0;
        for (qsizetype index = start; index < end; ++index) {
            QRect& frame = frames[index];
            if (index == trailing)
                shift = room;
            frame.moveTopLeft(QPoint(frame.x() + shift, y));
            if (rooms.at(index) == Room::flexible && room > 0) {
                // The remainder goes out pixel by pixel from the left, so the row fills exactly:
                // 11 px among 3 items gives 4, 4 and 3.
                const int extra = room / shares + (given < room % shares ? 1 : 0);
                ++given;
                frame.setWidth(frame.width() + extra);
                frame.setHeight(measure(index, frame.width()).height());
                shift += extra;
            }
            rowHeight = std::max(rowHeight, frame.height());
        }
        y += rowHeight + spacing;
        start = end;
    }
    // The loop adds a gap after every row, and the one after the last is taken off.
    arrangement.height = frames.isEmpty() ? 0 : y - spacing;
}

} // namespace WrappingControls

namespace {

// A Qt item has no answer to "your size in this width" besides its height
// for that width; it never gets narrower than its minimum.
QSize measureItem(const QLayoutItem* item, std::optional<int> width)
{
    const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
    if (!width)
        return hint;
    const int itemWidth = std::max(*width, item->minimumSize().width());
    const int itemHeight = item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : hint.height();
    return {itemWidth, itemHeight};
}

} // namespace

FlowLayout::FlowLayout(QWidget* parent, std::optional<int> spacing, Qt::Alignment alignment)
    : QLayout(parent), m_spacing(spacing.value_or(defaultSpacing)), m_alignment(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deleting a widget's layout item leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    // The two lists run in parallel: an item's room sits at the same index, so both must change
    // together.
    m_items.append(item);
    m_rooms.append(WrappingControls::Room::none);
}

void FlowLayout::addFlexibleWidget(QWidget* widget)
{
    addWidget(widget);
    // addWidget() reaches addItem(), which has just appended the entry replaced here.
    m_rooms.last() = WrappingControls::Room::flexible;
}

void FlowLayout::addTrailingWidget(QWidget* widget)
{
    addWidget(widget);
    m_rooms.last() = WrappingControls::Room::trailing;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // An index out of range yields null, which is how Qt's layout code finds the end.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_rooms.removeAt(index);
    return m_items.takeAt(index);
}

// Marks a tile for widening through its size policy; arrangement() looks for the stretch factor,
// not for the Expanding policy.
void FlowLayout::stretch(QWidget* tile)
{
    QSizePolicy policy = tile->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    policy.setHorizontalStretch(1);
    tile->setSizePolicy(policy);
}

QList<QLayoutItem*> FlowLayout::visibleItems() const
{
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items) {
        // Items of hidden widgets count as empty and take neither space nor a gap.
        if (!item->isEmpty())
            visible.append(item);
    }
    return visible;
}

WrappingControls::Arrangement FlowLayout::arrangement(int width) const
{
    const QList<QLayoutItem*> items = visibleItems();
    const auto measure = [&](qsizetype index, std::optional<int> w) {
        return measureItem(items.at(index), w);
    };
    WrappingControls::Arrangement laidOut =
        WrappingControls::arrange(items.size(), measure, width, m_spacing);
    QList<WrappingControls::Room> rooms;
    for (QLayoutItem* item : items) {
        // Indexes here count visible items only, so the room is looked up by the item's place in
        // the full list.
        WrappingControls::Room room = m_rooms.at(m_items.indexOf(item));
        // No control asks for a stretch of its own; a tile made to stretch does.
        if (room == WrappingControls::Room::none && item->widget() &&
            item->widget()->sizePolicy().horizontalStretch() > 0)
            room = WrappingControls::Room::flexible;
        rooms.append(room);
    }
    // With no item asking for room, the plain arrangement already stands.
    if (rooms.count(WrappingControls::Room::none) < rooms.size())
        WrappingControls::fill(laidOut, rooms, measure, m_spacing);
    return laidOut;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return arrangement(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const auto laidOut = arrangement(WrappingControls::unboundedWidth);
    return {laidOut.width + margins.left() + margins.right(),
            laidOut.height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item; the height follows from heightForWidth.
    QSize smallest;
    for (const QLayoutItem* item : visibleItems())
        smallest = smallest.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return smallest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem*> items = visibleItems();
    // Frames are relative to the area inside the margins and match the visible items index by
    // index.
    const auto laidOut = arrangement(inner.width());

    // Row heights, for items that sit centred or at the bottom of their row.
    QList<int> rowHeight(laidOut.frames.size());
    for (qsizetype start = 0; start < laidOut.frames.size();) {
        qsizetype end = start;
        int height = 0;
        while (end < laidOut.frames.size() && laidOut.frames.at(end).y() == laidOut.frames.at(start).y())
            height = std::max(height, laidOut.frames.at(end++).height());
        for (qsizetype index = start; index < end; ++index)
            rowHeight[index] = height;
        start = end;
    }

    for (qsizetype index = 0; index < items.size(); ++index) {
        QRect frame = laidOut.frames.at(index).translated(inner.topLeft());
        // In a row 40 high an item 24 high has 16 to spare: centred it moves down 8, at the bottom
        // 16, otherwise it stays at the top.
        const int slack = rowHeight.at(index) - frame.height();
        if (m_alignment & Qt::AlignVCenter)
            frame.translate(0, slack / 2);
        else if (m_alignment & Qt::AlignBottom)
            frame.translate(0, slack);
        items.at(index)->setGeometry(frame);
    }
}

// Wraps a FlowLayout in a widget whose size policy announces that its height depends on its width,
// so that an enclosing layout asks for the height of the wrapped rows.
AdaptiveRow::AdaptiveRow(QWidget* parent, std::optional<int> spacing, Qt::Alignment alignment)
    : QWidget(parent), m_layout(new FlowLayout(this, spacing, alignment))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}
