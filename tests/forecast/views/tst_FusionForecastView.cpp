/*
 * Checks how forecast data becomes charts, tables and texts, first through static functions and
 * then on whole pages over a real store. A local HTTP peer serves the document, the store fetches
 * it with a clock the tests can move, and the page rebuilds from the store: the top at once, the
 * charts and tables a turn later, which is why tests wait until pending() is false. Widgets are
 * found by object name, so these names are part of what is tested. Chart settings and connection
 * settings are shared by all tests and are set back in init() and cleanup().
 */
#include "ForecastFixtures.h"
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/FeedNetwork.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/views/DayChart.h"
#include "forecast/views/FusionForecastView.h"
#include "forecast/views/FusionSummaryContent.h"
#include "forecast/views/FusionSummaryPanel.h"
#include "platform/ChartSettings.h"
#include "support/Await.h"
#include "support/ChartTexts.h"
#include "support/LocalHttpPeer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"

#include <QAbstractButton>
#include <QAreaSeries>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <qcoro/qcorosignal.h>

using Day = FusionForecast::Day;

namespace {

const QByteArray path = "/forecast/data/dashboard.json";

// The two optionals fixed as empty are the measured value, between GTI and the lower bound, and
// the last member. Tests that need a measured value set it afterwards.
Day day(const QString& key, std::optional<double> fusion, std::optional<double> ai, std::optional<double> gti,
        std::optional<double> low = std::nullopt, std::optional<double> high = std::nullopt)
{
    return {key, fusion, ai, gti, std::nullopt, low, high, std::nullopt};
}

// Names come in the order in which the chart holds its series. With scatterOnly set, just the
// symbol series are listed, which exist when lines are drawn with symbols.
QStringList seriesNames(QChartView* view, bool scatterOnly)
{
    QStringList names;
    for (QAbstractSeries* series : view->chart()->series())
        if (!scatterOnly || qobject_cast<QScatterSeries*>(series))
            names << series->name();
    return names;
}

// A missing label yields a readable marker, so the comparison fails with the label's name instead
// of a crash on a null pointer.
QString text(QWidget* page, const QString& name)
{
    auto* label = page->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<%1 missing>").arg(name);
}

// Opens when the test says so: the refresh loop's sleep.
class Gate : public QObject
{
    Q_OBJECT

public:
    // Raised just before the wait begins. A signal reaches only those already waiting, so a test
    // first waits for this count and then opens the gate.
    int sleeps = 0;
    void open() { emit opened(); }

signals:
    void opened();
};

} // namespace

class FusionForecastViewTest : public QObject
{
    Q_OBJECT

private:
    QString m_data;
    std::unique_ptr<LocalHttpPeer> m_peer;
    // The time that the stores see. Moving it ages a document or makes a refresh due without any
    // waiting.
    QDateTime m_now;

    // Each call builds a new store over the same data folder, so a second store finds what the
    // first one saved. The clock reads m_now on each call.
    std::unique_ptr<FusionForecastStore> store()
    {
        auto result = std::make_unique<FusionForecastStore>(m_data);
        result->setClock([this] { return m_now; });
        return result;
    }
    void serve(const FusionForecast& document)
    {
        m_peer->serve(path, 200, QJsonDocument(document.toJson()).toJson(QJsonDocument::Compact));
    }
    // Today's document, fresh at the test's now.
    FusionForecast document() const
    {
        // The fixture has fixed dates. They are moved so that the forecast covers today and
        // tomorrow and the history ends yesterday, and the document is one minute old.
        FusionForecast result = ForecastFixtures::document(m_now.addSecs(-60));
        result.current.date = Dates::key(m_now);
        result.forecast[0].date = Dates::key(m_now);
        result.forecast[1].date = Dates::key(Dates::day(m_now).addDays(1));
        result.history[0].date = Dates::key(Dates::day(m_now).addDays(-1));
        return result;
    }

private slots:
    void init()
    {
        m_data = TestSupport::useFreshHome() + "/data";
        m_now = QDateTime::currentDateTimeUtc();
        m_peer = std::make_unique<LocalHttpPeer>();
        // The peer is reached over TLS, so the shared network needs the client configuration that
        // matches it before the first request.
        FeedNetwork::shared().setSslConfiguration(m_peer->clientConfiguration());
        ConnectionSettings settings;
        settings.urls.insert("fusion", m_peer->url(QString::fromLatin1(path)).toString());
        ConnectionPreferences::install(settings);
        // Some tests switch to bars. Without this reset the next test would start with them.
        ChartSettings::reset();
    }
    void cleanup()
    {
        // The address of the peer is removed before the peer itself goes.
        ConnectionPreferences::install(ConnectionSettings());
        m_peer.reset();
    }

