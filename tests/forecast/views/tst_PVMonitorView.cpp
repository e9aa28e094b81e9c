/*
 * Runs the PV monitor page headlessly against real stores in a fresh home folder, with a fixed
 * clock and made-up daily yields, and reads the outcome back from named widgets, chart series and
 * stored settings. The usual path is that m_inputs feeds the monitor store, evaluate() turns it
 * into days and findings, and the page shows those. The stores must exist before a page, which
 * keeps working on them, and the page must go first. Since evaluation and drawing finish later
 * than the call or click that starts them, tests wait for a future, a signal or pending() before
 * they look.
 */
#include "core/Dates.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "forecast/views/PVMonitorView.h"
#include "insights/InsightsStore.h"
#include "platform/ChartSettings.h"
#include "platform/Settings.h"
#include "support/Await.h"
#include "support/NotificationServer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/Style.h"

#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

namespace {

// 10:00 on 15 June in Brussels: yesterday is 14 June.
const QDateTime now(QDate(2026, 6, 15), QTime(8, 0), Qt::UTC);
// The made-up rows end on this day and both store clocks return `now`, so results do not depend on
// the day the tests run. Move the two together.
const QDate yesterday(2026, 6, 14);

EnergyRow row(const QDate& date, std::optional<double> house, std::optional<double> studio)
{
    EnergyRow result;
    result.date = date;
    result.house = house;
    result.studio = studio;
    result.days = 1;
    return result;
}

// Sixty ordinary days (studio per kWp equal to the house's), then the studio
// 30 % low the day before yesterday and 40 % high yesterday.
QList<EnergyRow> rows()
{
    // The loop gives 58 consecutive days, from 59 days before yesterday (16 April) to two days
    // before it (12 June). The two rows appended afterwards make it 60 without a gap.
    QList<EnergyRow> result;
    for (int i = 60; i >= 3; --i)
        result.append(row(yesterday.addDays(-i + 1), 20, 10));
    // With 10 and 5 kWp from init(), an ordinary day gives 20/10 = 2.0 and 10/5 = 2.0 kWh/kWp.
    // Here the studio gives 7/5 = 1.4, which is 30 % less, and yesterday 14/5 = 2.8, which is 40 %
    // more.
    result.append(row(yesterday.addDays(-1), 20, 7));
    result.append(row(yesterday, 20, 14));
    return result;
}

// A missing label yields a text that names it, so a failed comparison says which widget was absent
// instead of crashing on a null pointer.
QString text(QWidget* page, const QString& name)
{
    auto* label = page->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<%1 missing>").arg(name);
}

// Sets just what the alert rules look at. The fixed date is a placeholder that tests needing
// distinct days overwrite.
PVMonitorDay deviationDay(std::optional<double> studio, std::optional<double> house, bool belowBand)
{
    PVMonitorDay day;
    day.day = QStringLiteral("2026-06-01");
    day.studioDeviation = studio;
    day.houseDeviation = house;
    day.belowBand = belowBand;
    return day;
}

// Must run before the store under test is created, as in storedValuesOutsideTheControls(), which
// builds new stores afterwards. The sync() writes the value out, so that settings opened
// separately can read it.
void storeSettings(const PVMonitorSettings& settings)
{
    auto stored = Settings::open();
    stored->setValue(PVMonitorStore::settingsKey,
                     QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
    stored->sync();
}

} // namespace

// QtTest calls init() and cleanup() around each test function, and around each data row where
// there is a matching _data slot. Every run therefore starts with new stores, default settings and
// the rows from rows().
class PVMonitorViewTest : public QObject
{
    Q_OBJECT

private:
    // Folder handed to the fusion and insights stores. It is set in init() before makeStores()
    // uses it.
    QString m_data;
    std::unique_ptr<FusionForecastStore> m_fusion;
    std::unique_ptr<InsightsStore> m_insights;
    std::unique_ptr<PVMonitorStore> m_monitor;
    // Read by the monitor store through a callback, so a test can change the rows here and the
    // next evaluation works with the changed ones.
    PVMonitorInputs m_inputs;

