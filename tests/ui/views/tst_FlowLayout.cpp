/*
 * Checks how controls wrap into rows, first as plain arithmetic on sizes, then with real widgets.
 * WrappingControls::arrange breaks the items into rows and returns their frames; fill then works
 * on that result and deals out the width each row has left, so it runs second, with the same
 * measure callback and spacing. The later tests expect the same kind of rows from AdaptiveRow and
 * set the geometry on its flow layout directly, so no window has to be shown.
 */
#include "support/TestRegistry.h"
#include "ui/views/FlowLayout.h"

#include <QLineEdit>
#include <QTest>

// Makes Room known to the meta-type system that test data columns such as QList<Room> go through.
// The macro specialises a template of the global namespace, so it has to stand outside the
// anonymous one.
Q_DECLARE_METATYPE(WrappingControls::Room)

namespace {

using WrappingControls::Room;
constexpr Room none = Room::none;
constexpr Room flexible = Room::flexible;
constexpr Room trailing = Room::trailing;

// Items that take whatever width they are offered and keep their height.
WrappingControls::Arrangement arrange(const QList<QSize>& sizes, int width, int spacing = 12)
{
    return WrappingControls::arrange(
        sizes.size(),
        [&](qsizetype i, std::optional<int> offered) {
            // Without an offer the item answers its natural size. With one it takes the offered
            // width at its old height: 500 x 30 offered 300 becomes 300 x 30.
            return offered ? QSize(*offered, sizes.at(i).height()) : sizes.at(i);
        },
        width, spacing);
}

} // namespace

class FlowLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void arrangement_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QRect>>("frames");
        QTest::addColumn<QSize>("used");

        const QSize item(100, 20);
        QTest::newRow("no items") << QList<QSize>{} << 500 << QList<QRect>{} << QSize(500, 0);
        // 3 * 100 plus two gaps of 12 is 324. No gap counts after the last item, or the row would
        // need 336.
        QTest::newRow("three fit exactly")
            << QList<QSize>{item, item, item} << 324
            << QList<QRect>{{0, 0, 100, 20}, {112, 0, 100, 20}, {224, 0, 100, 20}} << QSize(324, 20);
        // The third item would end at 324, past 323, so it opens a row at 20 + 12 = 32, and the
        // height becomes 32 + 20 = 52.
        QTest::newRow("one point short: the third wraps")
            << QList<QSize>{item, item, item} << 323
            << QList<QRect>{{0, 0, 100, 20}, {112, 0, 100, 20}, {0, 32, 100, 20}} << QSize(323, 52);
        // The 500 wide item is measured again with 300 offered. Its row starts at 32, so the next
        // one starts at 32 + 30 + 12 = 74.
        QTest::newRow("too wide item stands alone with the full width")
            << QList<QSize>{item, QSize(500, 30), item} << 300
            << QList<QRect>{{0, 0, 100, 20}, {0, 32, 300, 30}, {0, 74, 100, 20}} << QSize(300, 94);
        QTest::newRow("width 0 counts as 1: every item in its own row")
            << QList<QSize>{item, item} << 0 << QList<QRect>{{0, 0, 1, 20}, {0, 32, 1, 20}} << QSize(1, 52);
        // The second row starts at 50 + 12 = 62, although the item right above it is only 20 high.
        QTest::newRow("next row starts below the tallest item")
            << QList<QSize>{QSize(100, 20), QSize(100, 50), QSize(100, 10)} << 250
            << QList<QRect>{{0, 0, 100, 20}, {112, 0, 100, 50}, {0, 62, 100, 10}} << QSize(250, 72);
    }
    void arrangement()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, width);
        QFETCH(QList<QRect>, frames);
        QFETCH(QSize, used);
        const auto laidOut = arrange(sizes, width);
        QCOMPARE(laidOut.frames, frames);
        // The reported width is the one the rows were laid out in, not that of the longest row:
        // 323 where the items reach only 212.
        QCOMPARE(QSize(laidOut.width, laidOut.height), used);
    }

    void roomLeftInARow_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QList<Room>>("rooms");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QRect>>("frames");
        QTest::addColumn<int>("height");

        const QSize item(100, 20);
        QTest::newRow("none flexible: as arranged")
            << QList<QSize>{item, item} << QList<Room>{none, none} << 400
            << QList<QRect>{{0, 0, 100, 20}, {112, 0, 100, 20}} << 20;
        // The items and their gap take 212 of 400. The 188 left widen the first to 288, and the
        // second starts at 288 + 12 = 300.
        QTest::newRow("the first pushes the second to the trailing edge")
            << QList<QSize>{item, item} << QList<Room>{flexible, none} << 400
            << QList<QRect>{{0, 0, 288, 20}, {300, 0, 100, 20}} << 20;
        // 401 - 324 leaves 77, dealt out as 39 and 38, so that the last item ends exactly at 401
        // and no point is lost to rounding.
        QTest::newRow("two share the room, the first the odd point")
            << QList<QSize>{item, item, item} << QList<Room>{flexible, none, flexible} << 401
            << QList<QRect>{{0, 0, 139, 20}, {151, 0, 100, 20}, {263, 0, 138, 20}} << 20;
        // The first row has 300 - 212 = 88 left for its flexible item. The third item keeps its
        // 100, although its own row has 200 free.
        QTest::newRow("only the row it stands in; the wrapped row stays")
            << QList<QSize>{item, item, item} << QList<Room>{flexible, none, none} << 300
            << QList<QRect>{{0, 0, 188, 20}, {200, 0, 100, 20}, {0, 32, 100, 20}} << 52;
        // The 76 left go in front of the trailing item, from 112 to 188. No item changes its size.
        QTest::newRow("trailing: it and the items after it move to the edge")
            << QList<QSize>{item, item, item} << QList<Room>{none, trailing, none} << 400
            << QList<QRect>{{0, 0, 100, 20}, {188, 0, 100, 20}, {300, 0, 100, 20}} << 20;
        // 250 + 12 + 100 is more than 300, so the items part. Each row then deals out its own
        // rest: 50 widen the first item, 200 move the second.
        QTest::newRow("trailing in a wrapped row of its own")
            << QList<QSize>{QSize(250, 20), item} << QList<Room>{flexible, trailing} << 300
            << QList<QRect>{{0, 0, 300, 20}, {200, 32, 100, 20}} << 52;
        QTest::newRow("flexible and trailing in one row: the flexible item takes the room")
            << QList<QSize>{item, item} << QList<Room>{flexible, trailing} << 400
            << QList<QRect>{{0, 0, 288, 20}, {300, 0, 100, 20}} << 20;
    }
    void roomLeftInARow()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<Room>, rooms);
        QFETCH(int, width);
        QFETCH(QList<QRect>, frames);
        QFETCH(int, height);
        const auto measure = [&](qsizetype i, std::optional<int> offered) {
            return offered ? QSize(*offered, sizes.at(i).height()) : sizes.at(i);
        };
        auto laidOut = WrappingControls::arrange(sizes.size(), measure, width, 12);
        // `rooms` runs parallel to `sizes`, one entry per item. The frames are changed in place,
        // and the callback is needed again because a widened item may get another height.
        WrappingControls::fill(laidOut, rooms, measure, 12);
        QCOMPARE(laidOut.frames, frames);
        QCOMPARE(laidOut.height, height);
    }

    void widenedTextIsMeasuredAgainAndTheRowsBelowFollow()
    {
        // Text of 2000 square points (100 wide it is 20 high) and two small items.
        const auto measure = [](qsizetype i, std::optional<int> offered) {
            if (i > 0)
                return QSize(50, 10);
            // Rounds the height up so that the text never loses a line's worth of area: 2000 / 138
            // is 14.49 and gives 15.
            return offered ? QSize(*offered, (2000 + *offered - 1) / *offered) : QSize(100, 20);
        };
        // 262 - 162 leaves 100, so the text becomes 200 wide and only 10 high. The row must shrink
        // from 20 to 10 with it.
        auto laidOut = WrappingControls::arrange(2, measure, 262, 12);
        WrappingControls::fill(laidOut, {flexible, none}, measure, 12);
        QCOMPARE(laidOut.frames, (QList<QRect>{{0, 0, 200, 10}, {212, 0, 50, 10}}));
        QCOMPARE(laidOut.height, 10);

        // At 200 the third item wraps and 38 are left: the text becomes 138 x 15, and the row
        // below rises from 32 to 15 + 12 = 27.
        laidOut = WrappingControls::arrange(3, measure, 200, 12);
        WrappingControls::fill(laidOut, {flexible, none, none}, measure, 12);
        QCOMPARE(laidOut.frames, (QList<QRect>{{0, 0, 138, 15}, {150, 0, 50, 10}, {0, 27, 50, 10}}));
        QCOMPARE(laidOut.height, 37);
    }

    void flexibleWidgetPushesTheRestToTheTrailingEdge()
    {
        AdaptiveRow row(nullptr, 12, Qt::AlignTop);
        auto* title = new QWidget(&row);
        title->setMinimumSize(100, 20);
        title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        auto* button = new QWidget(&row);
        button->setFixedSize(80, 20);
        row.addFlexibleWidget(title);
        row.addWidget(button);
        // 500 - 100 - 12 - 80 leaves 308, which widen the title to 408; the button follows at 420.
        row.flow()->setGeometry(QRect(0, 0, 500, 100));
        QCOMPARE(title->geometry(), QRect(0, 0, 408, 20));
        QCOMPARE(button->geometry(), QRect(420, 0, 80, 20));
        // Taken out, the flag goes with it.
        delete row.flow()->takeAt(0);
        // Deleting the layout item leaves the title widget alive as a child of the row, but it no
        // longer takes part in the layout, so the button moves to the start.
        row.flow()->setGeometry(QRect(0, 0, 500, 100));
        QCOMPARE(button->geometry(), QRect(0, 0, 80, 20));
    }

    // Tiles made to stretch share the room a row leaves; a field, which asks
    // a box layout for all the room it can get, keeps its own width here.
    void stretchedTilesShareTheRowAFieldKeepsItsWidth()
    {
        AdaptiveRow row(nullptr, 12, Qt::AlignTop);
        auto* field = new QLineEdit(&row);
        QList<QWidget*> tiles;
        for (int i = 0; i < 2; ++i) {
            auto* tile = new QWidget(&row);
            tile->setMinimumSize(100, 20);
            FlowLayout::stretch(tile);
            tiles << tile;
        }
        row.addWidget(field);
        row.addWidget(tiles[0]);
        row.addWidget(tiles[1]);
        row.flow()->setGeometry(QRect(0, 0, 600, 100));
        // A line edit's hint depends on style and font, so the expected frames are worked out from
        // it instead of being fixed numbers.
        const int fieldWidth = field->sizeHint().width();
        QCOMPARE(field->geometry().width(), fieldWidth);
        // 24 is the two gaps between three widgets. An odd point left by the halving goes to the
        // first tile.
        const int share = (600 - fieldWidth - 24) / 2;
        QCOMPARE(tiles[0]->geometry(), QRect(fieldWidth + 12, 0, share + (600 - fieldWidth - 24) % 2, 20));
        // QRect::right() is x + width - 1, so 599 is the last column of a 600 wide row.
        QCOMPARE(tiles[1]->geometry().right(), 599);
        QCOMPARE(tiles[1]->width(), share);
    }

    void rowPlacesRealWidgets()
    {
        // A row given no spacing must behave just like one given 12.
        for (const std::optional<int> spacing : {std::optional<int>(), std::optional(12)}) {
            AdaptiveRow row(nullptr, spacing, Qt::AlignTop);
            QCOMPARE(row.flow()->horizontalSpacing(), 12);
            QList<QWidget*> items;
            for (int i = 0; i < 3; ++i) {
                auto* item = new QWidget(&row);
                item->setFixedSize(100, i == 1 ? 40 : 20);
                row.addWidget(item);
                items << item;
            }
            row.flow()->setGeometry(QRect(0, 0, 230, 200));
            QCOMPARE(items[0]->geometry(), QRect(0, 0, 100, 20));
            QCOMPARE(items[1]->geometry(), QRect(112, 0, 100, 40));
            QCOMPARE(items[2]->geometry(), QRect(0, 52, 100, 20));
            // The height promised for a width has to agree with the placement above: 52 + 20 = 72.
            // Otherwise a parent layout would reserve the wrong space.
            QCOMPARE(row.flow()->heightForWidth(230), 72);
            // Without an offered width the row claims the usual 800.
            QCOMPARE(row.flow()->sizeHint(), QSize(800, 40));
        }
    }

    void centredItemsSitInTheMiddleOfTheirRow()
    {
        AdaptiveRow row;
        auto* tall = new QWidget(&row);
        tall->setFixedSize(100, 40);
        auto* short_ = new QWidget(&row);
        short_->setFixedSize(100, 20);
        row.addWidget(tall);
        row.addWidget(short_);
        row.flow()->setGeometry(QRect(0, 0, 400, 100));
        // (40 - 20) / 2 puts the lower item at 10. The row is built without arguments, so centring
        // and the gap of 12 are its defaults.
        QCOMPARE(short_->geometry(), QRect(112, 10, 100, 20));
    }
};

ENLUMO_TEST(FlowLayoutTest)
#include "tst_FlowLayout.moc"