    // A day without a value, a rejected key or a gap of a day ends a line;
    // a day with one bound only ends the band.
    void linesAndBandBreakAtGaps()
    {
        // The days are unsorted on purpose and 4 May is absent. Fusion has values on the first
        // three days, so it breaks once, while KI also lacks 2 May and has three segments.
        const QList<Day> days{
            day("2026-05-03", 12, 10, 10, 10, 14),     day("2026-05-01", 10, 9, 8, 8, 12),
            day("2026-05-02", 11, std::nullopt, 9, 9), day("2026-05-05", 13, 11, 11, 12, 15),
            day("2026-05-06", 14, 12, 12, 13, 12),     day("2026-02-30", 1, 1, 1, 1, 2),
            day("2026-05-07", 15, 13, 13, 14, 16)};
        QList<std::pair<QString, int>> got;
        for (const FusionForecastView::PlotPoint& point : FusionForecastView::plotPoints(days, false))
            got.append({point.id(), point.segment});
        // The rejected key sorts first and touches nothing.
        const QList<std::pair<QString, int>> expected{
            {"Fusion/2026-05-01", 1}, {"Fusion/2026-05-02", 1}, {"Fusion/2026-05-03", 1},
            {"Fusion/2026-05-05", 2}, {"Fusion/2026-05-06", 2}, {"Fusion/2026-05-07", 2},
            {"KI/2026-05-01", 1},     {"KI/2026-05-03", 2},     {"KI/2026-05-05", 3},
            {"KI/2026-05-06", 3},     {"KI/2026-05-07", 3},     {"GTI/2026-05-01", 1},
            {"GTI/2026-05-02", 1},    {"GTI/2026-05-03", 1},    {"GTI/2026-05-05", 2},
            {"GTI/2026-05-06", 2},    {"GTI/2026-05-07", 2}};
        QCOMPARE(got, expected);

        // A band point needs both bounds with the lower one not above the upper. The 2nd has one
        // bound, the 4th is absent and the 6th has 13 over 12, so each remaining day stands alone
        // in its segment.
        QList<std::pair<QString, int>> band;
        for (const FusionForecastView::BandPoint& point : FusionForecastView::bandPoints(days))
            band.append({point.id(), point.segment});
        // One-sided on 2 May, reversed on 6 May.
        const QList<std::pair<QString, int>> bandExpected{
            {"2026-05-01", 1}, {"2026-05-03", 2}, {"2026-05-05", 3}, {"2026-05-07", 4}};
        QCOMPARE(band, bandExpected);

        // The history form adds the measured series "Ist". The second day has a measured value but
        // no forecast, so Fusion ends after one point while Ist continues.
        QList<std::pair<QString, int>> history;
        for (const FusionForecastView::PlotPoint& point : FusionForecastView::plotPoints(
                 {{"2026-04-01", 5, {}, {}, 4, {}, {}, {}}, {"2026-04-02", {}, {}, {}, 6, {}, {}, {}}}, true))
            history.append({point.id(), point.segment});
        QCOMPARE(history, (QList<std::pair<QString, int>>{
                              {"Fusion/2026-04-01", 1}, {"Ist/2026-04-01", 1}, {"Ist/2026-04-02", 1}}));
    }

    // Only drawn series enter the legend, each in its own table colour; bars
    // replace lines and symbols, the band stays beneath them.
    void colourScaleAndPresentations()
    {
        // KI is empty on both days and must not appear in the chart at all. Bounds exist on the
        // first day only.
        const QList<Day> days{day("2026-05-01", 10, std::nullopt, 8, 7, 12),
                              day("2026-05-02", 11, std::nullopt, 9)};
        std::unique_ptr<QWidget> tools(FusionForecastView::seriesChart(days, false, nullptr));
        auto* view = tools->findChild<QChartView*>("fusionOutlookChart");
        QVERIFY(view);
        QCOMPARE(seriesNames(view, true), QStringList({"Fusion", "GTI"}));
        for (QAbstractSeries* series : view->chart()->series())
            if (auto* symbols = qobject_cast<QScatterSeries*>(series))
                QCOMPARE(symbols->color(),
                         series->name() == "GTI" ? EnergyPalette::gti() : EnergyPalette::generation());
        // Series are painted in the order they were added, so the band has to be first to lie
        // beneath the others.
        QCOMPARE(view->chart()->series().first()->name(), QString("Band/1"));
        QCOMPARE(view->accessibleName(), QString("Fusion Forecast Ausblick"));
        QVERIFY(view->accessibleDescription().contains("GTI"));
        QVERIFY(!view->accessibleDescription().contains("KI"));

        ChartSettings::setPresentation(ChartSettings::bars);
        std::unique_ptr<QWidget> bars(FusionForecastView::seriesChart(days, false, nullptr));
        view = bars->findChild<QChartView*>("fusionOutlookChart");
        // In bar form there are no symbol series, and the bars take over the plain names "Fusion"
        // and "GTI".
        QCOMPARE(seriesNames(view, true), QStringList());
        QCOMPARE(seriesNames(view, false), QStringList({"Band/1", "Fusion", "GTI"}));

        // Any other text draws lines.
        ChartSettings::setPresentation("Säulen");
        std::unique_ptr<QWidget> lines(FusionForecastView::seriesChart(days, true, nullptr));
        view = lines->findChild<QChartView*>("fusionHistoryChart");
        // The history chart leaves out GTI even though the days hold values for it, and Ist is
        // absent because nothing was measured.
        QCOMPARE(seriesNames(view, true), QStringList({"Fusion"}));
    }

