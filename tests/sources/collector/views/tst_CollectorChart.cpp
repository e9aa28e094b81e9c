/*
 * Checks how the chart turns records into points with segment numbers, and how it draws those
 * segments. The first cases call the static CollectorChart::points() without a widget; the later
 * ones build a chart and inspect the series in its view. Presentation and line width come from
 * ChartSettings, which is shared by the whole process, and an existing chart is expected to follow
 * a change there without being told.
 */
#include "CollectorViewFixture.h"
#include "platform/ChartSettings.h"
#include "sources/collector/views/CollectorChart.h"
#include "support/TestRegistry.h"

#include <QAreaSeries>
#include <QChartView>
#include <QLineSeries>
#include <QTest>
#include <algorithm>

using CollectorFixture::record;

namespace {

const QDateTime noon(QDate(2026, 12, 16), QTime(11, 0), Qt::UTC);

// "0 60 x90 241": seconds after noon, "x" for a record without watts.
QList<CollectorRecord> rowsOf(const QString& source, const QString& pattern)
{
    QList<CollectorRecord> rows;
    for (QString item : pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool empty = item.startsWith(QLatin1Char('x'));
        if (empty)
            item.remove(0, 1);
        // The value is 100 plus the number of rows before it, so "0 x30 60" yields 100, none and
        // 102.
        const std::optional<double> watts = empty ? std::nullopt : std::optional<double>(100 + rows.size());
        rows.append(record(source, QStringLiteral("p1"), noon.addSecs(item.toInt()), watts));
    }
    return rows;
}

// Reduces the points to their segment numbers, which start at 1; records without watts leave no
// entry.
QList<int> segments(const QList<CollectorChart::Point>& points)
{
    QList<int> result;
    for (const CollectorChart::Point& point : points)
        result.append(point.segment);
    return result;
}

} // namespace

class CollectorChartTest : public QObject
{
    Q_OBJECT

private slots:
    // Settings changed by one case would otherwise still apply in the next.
    void init() { ChartSettings::reset(); }

    void segmentsBreakAtGaps_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("expected");
        // From 60 to 241 are 181 seconds, one more than the limit of 180, so the third point opens
        // segment 2. The next row stops exactly at the limit and stays in one piece.
        QTest::newRow("gap of 181 s") << "Tapo"
                                      << "0 60 241" << QList<int>{1, 1, 2};
        QTest::newRow("gap of exactly 180 s") << "Tapo"
                                              << "0 60 240" << QList<int>{1, 1, 1};
        QTest::newRow("Tuya up to 900 s") << "Tuya"
                                          << "0 900 1800" << QList<int>{1, 1, 1};
        QTest::newRow("Tuya after 901 s") << "Tuya"
                                          << "0 901" << QList<int>{1, 2};
        // 600 seconds break the line for Shelly but not for Feed, so the longer limit depends on
        // the source.
        QTest::newRow("Feed is slow too") << "Feed"
                                          << "0 600" << QList<int>{1, 1};
        QTest::newRow("Shelly is not") << "Shelly"
                                       << "0 600" << QList<int>{1, 2};
        // The points at 0 and 60 are close enough to be joined, but the record without watts
        // between them still breaks the line.
        QTest::newRow("record without watts") << "Tapo"
                                              << "0 x30 60" << QList<int>{1, 2};
        // With no point before it there is nothing to break, so the numbering still starts at 1.
        QTest::newRow("starting without watts") << "Tapo"
                                                << "x0 60 120" << QList<int>{1, 1};
        QTest::newRow("no watts at all") << "Tapo"
                                         << "x0 x60" << QList<int>{};
        QTest::newRow("empty") << "Tapo"
                               << "" << QList<int>{};
    }
    void segmentsBreakAtGaps()
    {
        QFETCH(QString, source);
        QFETCH(QString, pattern);
        QFETCH(QList<int>, expected);
        const QList<CollectorRecord> rows = rowsOf(source, pattern);
        QCOMPARE(segments(CollectorChart::points(rows)), expected);

        // The order given does not matter.
        QList<CollectorRecord> reversed = rows;
        // points() has to sort by time itself, as the gaps could not be measured in reverse order.
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(CollectorChart::points(reversed), CollectorChart::points(rows));
    }

    void aRepeatedRecordCountsOnceInTheGivenOrder()
    {
        const CollectorRecord first = record(QStringLiteral("Tapo"), QStringLiteral("p1"), noon, 5);
        CollectorRecord again = first;
        // Source, device and time stay the same, so this counts as a repeat despite its other
        // sequence and watts.
        again.sequence += 100;
        again.watts = 7;
        const CollectorRecord later =
            record(QStringLiteral("Tapo"), QStringLiteral("p1"), noon.addSecs(60), 6);
        // Of the two records for the same moment the one given first is kept. The later record,
        // though given first of all, ends up last.
        const QList<CollectorChart::Point> points = CollectorChart::points({later, first, again});
        QCOMPARE(points.size(), 2);
        QCOMPARE(points[0].record, first);
        QCOMPARE(points[1].record, later);
    }

    void drawsOneLinePerSegmentOrBars()
    {
        CollectorChart chart(rowsOf(QStringLiteral("Tapo"), QStringLiteral("0 60 x90 120 180 600")),
                             QStringLiteral("Werkstatt"));
        // Fetches the list anew each time, because a change of the settings replaces the series.
        const auto lines = [&] { return chart.chartView()->chart()->series(); };
        QCOMPARE(lines().size(), 3);
        // The record without watts at 90 and the 420 seconds between 180 and 600 split the points
        // into 0 and 60, 120 and 180, and 600 alone.
        const QList<int> vertices{2, 2, 1};
        for (int i = 0; i < 3; ++i) {
            auto* line = qobject_cast<QLineSeries*>(lines()[i]);
            QVERIFY(line);
            QCOMPARE(line->count(), vertices[i]);
            QCOMPARE(line->pen().widthF(), 2.0);
            QVERIFY(!line->pointsVisible());
        }

        ChartSettings::setPresentation(QStringLiteral("Balken"));
        // Bars need one area for all three segments together, where lines need one series each.
        QCOMPARE(lines().size(), 1);
        QVERIFY(qobject_cast<QAreaSeries*>(lines().first()));

        // Every other presentation text draws lines, at the chosen width.
        ChartSettings::setPresentation(QStringLiteral("Fläche"));
        ChartSettings::setLineWidth(3.5);
        QCOMPARE(lines().size(), 3);
        QCOMPARE(qobject_cast<QLineSeries*>(lines().first())->pen().widthF(), 3.5);
    }

    void anEmptyChartKeepsItsTitles()
    {
        // A single record without watts gives no point and so no series, but title, subtitle and
        // height must stay.
        CollectorChart chart({record(QStringLiteral("Tapo"), QStringLiteral("p1"), noon, std::nullopt)},
                             QStringLiteral("Werkstatt"));
        QVERIFY(chart.chartView()->chart()->series().isEmpty());
        QCOMPARE(CollectorFixture::child<QLabel>(&chart, "collectorChartTitle")->text(),
                 QStringLiteral("Werkstatt"));
        QCOMPARE(CollectorFixture::child<QLabel>(&chart, "collectorChartSubtitle")->text(),
                 QStringLiteral("Pi-Verlauf · letzte 7 Tage · Messlücken bleiben sichtbar"));
        QCOMPARE(chart.chartView()->height(), 240);
    }
};

ENLUMO_TEST(CollectorChartTest)
#include "tst_CollectorChart.moc"
