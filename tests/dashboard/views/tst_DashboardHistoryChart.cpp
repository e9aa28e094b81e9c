/*
 * Tests the dashboard's history chart and the controls for its appearance. The chart is examined
 * through the series, axes and labels it really builds, found by type, series name or object name,
 * so renaming one of those breaks these tests. Small helpers make March 2026 points at Brussels
 * midnights and summarise the drawn lines as text. Chart and controls do not know each other: both
 * work on the shared chart settings, and several tests change a setting and expect open widgets to
 * follow.
 */
#include "core/Dates.h"
#include "dashboard/views/DashboardChartControls.h"
#include "dashboard/views/DashboardHistoryChart.h"
#include "platform/ChartSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Icons.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace {

using Field = DashboardHistoryChart::Field;
using Values = QList<std::optional<double>>;

// The start of the day in the zone of Dates, not of the machine, so that expected dates hold on
// any computer.
QDateTime midnight(int year, int month, int day)
{
    return Dates::startOfDay(QDate(year, month, day));
}

// One point per given day of March 2026 with a house value; nullopt leaves
// the value out, a day not listed has no point at all.
QList<DashboardChartPoint> housePoints(const QList<std::pair<int, std::optional<double>>>& days)
{
    QList<DashboardChartPoint> points;
    for (const auto& [day, value] : days)
        points.append({midnight(2026, 3, day), value, std::nullopt, std::nullopt});
    return points;
}

// Lists the drawn lines as name and point count: PV Haus/1:2 is the first run of the house with
// two points. The selection rule is a line series too and is left out.
QStringList lineNames(const QChartView* view)
{
    QStringList names;
    for (QAbstractSeries* series : view->chart()->series()) {
        if (series->type() == QAbstractSeries::SeriesTypeLine && series->name() != "Auswahl")
            names << QStringLiteral("%1:%2")
                         .arg(series->name())
                         .arg(static_cast<QLineSeries*>(series)->count());
    }
    return names;
}

// Returns null for no match as well as for several, so a test that needs the pointer also proves
// there is just one such series.
template <typename T> T* onlySeries(const QChartView* view)
{
    T* found = nullptr;
    for (QAbstractSeries* series : view->chart()->series()) {
        if (auto* typed = qobject_cast<T*>(series)) {
            if (found)
                return nullptr;
            found = typed;
        }
    }
    return found;
}

// Maps a chart value through chart and scene to viewport pixels, as a simulated click needs them.
// The view must have its final size first, or the result points elsewhere.
QPoint onScreen(const QChartView* view, QPointF value)
{
    const QPointF inChart = view->chart()->mapToPosition(value);
    return view->mapFromScene(view->chart()->mapToScene(inChart));
}

} // namespace

class DashboardHistoryChartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }
    // Runs before every data row too, not just once per test.
    void init() { TestSupport::useFreshHome(); }

    // A run is a stretch of consecutive days with values. Each run has its own number, so that a
    // line ends at a gap instead of bridging it.
    void lineRunsBreakAtGaps_data()
    {
        QTest::addColumn<QList<DashboardChartPoint>>("points");
        QTest::addColumn<QStringList>("runs"); // the run of each point's date, "" for no value
        QTest::newRow("missing value and missing day")
            << housePoints({{1, 1.0}, {2, 2.0}, {3, 3.0}, {4, std::nullopt}, {5, 5.0}, {6, 6.0}, {8, 8.0}})
            << QStringList{"PV Haus/1", "PV Haus/1", "PV Haus/1", "", "PV Haus/2", "PV Haus/2", "PV Haus/3"};
        // The zero on 3 March is a value, not a gap: it starts the second run and 4 March
        // continues it.
        QTest::newRow("isolated day") << housePoints({{1, 1.0}, {3, 0.0}, {4, 2.0}})
                                      << QStringList{"PV Haus/1", "PV Haus/2", "PV Haus/2"};
        // New York changes its clocks on 8 March, Brussels on 29 March: the
        // Brussels midnights stay one run across both.
        QTest::newRow("clock changes")
            << housePoints({{7, 1.0}, {8, 1.0}, {9, 1.0}, {28, 1.0}, {29, 1.0}, {30, 1.0}})
            << QStringList{"PV Haus/1", "PV Haus/1", "PV Haus/1", "PV Haus/2", "PV Haus/2", "PV Haus/2"};
        // The caller's order does not matter.
        QTest::newRow("unsorted") << housePoints({{3, 1.0}, {1, 1.0}, {2, 1.0}})
                                  << QStringList{"PV Haus/1", "PV Haus/1", "PV Haus/1"};
        // A point at noon is not one day after the previous midnight.
        QList<DashboardChartPoint> noon = housePoints({{1, 1.0}, {2, 1.0}});
        // The second point now lies 36 hours after the first. The dates are neighbours, but the
        // expected result is a new run.
        noon[1].date = noon[1].date.addSecs(12 * 3600);
        QTest::newRow("other time of day") << noon << QStringList{"PV Haus/1", "PV Haus/2"};
    }
    void lineRunsBreakAtGaps()
    {
        QFETCH(QList<DashboardChartPoint>, points);
        QFETCH(QStringList, runs);
        QStringList actual;
        for (const DashboardChartPoint& point : points) {
            // Looks up each point by its date in the full list; points without a value are not
            // asked and stand as an empty string.
            actual << (point.house ? DashboardHistoryChart::lineSeries(points, point.date,
                                                                       &DashboardChartPoint::house, "PV Haus")
                                   : QString());
        }
        QCOMPARE(actual, runs);
    }

    void linesAreDrawnRunByRun()
    {
        // A point without any value ends the run of every series.
        QList<DashboardChartPoint> points{
            {midnight(2026, 3, 1), 1.0, 2.0, std::nullopt},
            {midnight(2026, 3, 2), 1.5, 2.5, 4.0},
            {midnight(2026, 3, 3), std::nullopt, std::nullopt, std::nullopt},
            {midnight(2026, 3, 4), 2.0, 1.0, std::nullopt},
            {midnight(2026, 3, 5), 2.0, std::nullopt, std::nullopt},
        };
        // Set before the chart is built, so the first drawing already uses it.
        ChartSettings::setPresentation("Fläche"); // not "Balken": lines
        DashboardHistoryChart chart(points);
        // The house has values on 1, 2, 4 and 5 March, two runs of two. The studio lacks the 5th
        // as well, so its second run has one point, and the wallbox has a single day.
        QCOMPARE(lineNames(chart.view()), (QStringList{"PV Haus/1:2", "PV Haus/2:2", "PV Atelier/1:2",
                                                       "PV Atelier/2:1", "Wallboxen/1:1"}));
        // The symbols carry the legend: all three names, also without values.
        QStringList legend;
        for (QAbstractSeries* series : chart.view()->chart()->series()) {
            if (series->type() == QAbstractSeries::SeriesTypeScatter)
                legend << series->name();
        }
        QCOMPARE(legend, (QStringList{"PV Haus", "PV Atelier", "Wallboxen"}));

        // The axis names Brussels days, whatever the machine's zone.
        auto* axis = qobject_cast<QCategoryAxis*>(chart.view()->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(axis);
        QCOMPARE(axis->categoriesLabels().value(0), "1. März");
        QCOMPARE(chart.view()->accessibleName(), "Sonne und Ladungen");
        // Five days with three series make 15 places. The house fills 4, the studio 3 and the
        // wallbox 1, which leaves 7.
        QVERIFY(chart.view()->accessibleDescription().contains("7 fehlende Werte"));
        QCOMPARE(chart.tools()->title(), "Sonne und Ladungen");
        QCOMPARE(chart.tools()->subtitle(), QString());
    }

    void barsStandSideBySideAndFollowTheSettings()
    {
        ChartSettings::setPresentation("Balken");
        ChartSettings::setBarWidth(0.5);
        DashboardHistoryChart chart(housePoints({{1, 3.0}, {3, 4.0}}));
        auto* bars = onlySeries<QBarSeries>(chart.view());
        QVERIFY(bars);
        QCOMPARE(bars->barWidth(), 0.5);
        // One set for each of the three series, although only the house has values here.
        QCOMPARE(bars->count(), 3);
        QCOMPARE(bars->barSets().at(0)->label(), "PV Haus");
        QCOMPARE(bars->barSets().at(2)->label(), "Wallboxen");
        // The missing 2 March keeps its place.
        const QBarSet* house = bars->barSets().at(0);
        // The places run from 1 to 3 March, so two points give three entries and the day between
        // them reads as 0.0.
        QCOMPARE(house->count(), 3);
        QCOMPARE(house->at(0), 3.0);
        QCOMPARE(house->at(1), 0.0);
        QCOMPARE(house->at(2), 4.0);

        // A change made anywhere redraws the chart without a call of its own.
        ChartSettings::setBarWidth(0.8);
        // The series is looked up again after every change, because a redraw may replace it; the
        // pointer taken above should not be used from here on.
        QCOMPARE(onlySeries<QBarSeries>(chart.view())->barWidth(), 0.8);
        ChartSettings::setPresentation("Linie");
        ChartSettings::setLineWidth(4.5);
        QVERIFY(!onlySeries<QBarSeries>(chart.view()));
        // 1 and 3 March are separate runs, and each one must have the new width.
        for (QAbstractSeries* series : chart.view()->chart()->series()) {
            if (series->name().startsWith("PV Haus/"))
                QCOMPARE(static_cast<QLineSeries*>(series)->pen().widthF(), 4.5);
        }
    }

    void readoutOfTheSelectedDay_data()
    {
        QTest::addColumn<QDateTime>("selected");
        QTest::addColumn<QString>("readout");
        // Shows the three ways a value is written: 12.34 is rounded to 12,3, a missing value
        // becomes a dash and a measured zero stays 0,0.
        const QString second = "2. März 2026 · Haus 12,3 kWh · Atelier — · Wallboxen 0,0 kWh";
        QTest::newRow("none") << QDateTime() << "Tag im Diagramm auswählen, um die Einzelwerte zu sehen.";
        QTest::newRow("the day itself") << midnight(2026, 3, 2) << second;
        QTest::newRow("evening of the day") << midnight(2026, 3, 2).addSecs(11 * 3600 + 59 * 60) << second;
        // Noon is equally far from both midnights; one minute earlier, in the row above, the 2nd
        // is simply nearer.
        QTest::newRow("exactly halfway picks the earlier")
            << midnight(2026, 3, 2).addSecs(12 * 3600) << second;
        QTest::newRow("before the first day")
            << midnight(2026, 2, 1) << "1. März 2026 · Haus 1,0 kWh · Atelier 2,0 kWh · Wallboxen —";
        // The nearest point is chosen by date alone, so the last day wins although it has no
        // values.
        QTest::newRow("after the last day")
            << midnight(2026, 4, 30) << "3. März 2026 · Haus — · Atelier — · Wallboxen —";
    }
    void readoutOfTheSelectedDay()
    {
        QFETCH(QDateTime, selected);
        QFETCH(QString, readout);
        DashboardHistoryChart chart({{midnight(2026, 3, 1), 1.0, 2.0, std::nullopt},
                                     {midnight(2026, 3, 2), 12.34, std::nullopt, 0.0},
                                     {midnight(2026, 3, 3), std::nullopt, std::nullopt, std::nullopt}});
        // An invalid date in the table stands for no selection.
        chart.setSelected(selected.isValid() ? std::optional(selected) : std::nullopt);
        QCOMPARE(chart.findChild<QLabel*>("dashboardHistoryReadout")->text(), readout);
    }

    void clickingADaySelectsIt()
    {
        DashboardHistoryChart chart(housePoints({{1, 1.0}, {2, 2.0}, {3, 3.0}, {4, 4.0}}));
        // Size and window come first, since the click position is computed from the laid out
        // chart.
        chart.resize(700, 400);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // The horizontal axis counts days from the first point, starting at 0. The click at 2.1 is
        // nearest to 2, which is 3 March.
        QTest::mouseClick(chart.view()->viewport(), Qt::LeftButton, {}, onScreen(chart.view(), {2.1, 1}));
        QVERIFY(chart.selected());
        QCOMPARE(chart.selectedPoint()->date, midnight(2026, 3, 3));
        QVERIFY(chart.findChild<QLabel*>("dashboardHistoryReadout")
                    ->text()
                    .startsWith("3. März 2026 · Haus 3,0"));
        // The rule stands at the selected day.
        const QLineSeries* rule = nullptr;
        for (QAbstractSeries* series : chart.view()->chart()->series()) {
            if (series->name() == "Auswahl")
                rule = static_cast<QLineSeries*>(series);
        }
        QVERIFY(rule);
        // The rule is drawn between two points; its x value is the day's index, not the clicked
        // 2.1.
        QCOMPARE(rule->count(), 2);
        QCOMPARE(rule->at(0).x(), 2.0);
    }

    void emptyChartShowsOnlyThePlaceholder()
    {
        DashboardHistoryChart chart({});
        chart.resize(600, 300);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QWidget* placeholder = chart.findChild<QWidget*>("dashboardHistoryPlaceholder");
        QVERIFY(placeholder->isVisible());
        // The placeholder keeps its own height and does not fill the 300 pixels of the chart.
        QCOMPARE(placeholder->height(), 230);
        QVERIFY(!chart.tools()->isVisible());
        // Compares all visible texts, so a readout or legend showing up beside the placeholder
        // would fail here.
        QCOMPARE(visibleTexts(&chart),
                 (QStringList{"Noch keine Tageswerte",
                              "Nach dem Laden der Quellen erscheint hier der Energieverlauf."}));

        // The same chart is filled later. The placeholder pointer is used again below, so
        // setPoints has to hide that widget and not delete it.
        chart.setPoints(housePoints({{1, 1.0}}));
        QVERIFY(!placeholder->isVisible());
        QVERIFY(chart.tools()->isVisible());
    }
};