    void makeStores()
    {
        m_fusion = std::make_unique<FusionForecastStore>(m_data);
        m_fusion->setClock([] { return now; });
        m_insights = std::make_unique<InsightsStore>(m_data);
        // The callback returns m_inputs as it stands at the time of the call, not as it was when
        // the store was made. The monitor also keeps working with *m_fusion, which is why
        // cleanup() destroys it before the fusion store.
        m_monitor = std::make_unique<PVMonitorStore>(*m_fusion, [this] { return m_inputs; });
        m_monitor->setClock([] { return now; });
    }
    std::unique_ptr<PVMonitorView> page()
    {
        auto view = std::make_unique<PVMonitorView>(*m_monitor, *m_fusion, *m_insights);
        // Charts and table follow a turn after the rest of the page.
        const bool built = QTest::qWaitFor([&view] { return !view->pending(); });
        // QVERIFY contains a plain `return;` and so cannot be used in a function that returns a
        // value. Calling qVerify directly records the failure, but the page is still returned and
        // the test goes on.
        QTest::qVerify(built, "built", "charts and table built", __FILE__, __LINE__);
        return view;
    }
    // Finds a line of the deviation chart by its series name, such as "Schwelle" or "Null". Gives
    // null if no series has that name or if it is not a line series. Look it up again after a
    // change rather than keeping the pointer.
    QLineSeries* rule(PVMonitorView* view, const QString& name)
    {
        auto* chart = view->findChild<QChartView*>("pvDeviationChart");
        for (QAbstractSeries* series : chart->chart()->series())
            if (series->name() == name)
                return qobject_cast<QLineSeries*>(series);
        return nullptr;
    }

private slots:
    void init()
    {
        // The fresh home has to come before makeStores(), so that the stores find neither data nor
        // settings from an earlier test.
        m_data = TestSupport::useFreshHome() + "/data";
        m_inputs = {rows(), 10, 5, std::nullopt};
        // Chart settings are shared by the whole process. Without the reset, the bars chosen in
        // screenshots() would carry over into a test that runs later.
        ChartSettings::reset();
        makeStores();
    }
    void cleanup()
    {
        // Destroyed in reverse order of creation, users before what they use.
        m_monitor.reset();
        m_insights.reset();
        m_fusion.reset();
    }