    // More days than slots: each slot keeps its lowest and highest value in
    // day order, a gap narrower than a slot joins the lines, a wider one
    // stays open; bars keep the value farthest from zero.
    void thinningKeepsTheShape()
    {
        // Both ends count: adding maximumSlots - 1 gives exactly as many days as slots. One day
        // more doubles the slot to two days, and 10,000 days need 20 per slot.
        const QDate d0(2026, 1, 1);
        QCOMPARE(DayChart::daysPerSlot(d0, d0.addDays(DayChart::maximumSlots - 1)), 1);
        QCOMPARE(DayChart::daysPerSlot(d0, d0.addDays(DayChart::maximumSlots)), 2);
        QCOMPARE(DayChart::daysPerSlot(d0, d0.addDays(9999)), 20);

        const auto at = [&d0](int day, double value, int segment) {
            return DayChart::Value{d0.addDays(day), value, segment};
        };
        // With three days per slot, 5, 1, 9 keeps 1 and 9, and 7, 7, 2 keeps the first 7 and the
        // 2. Days 4 and 5 are missing, less than a slot, so the line goes on in segment 1. Days 9
        // to 11 are missing, a whole slot, so segment 2 begins at day 12.
        const QList<DayChart::Value> values{at(0, 5, 1), at(1, 1, 1), at(2, 9, 1),  at(3, 4, 1),  at(6, 7, 2),
                                            at(7, 7, 2), at(8, 2, 2), at(12, 3, 3), at(13, -5, 3)};
        // With one day per slot nothing is thinned, and values and segments come back unchanged.
        QCOMPARE(DayChart::thinnedLine(values, d0, 1), values);
        const QList<DayChart::Value> line{at(1, 1, 1), at(2, 9, 1),  at(3, 4, 1),  at(6, 7, 1),
                                          at(8, 2, 1), at(12, 3, 2), at(13, -5, 2)};
        QCOMPARE(DayChart::thinnedLine(values, d0, 3), line);

        // A bar stands on the first day of its slot, wherever its value came from: 9 from day 2 is
        // drawn at day 0. In the last slot -5 wins over 3, being farther from zero, and moves from
        // day 13 to 12.
        const QList<DayChart::Value> bars{at(0, 9, 0), at(3, 4, 0), at(6, 7, 0), at(12, -5, 0)};
        QCOMPARE(DayChart::thinnedBars(values, d0, 3), bars);
    }

    // Ten thousand days draw thin lines without symbols; the description
    // still counts and spans every value.
    void longLookBackIsDrawnThin()
    {
        QList<Day> history;
        qsizetype actuals = 0;
        double highest = 0;
        // The factor 37 shares no divisor with 100, so the values run through all tenths from 10.0
        // to 19.9 in a scattered order, and neighbouring days differ enough to show a lost peak.
        for (int i = 0; i < 10000; ++i) {
            Day entry =
                day(Dates::key(QDate(2026, 4, 1).addDays(i - 9999)), 10 + (i * 37 % 100) / 10.0, {}, {});
            highest = std::max(highest, *entry.fusionKWh);
            // Every 97th day without a measured value.
            if (i % 97 != 0) {
                entry.actualKWh = *entry.fusionKWh - 1;
                ++actuals;
            }
            history.append(entry);
        }
        std::unique_ptr<QWidget> tools(FusionForecastView::seriesChart(history, true, nullptr));
        auto* view = tools->findChild<QChartView*>("fusionHistoryChart");
        QStringList lines;
        double drawnHighest = 0;
        for (QAbstractSeries* series : view->chart()->series()) {
            auto* line = qobject_cast<QLineSeries*>(series);
            if (!line)
                continue;
            lines << line->name();
            QVERIFY(!line->pointsVisible());
            // At most two points remain per slot, its lowest and its highest.
            QVERIFY(line->count() <= 2 * DayChart::maximumSlots);
            if (line->name().startsWith("Fusion/"))
                for (const QPointF& point : line->points())
                    drawnHighest = std::max(drawnHighest, point.y());
        }
        // The one-day gaps are narrower than a slot: one line a series.
        QCOMPARE(lines, QStringList({"Fusion/1", "Ist/1"}));
        // Thinning may drop values but not the peak, so the highest drawn point equals the highest
        // value of all 10,000 days.
        QCOMPARE(drawnHighest, highest);
        // The description must be made from the full data and not from the thinned points.
        const QString description = view->accessibleDescription();
        QVERIFY2(description.contains("Fusion: 10000 Werte"), qPrintable(description));
        QVERIFY2(description.contains(QString("Ist: %1 Werte").arg(actuals)), qPrintable(description));

        // A quarter keeps every value and its symbols.
        std::unique_ptr<QWidget> quarter(
            FusionForecastView::seriesChart(history.mid(history.size() - 90), true, nullptr));
        // 90 days fit the slots one by one, so no value is dropped.
        for (QAbstractSeries* series : quarter->findChild<QChartView*>()->chart()->series())
            if (series->name() == "Fusion/1") {
                QVERIFY(static_cast<QLineSeries*>(series)->pointsVisible());
                QCOMPARE(static_cast<QLineSeries*>(series)->count(), 90);
            }
    }

