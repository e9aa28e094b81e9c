/*
 * Tests the meter chart from its arithmetic up to its widgets. The helpers build readings,
 * MeterMath::intervals pairs them into rows, and MeterPlot::points turns the rows into plot
 * points. The range and gradient tests stop at that level, while later ones hand such rows to a
 * MeterChart through setRows and inspect the series and axes it draws. Mode, presentation and
 * tones are settings behind static functions, shared by charts and panel alike, so a test can
 * change them from outside and look at the effect. Because of that shared state, init() asks for a
 * fresh home first.
 */
#include "meter/MeterMath.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "meter/views/MeterChart.h"
#include "meter/views/MeterChartPanel.h"
#include "meter/views/MeterChartSettings.h"
#include "meter/views/MeterPlot.h"
#include "platform/ChartSettings.h"
#include "support/ChartTexts.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// newMeter marks the first reading of a replacement meter, which gets no balance against the
// reading before it.
MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    return MeterReading{day, value, QString(), newMeter};
}

// A lone reading gives a point only in counter mode, hence the true. As a balance it would have no
// predecessor to subtract, and the list would be empty.
QList<MeterPlot::Point> counterPoint(double value)
{
    return MeterPlot::points(MeterMath::intervals({reading("2024-05-01", value)}), true);
}

// Turns the wanted daily balances into counter readings, so that they pass through the real
// subtraction. From 1000, the deltas -20, -2 and -7 give 980, 978 and 971. The opening reading has
// no balance of its own, so n deltas give n points and an empty list gives none.
QList<MeterPlot::Point> netPoints(const QList<double>& deltas)
{
    QList<MeterReading> readings{reading("2024-01-01", 1000)};
    double counter = 1000;
    for (qsizetype i = 0; i < deltas.size(); ++i) {
        counter += deltas[i];
        readings.append(reading(QDate(2024, 1, 2).addDays(i).toString(Qt::ISODate), counter));
    }
    return MeterPlot::points(MeterMath::intervals(readings), false);
}

// The readings around a meter change: the old meter, then a new one starting low.
QList<MeterInterval> meterChange()
{
    // The balances are 10 and 15, none at the change, then 8 and -5. The gap of three days, the
    // new meter and the falling last value each have a check that relies on them, so a changed
    // number here moves those expectations too.
    return MeterMath::intervals({reading("2024-03-01", 85000), reading("2024-03-02", 85010),
                                 reading("2024-03-05", 85025), reading("2024-03-06", 12, true),
                                 reading("2024-03-07", 20), reading("2024-03-08", 15)});
}

// Gives "name=point count" for the meter sections and leaves out other series such as the zero
// rule. The result of the cast is used directly, so a series with this prefix has to be a
// QLineSeries.
QStringList lineNames(const MeterChart& chart)
{
    QStringList names;
    for (QAbstractSeries* series : chart.chart()->series()) {
        if (series->name().startsWith(QStringLiteral("Zählerabschnitt")))
            names.append(series->name() + "=" + QString::number(qobject_cast<QLineSeries*>(series)->count()));
    }
    return names;
}

// The start data's intervals of 2026 as the page shows them for that year:
// readings on the first of every month up to October, and one on 25 October.
QList<MeterInterval> startDataOf2026()
{
    QTemporaryDir folder;
    const QList<MeterReading> seed = MeterRepository(folder.filePath("meter.json"))
                                         .loadOrSeed(MeterStore::defaultSeedPath(), QStringLiteral("fehlt"));
    QList<MeterInterval> rows;
    // The intervals are formed over the whole seed and filtered afterwards. Filtering first would
    // cut the first row of 2026 off from a reading of an earlier year.
    for (const MeterInterval& row : MeterMath::intervals(seed))
        if (row.reading.day.startsWith(QStringLiteral("2026")))
            rows.append(row);
    return rows;
}

} // namespace

// Lets addColumn and QFETCH carry point lists through Qt's meta-type system. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<MeterPlot::Point>)

class MeterChartTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row, so rows do
    // not share a home either.
    void init() { TestSupport::useFreshHome(); }

    void rangeFollowsTheValuesTheZeroOptionAndBars_data()
    {
        QTest::addColumn<QList<MeterPlot::Point>>("points");
        QTest::addColumn<bool>("includeZero");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        // Without points the range is 0 to 2, whatever the options say.
        QTest::newRow("nothing") << QList<MeterPlot::Point>() << false << false << 0.0 << 2.0;
        QTest::newRow("nothing as bars") << QList<MeterPlot::Point>() << true << true << 0.0 << 2.0;
        // A single value has no span to take a margin from, so it gets 1 on either side.
        QTest::newRow("one counter") << counterPoint(85932) << false << false << 85931.0 << 85933.0;
        // The margin is 6 percent of the span: 85932 * 1.06 = 91087.92. The lower end stays
        // exactly at zero.
        QTest::newRow("one counter with zero") << counterPoint(85932) << true << false << 0.0 << 91087.92;
        // Bars stand on the zero line, so they take it in even with the option off; the range
        // equals the one above.
        QTest::newRow("bars take in zero") << counterPoint(85932) << false << true << 0.0 << 91087.92;
        // Zero is the upper value here. The span of 20 gives a margin of 1.2, added below -20 and
        // also above zero.
        QTest::newRow("export only") << netPoints({-20, -2, -7}) << true << false << -21.2 << 1.2;
        // The span is only 18, so the margin is 1.08 and zero stays outside the range.
        QTest::newRow("export without zero") << netPoints({-20, -2}) << false << false << -21.08 << -0.92;
    }

    void rangeFollowsTheValuesTheZeroOptionAndBars()
    {
        QFETCH(QList<MeterPlot::Point>, points);
        QFETCH(bool, includeZero);
        QFETCH(bool, bars);
        QFETCH(double, lower);
        QFETCH(double, upper);
        const MeterPlot::Range range = MeterPlot::yDomain(points, includeZero, bars);
        // Products such as 85932 * 1.06 are not exact in binary, hence the tolerance instead of a
        // plain comparison.
        QVERIFY2(std::abs(range.lower - lower) < 1e-9 && std::abs(range.upper - upper) < 1e-9,
                 qPrintable(QStringLiteral("%1 to %2").arg(range.lower).arg(range.upper)));
    }

    void gradientTurnsAtZero()
    {
        // The range is -21.2 to 1.2, which is 22.4 in all with 1.2 above zero: the share counts
        // from the top. For the two ranges below, the bare quotient would be 10 / 5 = 2 and -5 / 5
        // = -1, so the result has to be held within 0 and 1.
        const MeterPlot::Range range = MeterPlot::yDomain(netPoints({-20, -2}), true, false);
        QVERIFY(qFuzzyCompare(MeterPlot::zeroShare(range), 1.2 / 22.4));
        QCOMPARE(MeterPlot::zeroShare(MeterPlot::Range{5, 10}), 1.0);
        QCOMPARE(MeterPlot::zeroShare(MeterPlot::Range{-10, -5}), 0.0);
    }

    void aMeterChangeStartsANewLineInBothModes()
    {
        const QList<MeterInterval> rows = meterChange();
        const QList<MeterPlot::Point> counter = MeterPlot::points(rows, true);
        QCOMPARE(counter.size(), 6);
        QCOMPARE(counter[3].row.reading.day, QStringLiteral("2024-03-06"));
        QVERIFY(counter[3].segment != counter[2].segment);
        QCOMPARE(counter[4].segment, counter[3].segment);

        // The interval into the new meter has no balance and no point.
        const QList<MeterPlot::Point> net = MeterPlot::points(rows, false);
        // Two of the six readings give no balance: the very first one and the first of the new
        // meter.
        QCOMPARE(net.size(), 4);
        QCOMPARE(net[1].value, 15.0); // across the gap of three days: one point
        QVERIFY(net[2].segment != net[1].segment);
        QCOMPARE(net[3].value, -5.0);

        MeterChart chart;
        // The rows are set once only. The mode and step changes below have to reach the chart
        // without another setRows.
        chart.setRows(rows);
        QCOMPARE(lineNames(chart), (QStringList{"Zählerabschnitt 1=2", "Zählerabschnitt 2=2"}));
        MeterChartSettings::setMode(MeterChartSettings::counter);
        QCOMPARE(lineNames(chart), (QStringList{"Zählerabschnitt 1=3", "Zählerabschnitt 2=3"}));
        // A step line holds each value up to the next reading.
        MeterChartSettings::setStepped(true);
        // Each reading after the first adds two points, one to hold the old value and one for the
        // new: 3 readings give 1 + 2 * 2 = 5.
        QCOMPARE(lineNames(chart), (QStringList{"Zählerabschnitt 1=5", "Zählerabschnitt 2=5"}));
    }

    void onlyTheFirstReadingShowsTheEmptyTextAsBalance()
    {
        MeterChart chart;
        // No mode has been set yet, so the chart shows balances. The single reading has none,
        // which leads to the 0 to 2 range of an empty list, with the zero rule still drawn.
        chart.setRows(MeterMath::intervals({reading("2024-03-01", 85000)}));
        QVERIFY(chart.showsEmptyText());
        QCOMPARE(chart.range().upper, 2.0);
        bool rule = false;
        for (QAbstractSeries* series : chart.chart()->series())
            rule = rule || series->name() == QStringLiteral("Null");
        QVERIFY(rule);

        MeterChartSettings::setMode(MeterChartSettings::counter);
        QVERIFY(!chart.showsEmptyText());
        QCOMPARE(chart.points().size(), 1);
    }

    void barsColourBySignAndZeroCountsAsImport()
    {
        ChartSettings::setPresentation(ChartSettings::bars);
        MeterChart chart;
        // The balances are 0 and -4, so the first bar tests the edge case of the colour choice.
        chart.setRows(MeterMath::intervals(
            {reading("2024-03-01", 100), reading("2024-03-02", 100), reading("2024-03-04", 96)}));
        QList<QColor> fills;
        for (QAbstractSeries* series : chart.chart()->series())
            if (auto* area = qobject_cast<QAreaSeries*>(series))
                fills.append(area->brush().color());
        QCOMPARE(fills, (QList<QColor>{EnergyPalette::consumption(), EnergyPalette::generation()}));
        // A rectangle spans its whole interval, from the earlier reading on.
        auto* exported = qobject_cast<QAreaSeries*>(chart.chart()->series()[1]);
        // The x values are Julian days, so the bar from 2 March to 4 March is 2 wide.
        const QList<QPointF> edge = exported->upperSeries()->points();
        QCOMPARE(edge[2].x() - edge[1].x(), 2.0);
        // The axis starts with the earlier reading of the first bar.
        auto* x = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).first());
        QVERIFY(x->min() < double(QDate(2024, 3, 1).toJulianDay()));
        QCOMPARE(x->categoriesLabels().first(), QString("1. März"));
    }

    // Over the start data every month's mark stands on its first day, where
    // the readings are, at a step of whole months that fits the width; the
    // last label lies inside the chart.
    void monthMarksStandOnTheReadingsOfTheFirst_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("labels");
        // Ten labels mean a step of one month, the five at 710 px a step of two. The reading of 25
        // October gets no mark of its own in either row.
        QTest::newRow("1300 px wide")
            << 1300 << QStringList{"Jan. 2026", "Feb. 2026", "März 2026", "Apr. 2026",  "Mai 2026",
                                   "Juni 2026", "Juli 2026", "Aug. 2026", "Sept. 2026", "Okt. 2026"};
        QTest::newRow("710 px wide, as in a window of 1024")
            << 710 << QStringList{"Jan. 2026", "März 2026", "Mai 2026", "Juli 2026", "Sept. 2026"};
    }
    void monthMarksStandOnTheReadingsOfTheFirst()
    {
        QFETCH(int, width);
        QFETCH(QStringList, labels);
        MeterChart chart;
        chart.setRows(startDataOf2026());
        chart.resize(width, chart.height());
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // The layout may settle only after the window is exposed, so the check is retried until
        // nothing is reported. Joining the lists puts the offending texts into the failure
        // message.
        QTRY_COMPARE((misplacedDateMarks(&chart) + cutTexts(&chart) + textsOutside(&chart)).join("; "),
                     QString());
        auto* x = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).first());
        QCOMPARE(x->categoriesLabels().join(" | "), labels.join(" | "));
        // March is labelled at both widths, so this one check serves both rows.
        QCOMPARE(x->endValue("März 2026"), double(QDate(2026, 3, 1).toJulianDay()));
    }

    void tonesOutsideTheListDrawTheNearestEnd()
    {
        // Tones run from 0 to 2 here: 7 reads back as 2 and -1 as 0.
        MeterChartSettings::setImportTone(7);
        MeterChartSettings::setExportTone(-1);
        QCOMPARE(MeterChartSettings::importTone(), 2);
        QCOMPARE(MeterChartSettings::exportTone(), 0);
        QCOMPARE(MeterChartSettings::importColor(MeterChartSettings::importTone()),
                 QColor::fromRgbF(0.92f, 0.30f, 0.34f));
    }

    void panelDisablesLineOptionsForBarsAndResetsEverythingButTheBarWidth()
    {
        MeterChartPanel panel;
        auto* zero = panel.findChild<QCheckBox*>("meterZero");
        auto* points = panel.findChild<QCheckBox*>("meterPoints");
        auto* stepped = panel.findChild<QCheckBox*>("meterStepped");
        auto* lineWidth = panel.findChild<QSlider*>("meterLineWidth");
        // The panel already exists when the presentation changes, so it has to follow settings
        // that are changed elsewhere.
        ChartSettings::setPresentation(ChartSettings::bars);
        QVERIFY(!zero->isEnabled() && !points->isEnabled() && !stepped->isEnabled() &&
                !lineWidth->isEnabled());

        // Disabling a box only blocks user input; setChecked still toggles it and the setting is
        // written, even while bars are on.
        zero->setChecked(false);
        QVERIFY(!MeterChartSettings::includeZero());
        // The slider counts in steps, not in height units: position 15 gives 300.
        panel.findChild<QSlider*>("meterHeight")->setValue(15);
        QCOMPARE(MeterChartSettings::height(), 300.0);
        // This value has to outlive the reset below, while the mode, tone and custom range set
        // next have to be undone by it.
        ChartSettings::setBarWidth(0.4);
        MeterChartSettings::setMode(MeterChartSettings::counter);
        MeterChartSettings::setCounterTone(2);
        panel.findChild<QCheckBox*>("meterCustomRange")->setChecked(true);
        QVERIFY(panel.customRange());

        panel.findChild<QPushButton*>("meterChartReset")->click();
        QCOMPARE(MeterChartSettings::mode(), MeterChartSettings::netBalance);
        QCOMPARE(ChartSettings::presentation(), ChartSettings::lines);
        QVERIFY(MeterChartSettings::includeZero() && MeterChartSettings::points() &&
                MeterChartSettings::grid());
        QCOMPARE(MeterChartSettings::height(), 180.0);
        QCOMPARE(MeterChartSettings::counterTone(), 0);
        QCOMPARE(ChartSettings::barWidth(), 0.4);
        QVERIFY(!panel.customRange());
        // The box is usable again because the reset also went back from bars to lines.
        QVERIFY(zero->isEnabled() && zero->isChecked());
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included below
// it; without it the meta-object that lists the test slots would be missing.
ENLUMO_TEST(MeterChartTest)
#include "tst_MeterChart.moc"