// Covers the controls on their own and together with a chart, to which they are linked by the
// shared settings only.
class DashboardChartControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void panelOpensOnRequest()
    {
        DashboardChartControls controls;
        controls.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controls));
        auto* content = controls.findChild<QWidget*>("dashboardChartControlsContent");
        // The content exists from the start but is hidden until the button is clicked.
        QVERIFY(!content->isVisible());
        controls.findChild<QToolButton*>("dashboardChartControlsDisclosure")->click();
        QVERIFY(content->isVisible());
        QVERIFY(
            showsText(&controls, "Darstellung, Linienstärke und Balkenbreite gelten für alle Diagramme."));
    }

    // Rows cover the default and both ends of each width. The texts use a decimal comma for points
    // and whole percent for bars, so 0.15 reads 15 %. The last column is the expected index of the
    // style box.
    void oneWidthControlAtATime_data()
    {
        QTest::addColumn<QString>("presentation");
        QTest::addColumn<double>("lineWidth");
        QTest::addColumn<double>("barWidth");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("picked");
        QTest::newRow("lines, default") << "Linie" << 2.0 << 0.7 << "dashboardLineWidth"
                                        << "Linienstärke: 2,0 pt" << 0;
        QTest::newRow("lines, thinnest") << "Linie" << 1.0 << 0.7 << "dashboardLineWidth"
                                         << "Linienstärke: 1,0 pt" << 0;
        QTest::newRow("lines, widest") << "Linie" << 6.0 << 0.7 << "dashboardLineWidth"
                                       << "Linienstärke: 6,0 pt" << 0;
        QTest::newRow("bars, default") << "Balken" << 2.0 << 0.7 << "dashboardBarWidth"
                                       << "Balkenbreite: 70 %" << 1;
        QTest::newRow("bars, narrowest") << "Balken" << 2.0 << 0.15 << "dashboardBarWidth"
                                         << "Balkenbreite: 15 %" << 1;
        QTest::newRow("bars, widest") << "Balken" << 2.0 << 0.95 << "dashboardBarWidth"
                                      << "Balkenbreite: 95 %" << 1;
        // A presentation that is not in the style box counts as lines, as in the chart, and leaves
        // the box without a selection, index -1.
        QTest::newRow("other presentation") << "Fläche" << 2.5 << 0.7 << "dashboardLineWidth"
                                            << "Linienstärke: 2,5 pt" << -1;
    }
    void oneWidthControlAtATime()
    {
        QFETCH(QString, presentation);
        QFETCH(double, lineWidth);
        QFETCH(double, barWidth);
        QFETCH(QString, shown);
        QFETCH(QString, text);
        QFETCH(int, picked);
        DashboardChartControls controls;
        controls.setExpanded(true);
        controls.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controls));
        // Changed elsewhere while the panel is open.
        ChartSettings::setPresentation(presentation);
        // Both widths are set in every row, so the test also shows that the one not in use does
        // not bring its control into view.
        ChartSettings::setLineWidth(lineWidth);
        ChartSettings::setBarWidth(barWidth);
        const QString hidden = shown == "dashboardBarWidth" ? "dashboardLineWidth" : "dashboardBarWidth";
        QVERIFY(controls.findChild<QWidget*>(shown)->isVisible());
        QVERIFY(!controls.findChild<QWidget*>(hidden)->isVisible());
        // A label's object name is its control's name followed by Text, for example
        // dashboardLineWidthText.
        QCOMPARE(controls.findChild<QLabel*>(shown + "Text")->text(), text);
        QCOMPARE(controls.findChild<QComboBox*>("dashboardChartStyle")->currentIndex(), picked);
    }

    void controlsWriteTheSharedSettings()
    {
        DashboardChartControls controls;
        DashboardHistoryChart chart({{Dates::startOfDay(QDate(2026, 3, 1)), 1.0, 2.0, 3.0}});
        auto* style = controls.findChild<QComboBox*>("dashboardChartStyle");
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // test emits it itself. Index 1 is Balken.
        emit style->activated(1);
        QCOMPARE(ChartSettings::presentation(), "Balken");
        // The slider holds whole numbers: 9 steps of 0.05 make the width 0.45.
        controls.findChild<QSlider*>("dashboardBarWidthSlider")->setValue(9);
        QCOMPARE(ChartSettings::barWidth(), 0.45);
        // The chart has followed although nobody called it; it was built with the default lines
        // and now shows bars.
        QCOMPARE(onlySeries<QBarSeries>(chart.view())->barWidth(), 0.45);

        // Moves the line width off its default as well, so that the reset has all three settings
        // to restore.
        ChartSettings::setLineWidth(5.5);
        controls.findChild<QPushButton*>("dashboardChartReset")->click();
        QCOMPARE(ChartSettings::presentation(), "Linie");
        QCOMPARE(ChartSettings::lineWidth(), 2.0);
        QCOMPARE(ChartSettings::barWidth(), 0.7);
        QCOMPARE(style->currentIndex(), 0);
        // The controls follow the reset too. Slider value 4 stands for 2.0, half a point a step.
        QCOMPARE(controls.findChild<QSlider*>("dashboardLineWidthSlider")->value(), 4);
    }
};

// Both classes are named here one by one. The .moc include at the end holds Qt's generated code
// for them, which classes with Q_OBJECT need when they are declared in a .cpp file.
ENLUMO_TEST(DashboardHistoryChartTest)
ENLUMO_TEST(DashboardChartControlsTest)
#include "tst_DashboardHistoryChart.moc"