    void lookBackRanges_data()
    {
        // Qt Test pairs this function with the one of the same name without "_data" and runs that
        // once per row. The columns are read there by these names.
        QTest::addColumn<int>("historyDays");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("oldest");
        // Both ends count, so 30 days back from 1 April begin on 3 March. A range of 0 stands for
        // all days.
        QTest::newRow("30 Tage") << 30 << 30 << "2026-03-03";
        QTest::newRow("1 Jahr") << 365 << 365 << "2025-04-02";
        QTest::newRow("Alle") << 0 << 800 << "2024-01-23";
    }
    void lookBackRanges()
    {
        QFETCH(int, historyDays);
        QList<Day> history;
        // Counted back from the newest delivered day, not from today.
        for (QDate date(2026, 4, 1); history.size() < 800; date = date.addDays(-1))
            history.prepend(day(Dates::key(date), 1, {}, {}));
        const QList<Day> range = FusionForecastView::historyRange(history, historyDays);
        QTEST(int(range.size()), "count");
        QTEST(range.first().date, "oldest");
        QCOMPARE(range.last().date, QString("2026-04-01"));
    }

    void numbersAndMetrics()
    {
        // Exact halves go to the even digit, so 2.25 becomes 2,2. Decimal comma and thousands dot
        // are German.
        QCOMPARE(FusionForecastView::number(2.25), QString("2,2"));
        QCOMPARE(FusionForecastView::number(1234.56), QString("1.234,6"));
        QCOMPARE(FusionForecastView::number(std::nullopt), QString("—"));
        QCOMPARE(FusionForecastView::day("2026-05-03"), QString("3. Mai 2026"));
        // A key that is no valid date is shown as it is instead of an empty text.
        QCOMPARE(FusionForecastView::day("2026-13-01"), QString("2026-13-01"));
        // The third figure, 0.1, is left out of the table row: first, second and fourth follow the
        // name. Without metrics all three cells show a dash.
        FusionForecast::Metrics metrics{1.25, 2.35, 0.1, 120};
        QCOMPARE(FusionForecastView::metrics("Fusion", metrics),
                 QStringList({"Fusion", "1,2", "2,4", "120"}));
        QCOMPARE(FusionForecastView::metrics("KI", std::nullopt), QStringList({"KI", "—", "—", "—"}));
    }

    // Page widths of the window at 1400 and 1024 px beside the sidebar.
    void headerButtonAtTheTrailingEdgeAndSubtitleOnOneLine_data()
    {
        // Each width must leave room for the subtitle on one line with the button beside it.
        QTest::addColumn<int>("width");
        QTest::newRow("1400 px window") << 1165;
        QTest::newRow("1024 px window") << 789;
    }
    void headerButtonAtTheTrailingEdgeAndSubtitleOnOneLine()
    {
        QFETCH(int, width);
        auto forecast = store();
        FusionForecastView page(*forecast);
        page.resize(width, 900);
        page.show();
        auto* refresh = page.findChild<QPushButton*>("fusionRefresh");
        auto* subtitle = page.findChild<QLabel*>("fusionSubtitle");
        // The title sits in a box of its own inside the header, so the header is two parents up.
        // Another layer of widgets between them would break this lookup.
        QWidget* header = page.findChild<QLabel*>("fusionTitle")->parentWidget()->parentWidget();
        // Button and subtitle have different parents. Mapping both into the header's coordinates
        // makes their edges comparable.
        const auto frame = [header](const QWidget* widget) {
            return QRect(widget->mapTo(header, QPoint()), widget->size());
        };
        // The layout settles only after the page is shown, so the first comparison has to be
        // retried.
        QTRY_COMPARE(frame(refresh).right(), header->contentsRect().right());
        QVERIFY(frame(refresh).top() < frame(subtitle).bottom()); // beside the titles
        QVERIFY(subtitle->height() < 2 * subtitle->fontMetrics().lineSpacing());
        QVERIFY(frame(subtitle).right() < frame(refresh).left());
    }