    // Both functions get the same value: number() shows it with the given digits, percent() treats
    // it as a fraction, so 1234.56 becomes +123.456 %. The texts use the German comma and grouping
    // point.
    void numberTexts_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("percent");
        QTest::newRow("grouping") << std::optional(1234.56) << 2 << "1.234,56"
                                  << "+123.456 %";
        // 0.125 is exact in binary, so this is a true tie at two digits and goes to the even 0,12.
        // As a percentage it is 12.5, which goes to 12 in the same way. A value like 0.135 would
        // not test this, because it is not stored exactly.
        QTest::newRow("half to even") << std::optional(0.125) << 2 << "0,12"
                                      << "+12 %";
        // Zero carries a plus sign as a percentage but none as a plain number.
        QTest::newRow("zero") << std::optional(0.0) << 1 << "0,0"
                              << "+0 %";
        QTest::newRow("negative") << std::optional(-0.354) << 1 << "-0,4"
                                  << "-35 %";
        QTest::newRow("absent") << std::optional<double>() << 2 << "—"
                                << "—";
    }
    void numberTexts()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(int, digits);
        QTEST(PVMonitorView::number(value, digits), "number");
        QTEST(PVMonitorView::percent(value), "percent");
    }

    // The bound counts as reached; the house only below the band.
    void tableColours()
    {
        QVERIFY(PVMonitorView::studioAlert(deviationDay(-0.30, {}, false), 0.3));
        QVERIFY(!PVMonitorView::studioAlert(deviationDay(-0.29, {}, false), 0.3));
        QVERIFY(!PVMonitorView::studioAlert(deviationDay({}, {}, false), 0.3));
        // A house 50 % down is far beyond the 0.3 threshold, yet stays plain until belowBand is
        // set. A missing deviation stays plain even with belowBand set.
        QVERIFY(!PVMonitorView::houseAlert(deviationDay({}, -0.5, false), 0.3));
        QVERIFY(PVMonitorView::houseAlert(deviationDay({}, -0.5, true), 0.3));
        QVERIFY(!PVMonitorView::houseAlert(deviationDay({}, {}, true), 0.3));
    }

    void tableShowsTheNewestFourteen_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("shown");
        QTest::newRow("20") << 20 << 14;
        QTest::newRow("5") << 5 << 5;
    }
    // Checks the order as well as the number. Of 20 days from 1 to 20 June the first shown is 20
    // June and the last is list[20 - 14], 7 June. With 5 days the last is list[0], 1 June, so a
    // short list is shown whole.
    void tableShowsTheNewestFourteen()
    {
        QFETCH(int, days);
        QList<PVMonitorDay> list;
        // The comma joins both statements into one loop body, so the date is set on the day just
        // appended.
        for (int i = 0; i < days; ++i)
            list.append(deviationDay({}, {}, false)),
                list.last().day = Dates::key(QDate(2026, 6, 1).addDays(i));
        const QList<PVMonitorDay> shown = PVMonitorView::tableDays(list);
        QTEST(int(shown.size()), "shown");
        QCOMPARE(shown.first().day, list.last().day);
        QCOMPARE(shown.last().day, list[days - int(shown.size())].day);
    }

    // The inputs have not been evaluated yet, so both capacities read 0,00 although m_inputs
    // already holds 10 and 5. The threshold texts and lines come from the settings and are there
    // from the start.
    void textsBeforeAnyEvaluation()
    {
        auto view = page();
        QCOMPARE(text(view.get(), "pvFindingsEmpty"), QString("Noch keine Auswertung."));
        QVERIFY(
            text(view.get(), "pvMonitorExplanation").startsWith("Haus (0,00 kWp) und Atelier (0,00 kWp)"));
        QCOMPARE(text(view.get(), "pvThresholdLabel"), QString("Meldung ab Abweichung: 30 %"));
        QVERIFY(text(view.get(), "pvCaption")
                    .endsWith(" 0,5 kWh/kWp; Vergleichstage ±25 % Hausertrag, mindestens 5."));
        // The page is never shown here, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the label would appear if the page did.
        QVERIFY(!view->findChild<QLabel*>("pvChecked")->isVisibleTo(view.get()));
        QVERIFY(view->findChild<QLabel*>("pvNoForecast")->isVisibleTo(view.get()));
        // Names follow pvTable.row.column, with row 0 as the heading. Without days the heading row
        // exists and row 1 does not.
        QVERIFY(!view->findChild<QLabel*>("pvTable.1.0"));
        QVERIFY(view->findChild<QLabel*>("pvTable.0.9"));
        QVERIFY(rule(view.get(), "Null"));
        QCOMPARE(rule(view.get(), "Schwelle")->at(0).y(), -30.0);
        for (const char* name : {"pvSpecificChart", "pvDeviationChart"})
            for (QAbstractSeries* series : view->findChild<QChartView*>(name)->chart()->series())
                if (auto* line = qobject_cast<QXYSeries*>(series);
                    line && series->name() != "Null" && series->name() != "Schwelle")
                    QCOMPARE(line->count(), 0);
    }

    // Evaluated days with and without findings, the table and its colours.
    void evaluatedDays()
    {
        auto view = page();
        TestSupport::wait(m_monitor->evaluate(false));
        QVERIFY(text(view.get(), "pvMonitorExplanation")
                    .startsWith("Haus (10,00 kWp) und Atelier (5,00 kWp) werden"));
        QCOMPARE(text(view.get(), "pvChecked"), QString("Geprüft: 10:00"));
        // Newest first: yesterday's +40 %, then the −30 % day in orange.
        QCOMPARE(text(view.get(), "pvTable.1.0"), QString("2026-06-14"));
        // Column 7 is the studio's deviation. A high day is not coloured, since the alert is for
        // shortfalls; the -30 % in the next row just reaches the default threshold of 30 %.
        QCOMPARE(text(view.get(), "pvTable.1.7"), QString("+40 %"));
        QCOMPARE(view->findChild<QLabel*>("pvTable.1.7")->property("orange").toBool(), false);
        QCOMPARE(text(view.get(), "pvTable.2.7"), QString("-30 %"));
        QCOMPARE(view->findChild<QLabel*>("pvTable.2.7")->property("orange").toBool(), true);
        QCOMPARE(text(view.get(), "pvTable.2.1"), QString("20,0"));
        QCOMPARE(text(view.get(), "pvTable.2.4"), QString("1,40"));
        QCOMPARE(text(view.get(), "pvTable.2.8"), QString("—"));
        QVERIFY(text(view.get(), "pvTable.2.6").startsWith("1,00 ("));
        // Row 14 exists and row 15 does not: fourteen days below the heading, although more were
        // evaluated.
        QVERIFY(view->findChild<QLabel*>("pvTable.14.0"));
        QVERIFY(!view->findChild<QLabel*>("pvTable.15.0"));

        // One symbol per kind.
        const QList<PVMonitorFinding>& findings = m_monitor->findings();
        QVERIFY(findings.size() >= 2);
        // Both flags must end up true. Otherwise the loop could pass with findings of a single
        // kind and leave one of the symbols unchecked.
        bool info = false, warning = false;
        for (qsizetype i = 0; i < findings.size(); ++i) {
            auto* icon = view->findChild<QLabel*>(QString("pvFinding.%1.symbol").arg(i));
            QVERIFY(icon);
            const bool high = findings[i].kind == PVMonitorFinding::Kind::studioHigh;
            QCOMPARE(icon->property("symbol").toString(),
                     high ? QString("info.circle") : QString("exclamationmark.triangle"));
            info |= high;
            warning |= !high;
            QCOMPARE(text(view.get(), QString("pvFinding.%1.title").arg(i)), findings[i].title);
        }
        QVERIFY(info && warning);

        // Slider moves redraw the rule and recolour the table before any save.
        auto* slider = view->findChild<QSlider*>("pvThreshold");
        QCOMPARE(slider->accessibleName(), QString("Abweichungsschwelle"));
        // One slider step is 5 percentage points, so 7 means 0.35 and the line moves to -35. The
        // -30 % day no longer reaches it and loses its colour.
        slider->setValue(7);
        QCOMPARE(m_monitor->settings().threshold, 0.35);
        QCOMPARE(rule(view.get(), "Schwelle")->at(0).y(), -35.0);
        QCOMPARE(view->findChild<QLabel*>("pvTable.2.7")->property("orange").toBool(), false);
        QCOMPARE(text(view.get(), "pvThresholdLabel"), QString("Meldung ab Abweichung: 35 %"));

        // Days without findings.
        m_inputs.rows.removeLast();
        m_inputs.rows.removeLast();
        m_inputs.rows.append(row(yesterday.addDays(-1), 20, 10));
        m_inputs.rows.append(row(yesterday, 20, 10));
        TestSupport::wait(m_monitor->evaluate(false));
        QCOMPARE(text(view.get(), "pvFindingsEmpty"),
                 QString("Keine Abweichungen über der Schwelle und keine fehlenden Tageswerte."));
    }

    // However small the window, the box of daily values is as tall as its
    // fourteen days: the page scrolls down to them, the table only sideways.
    void theTableBoxHoldsEveryDay_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1100, 640);
        QTest::newRow("narrow") << QSize(640, 500);
    }
    void theTableBoxHoldsEveryDay()
    {
        QFETCH(QSize, size);
        // As in the window: the days are there before the page opens, and
        // the table comes a turn after the page shows.
        TestSupport::wait(m_monitor->evaluate(false));
        // page() is not used because it waits for the table before the page is shown, while this
        // test needs the table to arrive in a page that is already open.
        auto view = std::make_unique<PVMonitorView>(*m_monitor, *m_fusion, *m_insights);
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(QTest::qWaitFor([&view] { return !view->pending(); }));
        auto* box = view->findChild<QScrollArea*>("pvTableScroll");
        // The whole table, laid out at its full height, within what the box shows.
        const auto everyDayShows = [&] {
            // Looked up anew on each try, since the table may not exist yet or may be replaced
            // while the layout settles.
            const QWidget* table = view->findChild<QWidget*>("pvTable");
            if (!table || !view->findChild<QLabel*>("pvTable.14.0"))
                return false;
            // The table's rectangle in viewport coordinates. QRect::bottom() is top + height - 1,
            // so a table 400 high at 0 ends at 399 and just fits a viewport of 400. The size hint
            // check catches a table squeezed to fit.
            const QRect place(table->mapTo(box->viewport(), QPoint()), table->size());
            return table->height() >= table->sizeHint().height() && place.top() >= 0 &&
                   place.bottom() < box->viewport()->height();
        };
        QTRY_VERIFY(everyDayShows());
        QCOMPARE(box->verticalScrollBar()->maximum(), 0);
        // The page scrolls down only; the table takes what is too wide.
        QScrollArea* pageScroll = nullptr;
        // Starts at the box's parent, as the box is a scroll area itself and would otherwise be
        // found first.
        for (QWidget* up = box->parentWidget(); up && !pageScroll; up = up->parentWidget())
            pageScroll = qobject_cast<QScrollArea*>(up);
        QVERIFY(pageScroll);
        QCOMPARE(pageScroll->horizontalScrollBar()->maximum(), 0);
        // Holds at either size without knowing whether the table fits: the bar shows exactly when
        // there is something to scroll to.
        QCOMPARE(box->horizontalScrollBar()->isVisible(), box->horizontalScrollBar()->maximum() > 0);
    }

    // A threshold move redraws the rule and recolours the table where they
    // are; the yield chart is not drawn again.
    void thresholdMovesChangeOnlyWhatDependsOnThem()
    {
        auto view = page();
        TestSupport::wait(m_monitor->evaluate(false));
        auto* specific = view->findChild<QChartView*>("pvSpecificChart");
        auto* deviation = view->findChild<QChartView*>("pvDeviationChart");
        // QPointer turns null when the series is deleted, so the second QVERIFY(drawn) at the end
        // shows that the yield chart kept its series. A plain pointer could not tell. value(0)
        // gives null rather than failing on an empty chart.
        const QPointer<QAbstractSeries> drawn = specific->chart()->series().value(0);
        QVERIFY(drawn);
        auto* cell = view->findChild<QLabel*>("pvTable.2.7");
        // The property is a marker that tests can read, the palette is what is actually painted.
        // Both are checked so that they cannot drift apart.
        QCOMPARE(cell->palette().color(QPalette::WindowText), Style::orange());

        auto* slider = view->findChild<QSlider*>("pvThreshold");
        slider->setValue(7);
        QCOMPARE(rule(view.get(), "Schwelle")->at(0).y(), -35.0);
        QVERIFY(!cell->property("orange").toBool());
        QVERIFY(cell->palette().color(QPalette::WindowText) != Style::orange());
        // 6 is 0.30 again, which the -30 % day reaches exactly, so the same cell must turn orange
        // once more.
        slider->setValue(6);
        QVERIFY(cell->property("orange").toBool());
        QCOMPARE(cell->palette().color(QPalette::WindowText), Style::orange());

        QCOMPARE(view->findChild<QLabel*>("pvTable.2.7"), cell);
        QCOMPARE(view->findChild<QChartView*>("pvSpecificChart"), specific);
        QCOMPARE(view->findChild<QChartView*>("pvDeviationChart"), deviation);
        QVERIFY(drawn);
    }

    // Values outside the controls' choices stay until the user moves them.
    void storedValuesOutsideTheControls()
    {
        PVMonitorSettings settings;
        settings.window = 45;
        settings.threshold = 0.75;
        storeSettings(settings);
        // init() has already made stores with default settings. New ones are needed to start from
        // the values just written.
        makeStores();
        auto view = page();
        QCOMPARE(m_monitor->settings(), settings);
        QCOMPARE(text(view.get(), "pvThresholdLabel"), QString("Meldung ab Abweichung: 75 %"));
        auto* window = view->findChild<QComboBox*>("pvWindow");
        QCOMPARE(window->currentText(), QString("45 Tage"));
        QCOMPARE(rule(view.get(), "Schwelle")->at(0).y(), -75.0);
        // Neither filling the controls nor evaluating may write a control's nearest choice back
        // into the settings.
        TestSupport::wait(m_monitor->evaluate(false));
        QCOMPARE(m_monitor->settings(), settings);

        window->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices by the user, so
        // the test emits it itself. Index 2 stands for 90 days, and the unusual threshold must
        // survive that change.
        emit window->activated(2);
        QCOMPARE(m_monitor->settings().window, 90);
        QCOMPARE(m_monitor->settings().threshold, 0.75);
        // Acts like a key press on the slider. The step counts from where the handle stands, not
        // from the stored value: 0.55 is slider value 11, whereas one step below 0.75 would be
        // 0.70.
        view->findChild<QSlider*>("pvThreshold")->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(m_monitor->settings().threshold, 0.55);
    }

    // A refused save keeps the stored settings, shows the store's message
    // and still evaluates.
    void refusedSaveThenEvaluation()
    {
        auto view = page();
        // Taken before the click and compared afterwards, which works whether or not anything was
        // stored at first.
        const QVariant before = Settings::open()->value(PVMonitorStore::settingsKey);
        PVMonitorSettings wrong;
        wrong.threshold = 0.95;
        // The store takes 0.95 into its current settings; it is the save behind the button that
        // refuses it.
        m_monitor->setSettings(wrong);
        QSignalSpy evaluated(m_monitor.get(), &PVMonitorStore::evaluatedAtChanged);
        view->findChild<QPushButton*>("pvSave")->click();
        // The click returns before the evaluation ends, so the signal marks its end. It is counted
        // from the spy's creation, which must therefore come before the click.
        QTRY_COMPARE_WITH_TIMEOUT(evaluated.size(), 1, 10000);
        QCOMPARE(Settings::open()->value(PVMonitorStore::settingsKey), before);
        QCOMPARE(text(view.get(), "pvMessage"), m_monitor->message());
        QVERIFY(m_monitor->message().startsWith("PV-Überwachung: Schwelle"));
        QVERIFY(view->findChild<QLabel*>("pvMessage")->isVisibleTo(view.get()));
        QCOMPARE(m_monitor->days().size(), 30);

        // "Jetzt prüfen" runs to its end after the page is gone.
        view->findChild<QPushButton*>("pvCheck")->click();
        // Destroys the page while the check may still be running. The spy listens to the store,
        // which outlives the page, and so still sees the second evaluation.
        view.reset();
        QTRY_COMPARE_WITH_TIMEOUT(evaluated.size(), 2, 10000);
    }

    // Switched on through the insights store, then one notice for yesterday.
    void notificationsSwitchedOnThenNotified()
    {
        // Has to be up before the button is clicked, since notificationsWithoutAServer() shows
        // that switching on fails without one. Declared before the page, it also outlives it.
        NotificationServer server;
        QVERIFY(server.running());
        auto view = page();
        QSignalSpy evaluated(m_monitor.get(), &PVMonitorStore::evaluatedAtChanged);
        auto* button = view->findChild<QPushButton*>("pvNotifications");
        QCOMPARE(button->text(), QString("Mitteilungen dieses Rechners aktivieren"));
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(evaluated.size(), 1, 10000);
        QVERIFY(server.waitForNotices(1));
        QCOMPARE(m_insights->message(), QString("Mitteilungen aktiviert."));
        QVERIFY(Settings::open()->value(InsightsStore::notificationsKey).toBool());
        // The rows give findings for two days, the low one and yesterday, but just one notice goes
        // out. Its summary carries the first finding's title, and that finding is yesterday's.
        QCOMPARE(server.notices().size(), 1);
        QCOMPARE(server.notices().first()["summary"].toString(),
                 QString("Enlumo · ") + m_monitor->findings().first().title);
        QCOMPARE(m_monitor->findings().first().day, Dates::key(yesterday));
    }

    // The refusal is reported by the insights store and leaves the switch off in the settings. The
    // monitor still evaluates and has no message of its own.
    void notificationsWithoutAServer()
    {
        auto view = page();
        QSignalSpy evaluated(m_monitor.get(), &PVMonitorStore::evaluatedAtChanged);
        view->findChild<QPushButton*>("pvNotifications")->click();
        QTRY_COMPARE_WITH_TIMEOUT(evaluated.size(), 1, 10000);
        QCOMPARE(m_insights->message(), QString("Mitteilungen nicht freigegeben."));
        QVERIFY(!Settings::open()->value(InsightsStore::notificationsKey).toBool());
        QVERIFY(m_monitor->message().isEmpty());
    }

    // Checks that the pictures can be written, not what they look like; they are there to be
    // looked at. They go into a folder beside the test program.
    void screenshots()
    {
        auto view = page();
        view->resize(1100, 2200);
        TestSupport::wait(m_monitor->evaluate(false));
        view->show();
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        // Saving does not create folders, so without this the first run would fail.
        QDir().mkpath(folder);
        QVERIFY(view->grab().save(folder + "/pv-monitor-lines.png"));
        // Switches the open page from lines to bars. Events are processed before the next grab so
        // that posted updates can reach the charts.
        ChartSettings::setPresentation(ChartSettings::bars);
        QCoreApplication::processEvents();
        QVERIFY(view->grab().save(folder + "/pv-monitor-bars.png"));
    }
};

ENLUMO_TEST(PVMonitorViewTest)
#include "tst_PVMonitorView.moc"
