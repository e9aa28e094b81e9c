#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

// Rows of controls that wrap like words in a paragraph when the width runs out.
namespace WrappingControls {

struct Arrangement
{
    QList<QRect> frames; // one per item, in item order, relative to the origin
    int width = 0;       // the width used: always the whole available width
    int height = 0;
};

// measure(i, std::nullopt) gives item i's ideal size; measure(i, w) its size
// when offered width w. An item wraps only when it would end beyond the width;
// the first item of a row never wraps.
Arrangement arrange(qsizetype count, const std::function<QSize(qsizetype, std::optional<int>)>& measure,
                    int width, int spacing);

// What an item does with the room left at the end of its row.
enum class Room
{
    none,
    flexible, // takes it, in equal shares with the row's other flexible items
    trailing  // with the items after it, moves to the row's trailing edge
};

// Hands the room left at the end of each row to the row's flexible items,
// moving the items after them along, or else moves its trailing item and
// those after it to the trailing edge. A widened item is measured again for
// its height and the rows below follow the new row heights.
void fill(Arrangement& arrangement, const QList<Room>& rooms,
          const std::function<QSize(qsizetype, std::optional<int>)>& measure, int spacing);

// The width assumed when nobody offers one.
constexpr int unboundedWidth = 800;

} // namespace WrappingControls

// The wrapping arrangement as a Qt layout. Items lie at the top of their row,
// or centred or at the bottom as the vertical alignment asks.
class FlowLayout : public QLayout
{
public:
    static constexpr int defaultSpacing = 12;

    explicit FlowLayout(QWidget* parent = nullptr, std::optional<int> spacing = defaultSpacing,
                        Qt::Alignment alignment = Qt::AlignVCenter);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    // A header's title that takes whatever width its row leaves over, and
    // its buttons that stand at the trailing edge of whichever row they are on.
    void addFlexibleWidget(QWidget* widget);
    void addTrailingWidget(QWidget* widget);
    // Makes a tile one that stretches across whatever row holds it: in a
    // wrapping row it takes a share of the room left, as a flexible item
    // does; its size policy asks a box layout for the same.
    static void stretch(QWidget* tile);
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    int horizontalSpacing() const { return m_spacing; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The arrangement of the visible items in a width without margins.
    WrappingControls::Arrangement arrangement(int width) const;

private:
    QList<QLayoutItem*> visibleItems() const;

    QList<QLayoutItem*> m_items;
    QList<WrappingControls::Room> m_rooms; // beside m_items
    int m_spacing;
    Qt::Alignment m_alignment;
};

// A row of controls laid out by FlowLayout; spacing nullopt means 12.
class AdaptiveRow : public QWidget
{
    Q_OBJECT

public:
    explicit AdaptiveRow(QWidget* parent = nullptr, std::optional<int> spacing = FlowLayout::defaultSpacing,
                         Qt::Alignment alignment = Qt::AlignVCenter);

    void addWidget(QWidget* widget) { m_layout->addWidget(widget); }
    void addFlexibleWidget(QWidget* widget) { m_layout->addFlexibleWidget(widget); }
    void addTrailingWidget(QWidget* widget) { m_layout->addTrailingWidget(widget); }
    FlowLayout* flow() const { return m_layout; }

private:
    FlowLayout* m_layout;
};