    // Empty, loaded, stale and refused, with the page over a real store and
    // the forecast served by a local peer.
    void pageStates()
    {
        auto forecast = store();
        m_peer->serve(path, 503, "");
        {
            FusionForecastView page(*forecast);
            // The page is not shown in this test, so isVisible() would be false for all its
            // children. isVisibleTo(&page) asks whether they would appear if the page did.
            QVERIFY(page.findChild<QWidget*>("fusionEmpty")->isVisibleTo(&page));
            QVERIFY(!page.findChild<QWidget*>("fusionContent")->isVisibleTo(&page));
            TestSupport::wait(forecast->refresh(true));
            QVERIFY(page.findChild<QWidget*>("fusionEmpty")->isVisibleTo(&page));
            QCOMPARE(text(&page, "fusionMessageText"), forecast->message());
            QVERIFY(page.findChild<QWidget*>("fusionMessage")->isVisibleTo(&page));
        }

        // Fresh for one more minute.
        FusionForecast served = document();
        // 3540 seconds is 59 minutes. A document goes stale after an hour, so the 120 seconds
        // added later take it to 61 minutes.
        served.generatedAt = Dates::internetDateTime(m_now.addSecs(-3540));
        // Only the first model has metrics and the period has no end, so the table and the period
        // text have to fill the gaps with dashes.
        served.performance = FusionForecast::Performance{"2026-01-01", std::nullopt,
                                                         FusionForecast::Metrics{1.0, 2.0, 0.0, 90},
                                                         std::nullopt, std::nullopt};
        serve(served);
        FusionForecastView page(*forecast);
        TestSupport::wait(forecast->refresh(true));
        // Outlook, look back, accuracy and model follow a turn after the top.
        QTRY_VERIFY(!page.pending());
        QVERIFY(!page.findChild<QWidget*>("fusionEmpty")->isVisibleTo(&page));
        QVERIFY(!page.findChild<QWidget*>("fusionMessage")->isVisibleTo(&page));
        QCOMPARE(text(&page, "fusionSiteName"), QString("Dach Süd · 9,8 kWp · Wechselrichter — kW"));
        QVERIFY(text(&page, "fusionStand").endsWith(" · Europe/Brussels · vom Server geladen"));
        QVERIFY(!page.findChild<QWidget*>("fusionStale")->isVisibleTo(&page));
        // Table labels are named by row and column. Tomorrow has no band and no percentage, and
        // each missing part gets its own dash.
        QCOMPARE(text(&page, "fusionOutlookTable.2.4"), QString("— – —"));
        QCOMPARE(text(&page, "fusionOutlookTable.2.5"), QString("— %"));
        QCOMPARE(text(&page, "fusionOutlookTable.1.1"), QString("30,0"));
        QCOMPARE(text(&page, "fusionAccuracyPeriod"), QString("1. Jan. 2026 bis —"));
        QCOMPARE(text(&page, "fusionAccuracyTable.1.1"), QString("1,0"));
        QCOMPARE(text(&page, "fusionAccuracyTable.2.1"), QString("—"));
        QCOMPARE(text(&page, "fusionAccuracyTable.3.3"), QString("—"));
        auto* source = page.findChild<QLabel*>("fusionLinkSource");
        QCOMPARE(source->property("address").toUrl(), m_peer->url(QString::fromLatin1(path)));
        QVERIFY(!page.findChild<QWidget*>("fusionModelUncertainty"));

        // A later now marks the same document stale without redrawing the charts.
        QChartView* outlook = page.findChild<QChartView*>("fusionOutlookChart");
        m_now = m_now.addSecs(120);
        TestSupport::wait(forecast->refresh(false));
        // Still two requests, the refused one and the successful one: a refresh that is not forced
        // sends nothing this soon after the last.
        QCOMPARE(m_peer->requests().size(), 2);
        QVERIFY(page.findChild<QWidget*>("fusionStale")->isVisibleTo(&page));
        // The same pointer shows that the chart was neither rebuilt nor replaced just to mark the
        // page as stale.
        QCOMPARE(page.findChild<QChartView*>("fusionOutlookChart"), outlook);

        // Without performance, no accuracy group.
        served = document();
        // The clock moves on by an hour, and the new document is stamped 30 seconds before that
        // time, so it counts as fresh again.
        m_now = m_now.addSecs(3600);
        served.generatedAt = Dates::internetDateTime(m_now.addSecs(-30));
        serve(served);
        TestSupport::wait(forecast->refresh(true));
        // The group has to be removed and not merely hidden, since findChild would also find a
        // hidden one.
        QVERIFY(!page.findChild<QGroupBox*>("fusionAccuracy"));
        QVERIFY(!page.findChild<QWidget*>("fusionStale")->isVisibleTo(&page));

        // A second store reads the cache and says so when the server fails.
        m_peer->serve(path, 503, "");
        // This store has loaded nothing itself. Its document can only come from the data folder
        // that the first store wrote to.
        auto cached = store();
        FusionForecastView local(*cached);
        TestSupport::wait(cached->load());
        QVERIFY(text(&local, "fusionStand").endsWith("lokal gespeicherter Stand"));
        QVERIFY(local.findChild<QWidget*>("fusionMessage")->isVisibleTo(&local));
    }

    // The picker starts at 90 days; an empty range is decided by its days.
    void lookBackOnThePage()
    {
        auto forecast = store();
        FusionForecast served = document();
        served.history.clear();
        // The 120 days have no values at all, yet the chart is built, because the days exist. Only
        // a history without days gives the empty text.
        for (int i = 1; i <= 120; ++i)
            served.history.append(day(Dates::key(Dates::day(m_now).addDays(-i)), std::nullopt, {}, {}));
        serve(served);
        FusionForecastView page(*forecast);
        TestSupport::wait(forecast->refresh(true));
        // The look back is built a turn later and prepared off the GUI thread.
        QTRY_VERIFY(!page.pending());
        QCOMPARE(page.historyDays(), 90);
        QVERIFY(page.findChild<QAbstractButton*>("fusionRange.90")->isChecked());
        QVERIFY(page.findChild<QChartView*>("fusionHistoryChart"));
        QVERIFY(!page.findChild<QLabel*>("fusionHistoryEmpty"));
        // The button for range 0 selects all days.
        page.findChild<QAbstractButton*>("fusionRange.0")->click();
        QCOMPARE(page.historyDays(), 0);

        served.history.clear();
        served.generatedAt = Dates::internetDateTime(m_now.addSecs(-30));
        serve(served);
        TestSupport::wait(forecast->refresh(true));
        QTRY_VERIFY(!page.pending());
        QVERIFY(page.findChild<QLabel*>("fusionHistoryEmpty"));
        QVERIFY(!page.findChild<QChartView*>("fusionHistoryChart"));
    }

