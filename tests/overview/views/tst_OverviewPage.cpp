/*
 * Exercises the overview page with its tiles, notices, chart panels and filter bar, all working on
 * one OverviewState. Rows go in through prepare(), and later filter changes regroup them
 * asynchronously, so tests wait for the prepared signal or poll before they read results. Chart
 * settings are shared too: a change made by a tool button, a checkbox or a static setter reaches
 * the charts at once, without such a wait. The final test writes screenshots and the exported
 * chart image next to the executable.
 */
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "overview/OverviewChartSettings.h"
#include "overview/OverviewFixtures.h"
#include "overview/OverviewState.h"
#include "overview/views/OverviewChart.h"
#include "overview/views/OverviewChartPanel.h"
#include "overview/views/OverviewFilterBar.h"
#include "overview/views/OverviewPage.h"
#include "platform/ChartSettings.h"
#include "support/FeedFixture.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Icons.h"
#include "ui/views/MetricCard.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

using OverviewFixtures::day;
using namespace std::chrono_literals;

namespace {

// The fixed reference moment for every state here; the month picker test relies on it to find June
// preselected.
QDateTime june2025()
{
    return QDateTime(QDate(2025, 6, 15), QTime(10, 0), Dates::timeZone());
}

// Three days in May (PV Haus unknown on the 2nd) and one in June.
QList<EnergyRow> fewDays()
{
    // Sums the tests rely on: PV Haus 10.5 + 2.0 + 8.0 = 20.5, PV Atelier 4.5 + 3.0 + 1.0 + 2.0 =
    // 10.5, wallboxes 12.0 + 30.0 = 42.0.
    return {day(QDate(2025, 5, 1), 10.5, 4.5, 0.0), day(QDate(2025, 5, 2), std::nullopt, 3.0, 12.0),
            day(QDate(2025, 5, 3), 2.0, 1.0, 0.0), day(QDate(2025, 6, 1), 8.0, 2.0, 30.0)};
}

// The spy must exist before setRows, or an early signal would be lost and the wait would run into
// its timeout.
void prepare(OverviewState& state, const QList<EnergyRow>& rows, qint64 revision = 1)
{
    QSignalSpy prepared(&state, &OverviewState::prepared);
    state.setRows(rows, revision);
    QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty(), 20000);
}

// Gives one line per card as title, value and note. The order is that of the page's child objects,
// and the expected lists depend on it.
QStringList tileTexts(const QWidget* page)
{
    QStringList texts;
    for (const MetricCard* card : page->findChildren<MetricCard*>()) {
        const QStringList labels = visibleTexts(card);
        // value() gives an empty string when a card shows fewer texts, so a missing note appears
        // as a failed comparison and not as an index error.
        texts << labels.value(0) + ": " + card->valueText() + " / " + labels.value(2);
    }
    return texts;
}

// The cast also accepts subclasses, so asking for QAbstractBarSeries finds stacked bars as well.
// An area is no QLineSeries and its border lines are not counted.
template <typename Series> int seriesCount(const OverviewChart* chart)
{
    int count = 0;
    for (QAbstractSeries* series : chart->chart()->series())
        count += qobject_cast<Series*>(series) ? 1 : 0;
    return count;
}

// A failed save leaves this helper only; the calling test continues and is reported as failed.
void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + "/" + name));
}

} // namespace

class OverviewPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }
    void init() { TestSupport::useFreshHome(); }

    void tilesNoticeAndChartsOfAPeriod()
    {
        // The fixture and the state are declared before the page, so they outlive the page that
        // uses them.
        FeedFixture fixture;
        OverviewState state(june2025());
        prepare(state, fewDays());
        OverviewPage page(fixture.store, state);
        page.resize(1100, 900);
        page.show();

        // PV Haus counts three days because 2 May is unknown, while PV Atelier counts all four.
        // The total of 20.5 + 10.5 = 31.0 is therefore marked as incomplete.
        QCOMPARE(tileTexts(&page), (QStringList{
                                       "PV Haus: 20,5 kWh / 3 Tage mit Messwert",
                                       "PV Atelier: 10,5 kWh / 4 Tage mit Messwert",
                                       "Gesamterzeugung: 31,0 kWh / Summe bekannter Werte · unvollständig",
                                       "Wallboxen · erfasst: 42,0 kWh / Alt + Tesla · nach Sitzungsstart",
                                   }));
        QVERIFY(showsText(&page, "Quartale: Jan–Mär, Apr–Jun"));
        // isVisibleTo asks whether the widget would show along with the page, so the check does
        // not depend on the window being exposed.
        QVERIFY(!page.findChild<QWidget*>("overviewEmpty")->isVisibleTo(&page));
        QCOMPARE(page.panels().size(), 4);

        // Two monthly buckets: one axis mark each, month over year.
        const OverviewChart* generation = page.panels()[0]->chart();
        // value(0) gives null for an empty list, which the next check reports before the pointer
        // is used.
        auto* x = qobject_cast<QCategoryAxis*>(generation->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        QCOMPARE(x->categoriesLabels(), (QStringList{"Mai<br>2025", "Juni<br>2025"}));
        QCOMPARE(generation->accessibleName(), QString("PV-Erzeugung"));
        // The gap of 2 May is not counted here: both monthly buckets hold a PV Haus value. The
        // same rows by day report one missing value in the next test.
        QVERIFY(generation->accessibleDescription().contains(
            "Erfasste Werte in kWh. 0 fehlende Werte sind ausgelassen und bedeuten nicht null."));
        // The four calendar days are the days that have rows, not the 32 days from 1 May to 1
        // June.
        QCOMPARE(
            page.panels()[0]->tools()->subtitle(),
            QString("1. Mai 2025 – 1. Juni 2025 · 4 Kalendertage · Energie je Monat · nur vorhandene Werte"));
    }

    void chartsFollowTheSharedSettings()
    {
        FeedFixture fixture;
        OverviewState state(june2025());
        state.setPeriod(Period::month); // days of May, one day without PV Haus
        state.setYear(2025);
        state.setMonth(5);
        prepare(state, fewDays());
        OverviewPage page(fixture.store, state);
        page.show();
        OverviewChart* generation = page.panels()[0]->chart();
        OverviewChart* remainder = page.panels()[2]->chart();
        OverviewChart* cumulative = page.panels()[3]->chart();

        // Line mode: PV Haus breaks at its gap, so it takes two series.
        QCOMPARE(seriesCount<QLineSeries>(generation), 3);
        // By day, 2 May is a bucket of its own without PV Haus, so it now counts as missing.
        QVERIFY(generation->accessibleDescription().contains("1 fehlende Werte"));

        // Bars chosen under another chart: every chart redraws.
        page.panels()[1]->tools()->findChild<QToolButton*>("chartBarsButton")->click();
        // The stack holds both plants in a single series, where line mode needed two series for PV
        // Haus and one for PV Atelier.
        QCOMPARE(seriesCount<QAbstractBarSeries>(generation), 1);
        QCOMPARE(seriesCount<QAbstractBarSeries>(cumulative), 1);
        QCOMPARE(seriesCount<QLineSeries>(cumulative), 0); // no area under bars
        QVERIFY(page.panels()[0]->subtitle().startsWith("Gestapelte Energie je Tag"));
        // Points belong to line mode: the checkbox is disabled under bars and enabled again once
        // lines are back.
        QVERIFY(!page.findChild<QCheckBox*>("overviewPoints")->isEnabled());
        QCOMPARE(seriesCount<QLineSeries>(remainder), 1); // the zero rule stays
        // 2 May: 3 kWh of PV against 12 kWh charged stays visible below zero.
        const auto* rest = qobject_cast<QAbstractBarSeries*>(remainder->chart()->series().value(0));
        QVERIFY(rest);
        // The bars are split by sign: set 1 holds what falls below zero, set 0 what lies above,
        // each in its own colour.
        QCOMPARE(rest->barSets().value(1)->color(), EnergyPalette::consumption());
        // Index 1 is 2 May. PV Haus is unknown there, so the 3.0 of PV Atelier stands alone: 3.0 -
        // 12.0 = -9.0.
        QCOMPARE(rest->barSets().value(1)->at(1), -9.0);
        QCOMPARE(rest->barSets().value(0)->color(), EnergyPalette::generation());
        // Index 0 is 1 May: 10.5 + 4.5 with nothing charged gives 15.0.
        QCOMPARE(rest->barSets().value(0)->at(0), 15.0);

        // Set past the page's own controls; the charts must follow a change from outside just the
        // same.
        ChartSettings::setPresentation("Flächen"); // anything else draws lines
        QCOMPARE(seriesCount<QAbstractBarSeries>(generation), 0);
        QVERIFY(page.findChild<QCheckBox*>("overviewPoints")->isEnabled());

        // The grid is on by default, so one click turns it off, both in the stored setting and on
        // each axis of the chart.
        page.findChild<QCheckBox*>("overviewGrid")->click();
        QVERIFY(!OverviewChartSettings::grid());
        for (QAbstractAxis* axis : generation->chart()->axes())
            QVERIFY(!axis->isGridLineVisible());
        OverviewChartSettings::setHeight(400);
        QCOMPARE(generation->height(), 400);
        QCOMPARE(page.findChild<QLabel*>("overviewHeightText")->text(), QString("Höhe: 400 pt"));
        // The slider has no label of its own: it is read by the text in front of it.
        QCOMPARE(spokenName(page.findChild<QSlider*>("overviewHeightSlider")), QString("Höhe: 400 pt"));

        // By now the presentation, the grid and the height all differ from their defaults, so the
        // checks below show that one click restores all three.
        page.findChild<QPushButton*>("overviewReset")->click();
        QCOMPARE(ChartSettings::presentation(), QString("Linie"));
        QVERIFY(OverviewChartSettings::grid());
        QCOMPARE(generation->height(), 250);
    }

    void pickingAPositionShowsTheNearestBucket()
    {
        FeedFixture fixture;
        OverviewState state(june2025());
        prepare(state, fewDays());
        OverviewPage page(fixture.store, state);
        page.resize(1100, 900);
        page.show();
        // The plot area has its final geometry only after layout, and the click position is
        // computed from it.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QLabel* readout = page.findChild<QLabel*>("overviewReadout");
        QVERIFY(!readout->isVisibleTo(&page));

        OverviewChart* generation = page.panels()[0]->chart();
        const QRectF plot = generation->chart()->plotArea();
        // Two pixels inside the right edge lies closest to the last bucket, June. The click goes
        // to the viewport because that is where a graphics view receives its mouse events.
        QTest::mouseClick(generation->viewport(), Qt::LeftButton, {},
                          QPoint(int(plot.right()) - 2, int(plot.center().y())));
        QVERIFY(state.chartPeriod());
        QCOMPARE(readout->text(), QString("Juni 2025: Haus 8,0 · Atelier 2,0 · Gesamt 10,0 kWh"));

        // The picked instant stays when the filter changes; the readout follows.
        QSignalSpy prepared(&state, &OverviewState::prepared);
        // Regrouping is asynchronous, so the readout is compared only after the prepared signal.
        // The year bucket sums 10.5 + 2.0 + 8.0 = 20.5 for PV Haus and is marked as partial
        // because of 2 May; June alone was complete.
        state.setResolution(Resolution::year);
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty(), 20000);
        QCOMPARE(readout->text(), QString("2025: Haus 20,5 · Atelier 10,5 · Gesamt 31,0 kWh (Teilwerte)"));
    }

    void anEmptyPeriodShowsTheEmptyState()
    {
        FeedFixture fixture;
        OverviewState state(june2025());
        state.setPeriod(Period::year);
        // All rows lie in 2025, so this year matches none of them.
        state.setYear(2023);
        prepare(state, fewDays());
        OverviewPage page(fixture.store, state);
        page.show();
        // With no value in the period the tiles show dashes and zero days, not a sum of 0,0.
        QCOMPARE(tileTexts(&page), (QStringList{
                                       "PV Haus: — kWh / 0 Tage mit Messwert",
                                       "PV Atelier: — kWh / 0 Tage mit Messwert",
                                       "Gesamterzeugung: — kWh / Summe bekannter Werte · unvollständig",
                                       "Wallboxen · erfasst: — kWh / Alt + Tesla · nach Sitzungsstart",
                                   }));
        QVERIFY(page.findChild<QWidget*>("overviewEmpty")->isVisibleTo(&page));
        QVERIFY(!page.findChild<QWidget*>("overviewCharts")->isVisibleTo(&page));
        // The chart controls stay reachable although the charts themselves are hidden.
        QVERIFY(page.findChild<QToolButton*>("overviewChartControlsToggle")->isVisibleTo(&page));
        QVERIFY(showsText(&page, "Quartale:"));
        QCOMPARE(page.findChild<QLabel*>("overviewEmptyText")->text(),
                 QString("Zeitraum oder Status der Datenquellen prüfen."));

        // While the feeds load, the empty state says so.
        LocalHttpPeer peer;
        // The client's TLS settings must be in place before the refresh opens its first
        // connection.
        fixture.network.setSslConfiguration(peer.clientConfiguration());
        ConnectionSettings settings;
        // Each source is pointed at the local peer, so the refresh does not depend on outside
        // servers.
        for (Source source : Source::allCases())
            settings.urls.insert(source.rawValue(), peer.url("/" + source.rawValue()).toString());
        ConnectionPreferences::install(settings);
        peer.serve("/house", 404, "", 400);
        // The task is kept and not awaited yet: it has run up to its first suspension, so the
        // loading state can be observed in between.
        auto refresh = fixture.store.refresh();
        QVERIFY(fixture.store.loading());
        QCOMPARE(page.findChild<QLabel*>("overviewEmptyText")->text(),
                 QString("Die Quellen werden geladen …"));
        TestSupport::wait(std::move(refresh));
        QCOMPARE(page.findChild<QLabel*>("overviewEmptyText")->text(),
                 QString("Zeitraum oder Status der Datenquellen prüfen."));
        // Clears the peer's addresses, which lead nowhere once this test ends and the peer is
        // gone.
        ConnectionPreferences::install(ConnectionSettings());
    }

    void filterBarDrivesThePreparation()
    {
        OverviewState state(june2025());
        prepare(state, fewDays());
        OverviewFilterBar bar(state);
        bar.show();
        auto* year = bar.findChild<QComboBox*>("yearPicker");
        auto* month = bar.findChild<QComboBox*>("monthPicker");
        QVERIFY(!year->isVisibleTo(&bar));

        QSignalSpy prepared(&state, &OverviewState::prepared);
        bar.findChild<QToolButton*>("periodMonat")->click();
        // The wrapped enumerator gives both sides of the comparison the same type.
        QCOMPARE(state.period(), Period(Period::month));
        // Choosing a month also switches the resolution to days.
        QCOMPARE(bar.findChild<QComboBox*>("resolutionPicker")->currentText(), QString("Tag"));
        QVERIFY(year->isVisibleTo(&bar) && month->isVisibleTo(&bar));
        QCOMPARE(month->currentText(), QString("Juni"));
        month->setCurrentIndex(4);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the test emits it by hand. Index 4 is May.
        emit month->activated(4);
        // The signal may still come from the earlier click on the month button, so it proves
        // nothing about May. The next line polls until the three May rows are there.
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty() || state.filtered().size() == 3, 20000);
        QTRY_COMPARE(state.filtered().size(), 3);

        bar.findChild<QToolButton*>("periodIndividuell")->click();
        auto* start = bar.findChild<QDateEdit*>("startPicker");
        QVERIFY(start->isVisibleTo(&bar));
        QCOMPARE(spokenName(start), QString("Von"));
        QCOMPARE(spokenName(bar.findChild<QDateEdit*>("endPicker")), QString("Bis"));
        QVERIFY(!bar.findChild<QLabel*>("rangeReversed")->isVisibleTo(&bar));
        // 1 July lies after the end of the range. The warning appears at once, while the caption
        // comes from the preparation and has to be polled.
        start->setDate(QDate(2025, 7, 1));
        QVERIFY(state.customRangeReversed());
        QVERIFY(bar.findChild<QLabel*>("rangeReversed")->isVisibleTo(&bar));
        QTRY_COMPARE(state.caption(), QString("Keine Daten im gewählten Zeitraum"));
    }

    void screenshot()
    {
        FeedFixture fixture;
        OverviewState state(june2025());
        state.setPeriod(Period::year);
        state.setYear(2025);
        prepare(state, OverviewFixtures::household(QDate(2024, 11, 1), QDate(2025, 6, 14)));
        auto* frame = new QWidget;
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addWidget(new OverviewFilterBar(state, frame));
        auto* page = new OverviewPage(fixture.store, state, frame);
        column->addWidget(page, 1);
        frame->resize(1100, 760);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // Opens the chart controls so that they appear in the pictures.
        page->findChild<QToolButton*>("overviewChartControlsToggle")->click();
        saveScreenshot(frame, "overview.png");
        // Stretches the scrolled content to its full height at the visible width, so the picture
        // includes what would otherwise be scrolled out of view.
        page->widget()->resize(page->viewport()->width(), page->widget()->sizeHint().height());
        saveScreenshot(page->widget(), "overview-full.png");

        // One month of days as bars.
        ChartSettings::setPresentation("Balken");
        QSignalSpy prepared(&state, &OverviewState::prepared);
        // The year 2025 set at the start stays in force, so this selects April 2025.
        state.setPeriod(Period::month);
        state.setMonth(4);
        QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty(), 20000);
        // Other buckets and bars can change the height the content needs, so it is fitted again
        // before the picture.
        page->widget()->resize(page->viewport()->width(), page->widget()->sizeHint().height());
        saveScreenshot(page->widget(), "overview-bars.png");

        // What "Kopieren" puts on the clipboard, as a person sees it.
        ChartTools* tools = page->panels()[0]->tools();
        tools->findChild<QToolButton*>("chartCopyButton")->click();
        QVERIFY(tools->images());
        QImage exported;
        // Decoding the PNG bytes again proves that they form a valid image; its 2000 pixels exceed
        // the frame's 1100.
        QVERIFY(exported.loadFromData(tools->images()->png, "PNG"));
        QCOMPARE(exported.width(), 2000);
        QVERIFY(exported.save(QCoreApplication::applicationDirPath() + "/screenshots/overview-export.png"));
        // The widgets use the state and the fixture's store, so they are deleted while both still
        // exist.
        delete frame;
    }
};

ENLUMO_TEST(OverviewPageTest)
#include "tst_OverviewPage.moc"
