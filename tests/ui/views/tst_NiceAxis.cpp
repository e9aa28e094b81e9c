/*
 * Checks the choice of round axis marks. NiceAxis::step picks a round distance that covers a span
 * in at most the given number of intervals, and decimals tells how many places its labels need.
 * Both feed the two ways of setting up an axis: fit widens the range to whole steps, while mark
 * leaves the range alone and only places marks in it.
 */
#include "support/TestRegistry.h"
#include "ui/views/NiceAxis.h"

#include <QTest>
#include <QValueAxis>
#include <limits>

class NiceAxisTest : public QObject
{
    Q_OBJECT

private slots:
    void steps_data()
    {
        QTest::addColumn<double>("span");
        QTest::addColumn<int>("intervals");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        QTest::newRow("9.5 in four: 2.5, not 2.375") << 9.5 << 4 << 2.5 << 1;
        QTest::newRow("9.5 in five: 2") << 9.5 << 5 << 2.0 << 0;
        QTest::newRow("exactly four tens") << 40.0 << 4 << 10.0 << 0;
        // 40.4 / 4 is 10.1, just too much for a step of 10, so the next round one is taken: 20.
        QTest::newRow("just over four tens") << 40.4 << 4 << 20.0 << 0;
        QTest::newRow("38.88 in four: 10") << 38.88 << 4 << 10.0 << 0;
        QTest::newRow("3 in four: 1") << 3.0 << 4 << 1.0 << 0;
        QTest::newRow("one in four: a quarter") << 1.0 << 4 << 0.25 << 2;
        QTest::newRow("0.3 in four: 0.1") << 0.3 << 4 << 0.1 << 1;
        QTest::newRow("600 in four: 200") << 600.0 << 4 << 200.0 << 0;
        QTest::newRow("18,000 in four: 5,000") << 18000.0 << 4 << 5000.0 << 0;
        // A span that cannot be divided, whether zero, negative, NaN or infinite, falls back to a
        // step of 1, so the axis still gets a usable interval.
        QTest::newRow("zero span") << 0.0 << 4 << 1.0 << 0;
        QTest::newRow("negative span") << -5.0 << 4 << 1.0 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 4 << 1.0 << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 4 << 1.0 << 0;
    }
    void steps()
    {
        QFETCH(double, span);
        QFETCH(int, intervals);
        QFETCH(double, step);
        QFETCH(int, decimals);
        // QCOMPARE compares doubles with a tolerance, so a step like 0.1 need not match to the
        // last bit.
        QCOMPARE(NiceAxis::step(span, intervals), step);
        QCOMPARE(NiceAxis::decimals(NiceAxis::step(span, intervals)), decimals);
    }

    void fitWidensToTheNearestMarks_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("smallestStep");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("interval");
        QTest::addColumn<QString>("format");
        QTest::newRow("0 to 9.5") << 0.0 << 9.5 << 0.0 << 0.0 << 10.0 << 2.5 << "%.1f";
        // 43 / 4 is 10.75 and gives a step of 20. The low end is rounded down to -20 and the high
        // end up to 40, so zero stays on a mark.
        QTest::newRow("below zero") << -12.0 << 31.0 << 0.0 << -20.0 << 40.0 << 20.0 << "%.0f";
        // A quarter would do for this span, but the smallest step lifts it to 1, and the labels
        // lose their decimals.
        QTest::newRow("one watt, whole watts") << 0.0 << 1.0 << 1.0 << 0.0 << 1.0 << 1.0 << "%.0f";
        QTest::newRow("one kWh, any step") << 0.0 << 1.0 << 0.0 << 0.0 << 1.0 << 0.25 << "%.2f";
        // Equal ends would leave an axis without extent, so the high end moves one step up.
        QTest::newRow("nothing to span") << 5.0 << 5.0 << 0.0 << 5.0 << 6.0 << 1.0 << "%.0f";
        QTest::newRow("a large span keeps its own step")
            << 0.0 << 2350.0 << 1.0 << 0.0 << 3000.0 << 1000.0 << "%.0f";
    }
    void fitWidensToTheNearestMarks()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, smallestStep);
        QValueAxis axis;
        NiceAxis::fit(&axis, low, high, smallestStep);
        // QTEST reads the expected value from the named column itself, which is why these columns
        // are not fetched above.
        QTEST(axis.min(), "min");
        QTEST(axis.max(), "max");
        QTEST(axis.tickInterval(), "interval");
        QTEST(axis.labelFormat(), "format");
    }

    void markKeepsTheRangeAndMarksRoundValues()
    {
        QValueAxis axis;
        NiceAxis::mark(&axis, 0, 9.5);
        QCOMPARE(axis.min(), 0.0);
        QCOMPARE(axis.max(), 9.5);
        // Dynamic ticks count from the anchor in steps of the interval: 0, 2.5, 5 and 7.5, with no
        // mark at the end 9.5. Fixed ticks would divide the range evenly into odd values.
        QCOMPARE(axis.tickType(), QValueAxis::TicksDynamic);
        QCOMPARE(axis.tickAnchor(), 0.0);
        QCOMPARE(axis.tickInterval(), 2.5);
        QCOMPARE(axis.labelFormat(), QString("%.1f"));
    }
};

ENLUMO_TEST(NiceAxisTest)
#include "tst_NiceAxis.moc"