    // Ranges, chart settings and new documents draw into the charts that
    // are there; of several range requests in a row the last one is shown.
    void chartsAreRedrawnInPlace()
    {
        auto forecast = store();
        FusionForecast served = document();
        // Days are appended newest first and the count exceeds every range used here, so each
        // range gives a different number of values.
        served.history.clear();
        for (int i = 1; i <= 400; ++i)
            served.history.append(day(Dates::key(Dates::day(m_now).addDays(-i)), 5 + i % 9, {}, {}));
        serve(served);
        FusionForecastView page(*forecast);
        TestSupport::wait(forecast->refresh(true));
        QTRY_VERIFY(!page.pending());
        auto* outlook = page.findChild<QChartView*>("fusionOutlookChart");
        auto* history = page.findChild<QChartView*>("fusionHistoryChart");
        QVERIFY(outlook && history);
        QVERIFY(history->accessibleDescription().contains("Fusion: 90 Werte"));

        // Two clicks with no event loop between them put two requests under way. The result for
        // all 400 days must not overwrite the later choice of 30, whichever is ready first.
        page.findChild<QAbstractButton*>("fusionRange.0")->click();
        page.findChild<QAbstractButton*>("fusionRange.30")->click();
        QTRY_VERIFY(!page.pending());
        QCOMPARE(page.findChild<QChartView*>("fusionHistoryChart"), history);
        QVERIFY(history->accessibleDescription().contains("Fusion: 30 Werte"));

        ChartSettings::setPresentation(ChartSettings::bars);
        // In line form the symbols are called "Fusion" too, so the name alone proves nothing. An
        // area series under that name means bars.
        const auto drawsBars = [](QChartView* view) {
            for (QAbstractSeries* series : view->chart()->series())
                if (series->name() == "Fusion")
                    return qobject_cast<QAreaSeries*>(series) != nullptr;
            return false;
        };
        // The redraw follows the setting with a delay, so both charts are checked until they have
        // changed.
        QTRY_VERIFY(drawsBars(history) && drawsBars(outlook));
        QCOMPARE(page.findChild<QChartView*>("fusionOutlookChart"), outlook);
        QCOMPARE(page.findChild<QChartView*>("fusionHistoryChart"), history);

        // A range asked for while a new document is still being sorted
        // shows the new document's days.
        served.history = served.history.mid(0, 200);
        served.generatedAt = Dates::internetDateTime(m_now.addSecs(-30));
        serve(served);
        TestSupport::wait(forecast->refresh(true));
        // The click comes while the new document is still being prepared. Taking the days from the
        // old one would give 400 values instead of 200.
        page.findChild<QAbstractButton*>("fusionRange.0")->click();
        QTRY_VERIFY(!page.pending());
        QCOMPARE(page.findChild<QChartView*>("fusionHistoryChart"), history);
        QVERIFY2(history->accessibleDescription().contains("Fusion: 200 Werte"),
                 qPrintable(history->accessibleDescription()));
    }

    // load() on showing, then a refresh after each sleep; hiding ends the
    // loop at its next wake without a further refresh.
    void refreshLoopEndsWhenThePageIsLeft()
    {
        auto forecast = store();
        serve(document());
        // Declared before the page, whose loop waits on it, so that it is destroyed after the
        // page.
        Gate gate;
        FusionForecastView page(*forecast);
        page.setSleep([&gate]() -> QCoro::Task<void> {
            ++gate.sleeps;
            co_await qCoro(&gate, &Gate::opened);
        });
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(gate.sleeps, 1, 10000);
        // Showing the page loads once before the first sleep, so one request and one sleep belong
        // together.
        QCOMPARE(m_peer->requests().size(), 1);
        QVERIFY(forecast->feed());
        QVERIFY(page.refreshLoopRunning());

        // Without moving the clock by a full interval the store would not consider a refresh due
        // and would send nothing.
        m_now = m_now.addSecs(FusionForecastStore::refreshIntervalSeconds);
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(gate.sleeps, 2, 10000);
        QCOMPARE(m_peer->requests().size(), 2);

        page.hide();
        // Hiding does not end a loop that is asleep, so a spy created now still catches the end.
        // The clock is moved again so that a refresh would be due, and the unchanged request count
        // shows that none was made.
        QSignalSpy ended(&page, &FusionForecastView::refreshLoopEnded);
        m_now = m_now.addSecs(FusionForecastStore::refreshIntervalSeconds);
        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QVERIFY(!page.refreshLoopRunning());
        QCOMPARE(m_peer->requests().size(), 2);
        QCOMPARE(gate.sleeps, 2);
    }

    // The panel's day: the picked one while the document lists it.
    void summaryPanelKeepsThePickedDay()
    {
        const FusionForecast first = ForecastFixtures::document();
        FusionSummaryPanel panel(first);
        auto* picker = panel.findChild<QComboBox*>("summaryDayPicker");
        QCOMPARE(panel.date(), QString("2026-05-01"));
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemText(1), QString("2. Mai 2026"));
        QCOMPARE(picker->currentIndex(), 0);
        picker->setCurrentIndex(1);
        // QComboBox emits activated only when a user picks an entry and not on setCurrentIndex, so
        // the test emits it itself.
        emit picker->activated(1);
        QCOMPARE(panel.date(), QString("2026-05-02"));
        QCOMPARE(panel.findChild<QLabel*>("summaryDay")->text(), QString("2. Mai 2026"));

        FusionForecast later = first;
        later.forecast.removeLast();
        panel.setFeed(later);
        // The pick itself is kept and only the shown day falls back to the first one. That is why
        // 2 May returns as soon as a document lists it again.
        QCOMPARE(panel.date(), QString("2026-05-01"));
        QCOMPARE(panel.selectedDay(), std::optional<QString>("2026-05-02"));
        panel.setFeed(first);
        QCOMPARE(panel.date(), QString("2026-05-02"));
    }

    void summaryContentWithAllValuesAndWithNone()
    {
        FusionForecast feed = ForecastFixtures::document();
        // These values sit near the rounding limits: 1.005 prints as 1,00, and the factor 1.125
        // below as 1,12.
        feed.model.coefficientAI = 0.7;
        feed.model.coefficientGTI = 0.35;
        feed.model.scale = 1.005;
        feed.calibration = FusionForecast::Calibration{1.125, 0.184};
        feed.model.trainingSampleCount = 1234;
        // A measured value that is not final changes the status text to say that the yield is
        // provisional.
        feed.current.actualIsFinal = false;
        FusionSummaryContent content(feed, "2026-05-01");
        const FusionForecast::Summary summary = feed.summary("2026-05-01");
        QCOMPARE(text(&content, "summaryDay"), QString("1. Mai 2026"));
        QCOMPARE(text(&content, "summaryProgress"), QString("4,2 von 31,5 kWh"));
        QCOMPARE(text(&content, "summaryDaylight"), QString("20 % des Tageslichts vergangen"));
        QCOMPARE(text(&content, "summaryStatus"),
                 QString("Gemessener Ertrag ist vorläufig; die Prognosen gelten für den gesamten Tag."));
        QCOMPARE(text(&content, "summaryTile.KI.value"), QString("29,0 kWh"));
        QCOMPARE(text(&content, "summaryTile.Hybrid 70/30.value"),
                 FusionSummaryContent::number(summary.hybridKWh(), 1) + " kWh");
        QCOMPARE(text(&content, "summaryBand"), QString("95-%-Band: 25,0 bis 36,0 kWh"));
        // The right-hand side is the delivered Fusion value, not the computed product: 29 × 0.7 +
        // 33 × 0.35 - 0.3 = 31.55, times 1.005 is about 31.7, yet 31,5 is shown. The negative
        // intercept appears as a minus sign with its absolute value.
        QCOMPARE(text(&content, "summaryFormula"),
                 QString("(KI 29,0 × 0,70 + GTI 33,0 × 0,35 \u2212 0,30) × 1,00 ≈ 31,5 kWh"));
        QCOMPARE(text(&content, "summaryFigure.1"), QString("GTI-Faktor 1,12"));
        QCOMPARE(text(&content, "summaryFigure.2"), QString("Trainingstage 1.234"));
        QCOMPARE(text(&content, "summaryFigure.3"), QString("Streuung 18 %"));
        auto* chart = content.findChild<QChartView*>("summaryChart");
        QCOMPARE(chart->accessibleName(), QString("Modellvergleich für 2026-05-01"));
        QVERIFY(chart->accessibleDescription().startsWith("Fusion: 31,5 kWh; KI: 29,0 kWh; GTI: 33,0 kWh; "));
        QVERIFY(!chart->chart()->legend()->isVisible());

        FusionForecast empty = feed;
        // All values of the day are gone while the final flag is set. The missing measurement
        // decides the status text, and the daylight label is not created.
        empty.current = {"2026-05-01", {}, {}, {}, {}, {}, true};
        empty.forecast[0] = day("2026-05-01", {}, {}, {});
        FusionSummaryContent none(empty, "2026-05-01");
        QCOMPARE(text(&none, "summaryProgress"), QString("— von — kWh"));
        QVERIFY(!none.findChild<QLabel*>("summaryDaylight"));
        QCOMPARE(text(&none, "summaryStatus"), QString("Für diesen Tag liegt noch kein Messwert vor."));
        QCOMPARE(text(&none, "summaryTile.Gemessen.value"), QString("— kWh"));
        QCOMPARE(text(&none, "summaryBand"), QString("95-%-Band: — bis — kWh"));
        QCOMPARE(text(&none, "summaryFormula"), QString("Modellformel: erforderliche Werte fehlen."));
        QCOMPARE(none.findChild<QChartView*>("summaryChart")->chart()->series().size(), 0);
    }

    // The energy axis reaches the day's chart maximum (38,88 kWh here); its
    // marks fall on round steps, not on fifths of that maximum.
    void summaryChartMarksRoundSteps()
    {
        FusionSummaryContent content(ForecastFixtures::document(), "2026-05-01");
        content.resize(900, 900);
        content.show();
        auto* view = content.findChild<QChartView*>("summaryChart");
        // The numbers exist only after the chart has been painted, so they are awaited. Three
        // marks are needed to compare two steps.
        QTRY_VERIFY(drawnNumbers(view).size() >= 3);
        const QList<double> marks = drawnNumbers(view);
        QCOMPARE(marks.first(), 0.0);
        const double step = marks[1] - marks[0];
        for (qsizetype i = 2; i < marks.size(); ++i)
            QCOMPARE(marks[i] - marks[i - 1], step);
        // Dividing by the power of ten at or below the step leaves its leading part: 10 / 10 = 1,
        // 5 / 1 = 5. A fifth of 38.88 would be 7.776 and fail.
        const double leading = step / std::pow(10.0, std::floor(std::log10(step)));
        QVERIFY2(QList<double>({1, 2, 2.5, 5}).contains(leading), qPrintable(QString::number(step)));
        QVERIFY(marks.last() <= 38.88);
        auto* axis = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).value(0));
        // Round marks must not stretch or shorten the axis. It still ends at the summary's own
        // maximum, above the last mark.
        QCOMPARE(axis->max(),
                 FusionForecast(ForecastFixtures::document()).summary("2026-05-01").chartMaximum());
    }

    // Each tile lies on its model's colour at 7 % over the page.
    void summaryTilesAreTinted()
    {
        FusionSummaryContent content(ForecastFixtures::document(), "2026-05-01");
        content.resize(900, 900);
        content.show();
        QVERIFY(QTest::qWaitForWindowExposed(&content));
        for (FusionForecast::Comparison model : FusionForecast::allComparisons()) {
            auto* tile = content.findChild<QWidget*>("summaryTile." + FusionForecast::rawValue(model));
            QVERIFY(tile);
            // Inside the tile's margin, beside its texts.
            const QColor inside = tile->grab().toImage().pixelColor(6, tile->height() / 2);
            const QColor page = tile->palette().color(QPalette::Window);
            const QColor tint = FusionSummaryContent::color(model);
            // The tint covers 7 % and the page shows through with 93 %: a channel of 255 under a
            // tint of 0 gives about 237. A difference of 2 per channel allows for rounding to
            // whole colour values.
            const auto blended = [](int under, int over) { return under * 0.93 + over * 0.07; };
            QVERIFY2(std::abs(inside.red() - blended(page.red(), tint.red())) <= 2 &&
                         std::abs(inside.green() - blended(page.green(), tint.green())) <= 2 &&
                         std::abs(inside.blue() - blended(page.blue(), tint.blue())) <= 2,
                     qPrintable(FusionForecast::rawValue(model) + ": " + inside.name()));
        }
    }

    void summaryPointsFormulaAndMarker()
    {
        FusionForecast::Summary summary;
        // GTI is left empty, and the hybrid of KI and GTI is missing with it. Both fall between KI
        // and the measured value, whose segment therefore rises to 2, so no line joins it to KI.
        summary.fusionKWh = 10;
        summary.aiKWh = 9;
        summary.actualKWh = 4;
        QList<std::pair<QString, int>> got;
        for (const FusionSummaryContent::Point& point : FusionSummaryContent::points(summary))
            got.append({FusionForecast::rawValue(point.model), point.segment});
        QCOMPARE(got, (QList<std::pair<QString, int>>{{"Fusion", 0}, {"KI", 0}, {"Gemessen", 2}}));

        summary.gtiKWh = 12;
        FusionForecast::Model model;
        model.coefficientAI = 0.5;
        model.coefficientGTI = 0.5;
        model.intercept = 0;
        model.scale = 1;
        // A zero intercept is written with a plus. The result is again the given Fusion value
        // 10,0, although 9 × 0.5 + 12 × 0.5 is 10.5.
        QVERIFY(FusionSummaryContent::formula(summary, model).contains(" + 0,00) × 1,00 ≈ 10,0 kWh"));
        QCOMPARE(FusionSummaryContent::markerLeft(300, 0, 10), 0.0);
        // The result is 1.5 short of the middle of 300, while a value of zero stays at the left
        // edge and does not go below 0.
        QCOMPARE(FusionSummaryContent::markerLeft(300, 5, 10), 148.5);
        QCOMPARE(FusionSummaryContent::number(0.125, 2), QString("0,12"));
        // -2.5 goes to the even -2 and carries a plain hyphen, unlike the formula, which uses the
        // typographic minus.
        QCOMPARE(FusionSummaryContent::number(-2.5, 0), QString("-2"));
        QCOMPARE(FusionSummaryContent::dayText("2026-02-30", true), QString("2026-02-30"));
    }

    void screenshots()
    {
        auto forecast = store();
        FusionForecast served = document();
        // The document already holds yesterday, so the added days begin two days back and none
        // appears twice.
        for (int i = 2; i <= 40; ++i)
            served.history.append(day(Dates::key(Dates::day(m_now).addDays(-i)), 20 + i % 7, {}, {}));
        for (Day& entry : served.history)
            entry.actualKWh = entry.fusionKWh ? std::optional(*entry.fusionKWh - 1.5) : std::nullopt;
        serve(served);
        FusionForecastView page(*forecast);
        page.resize(1100, 3000);
        page.show();
        // No refresh is called here: showing the page starts the load, and the test waits for the
        // store to have a document.
        QTRY_VERIFY_WITH_TIMEOUT(forecast->feed().has_value(), 10000);
        QTRY_VERIFY(!page.pending());
        // Parts built after showing appear with the next pass of the event loop.
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        // Saving an image does not create folders, so the folder has to exist first.
        QDir().mkpath(folder);
        QVERIFY(page.grab().save(folder + "/fusion-forecast-lines.png"));
        ChartSettings::setPresentation(ChartSettings::bars);
        // Lets the pending redraw happen before the picture is taken. Otherwise it could still
        // show lines.
        QCoreApplication::processEvents();
        QVERIFY(page.grab().save(folder + "/fusion-forecast-bars.png"));
        auto* panel = page.findChild<FusionSummaryPanel*>();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(panel->grab().save(folder + "/fusion-summary-bars.png"));
    }
};

ENLUMO_TEST(FusionForecastViewTest)
#include "tst_FusionForecastView.moc"
