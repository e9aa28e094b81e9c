/*
 * Shows the solar forecast held by a store as one scrolling page, from the site line and summary
 * down to outlook, look back, accuracy and model. Store signals lead to rebuild() or just to
 * showState(); rebuild() makes the upper parts at once and leaves the lower ones to a deferred
 * build. showLower() then compares each section with the document last shown and renews those that
 * differ. Chart values pass through sorted(), pointsOf() and chartData() into draw(), for the look
 * back by way of a pool thread. While the page is visible, a coroutine loop keeps asking the store
 * to refresh.
 */
#include "FusionForecastView.h"

#include "DayChart.h"
#include "DeferredParts.h"
#include "FusionSummaryPanel.h"
#include "core/Dates.h"
#include "core/NumberText.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/Source.h"
#include "forecast/FusionForecastStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "platform/PoolRun.h"
#include "ui/ChartDescription.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Link.h"
#include "ui/views/Style.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotimer.h>

namespace {

// Works on its own copy, so the caller's list keeps its order. Keys are compared as text, which
// gives date order for keys written year first with fixed widths. Days with the same key stay in
// the order they came in, because the sort is stable.
QList<FusionForecast::Day> sortedByKey(QList<FusionForecast::Day> days)
{
    std::stable_sort(
        days.begin(), days.end(),
        [](const FusionForecast::Day& a, const FusionForecast::Day& b) { return a.date < b.date; });
    return days;
}

// The accessible name is a copy of the text at this moment. Labels that are filled later, such as
// the site name and the data status, need setAccessibleName() again after each setText().
QLabel* named(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    label->setAccessibleName(label->text());
    return label;
}

// A label with a symbol in orange: the store's message and the stale warning.
QWidget* warning(const QString& symbol, const QString& name, QLabel** textOut, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::symbol(symbol).pixmap(16, 16));
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel* text = Style::label(QString(), Style::TextStyle::body, row);
    // The label takes the row's name plus "Text", so fusionStale gives fusionStaleText. It starts
    // empty and goes back through textOut: the caller fills the label but shows or hides the row,
    // so symbol and text appear together.
    text->setObjectName(name + QStringLiteral("Text"));
    Style::setTextColor(text, Style::orange());
    layout->addWidget(text, 1);
    *textOut = text;
    return row;
}

// The path has to begin with a slash: once a host is set, QUrl treats a path without one as
// invalid and the link would have no address.
QUrl onMakerHost(const QString& path)
{
    QUrl address;
    address.setScheme(QStringLiteral("https"));
    address.setHost(feedHost());
    address.setPath(path);
    return address;
}

QGroupBox* box(const QString& title, const QString& name, QWidget* parent, int spacing)
{
    QGroupBox* group = Style::group(title, name, parent, spacing, 10);
    return group;
}

// Tests whether a count is there, not its value: a count of 0 prints as 0, and the dash stands for
// a count the source left out.
QString plainCount(const std::optional<qint64>& count)
{
    return count ? QString::number(*count) : QStringLiteral("—");
}

} // namespace

// The model name in front keeps the points of different series on the same day apart.
QString FusionForecastView::PlotPoint::id() const
{
    return model + QLatin1Char('/') + Dates::key(date);
}

// The date is enough here, as a chart has a single band.
QString FusionForecastView::BandPoint::id() const
{
    return Dates::key(date);
}

// The order matters: widgets first, then the signals and m_lower, and rebuild() last. The store
// may hold a feed already, and rebuild() then needs the status widgets, the content column and
// m_lower at once. m_sleep is the pause between two rounds of refreshLoop(), set to 60 seconds
// here.
FusionForecastView::FusionForecastView(FusionForecastStore& store, QWidget* parent)
    : QWidget(parent), m_store(store),
      m_sleep([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::seconds(60)); })
{
    setObjectName(QStringLiteral("fusionForecastView"));
    setAccessibleName(QStringLiteral("Fusion Forecast"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    outer->addWidget(scroll);
    QVBoxLayout* column = Style::scrollPage(scroll, 22);

    auto* header = new AdaptiveRow(scroll->widget());
    auto* titles = new QWidget(header);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(4);
    QLabel* title = Style::label(QStringLiteral("Fusion Forecast"), Style::TextStyle::largeTitle, titles);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleColumn->addWidget(named(title, QStringLiteral("fusionTitle")));
    titleColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Solarprognose · Wettermodell, KI und gemessener "
                                                   "Ertrag"),
                                    Style::TextStyle::body, titles),
              QStringLiteral("fusionSubtitle")));
    // The titles are the flexible space: the subtitle keeps to one line where
    // the width allows, and the button stands at the trailing edge.
    header->addFlexibleWidget(titles);
    QWidget* actions = Style::sideBySide(header);
    auto* busy = new QProgressBar(actions);
    busy->setObjectName(QStringLiteral("fusionBusy"));
    busy->setAccessibleName(QStringLiteral("Lädt"));
    // An empty range makes the bar show activity without a percentage, since busy() tells nothing
    // about progress.
    busy->setRange(0, 0);
    busy->setMaximumWidth(60);
    busy->setTextVisible(false);
    m_busy = busy;
    actions->layout()->addWidget(busy);
    m_refresh = Style::button(QStringLiteral("Aktualisieren"), QStringLiteral("fusionRefresh"), actions,
                              QStringLiteral("arrow.clockwise"));
    m_refresh->setAccessibleName(QStringLiteral("Aktualisieren"));
    actions->layout()->addWidget(m_refresh);
    header->addTrailingWidget(actions);
    column->addWidget(header);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // The store outlives the page, so the forced refresh runs to its end.
        QCoro::connect(m_store.refresh(true), &m_store, [] {});
    });

    m_messageRow = warning(QStringLiteral("exclamationmark.triangle"), QStringLiteral("fusionMessage"),
                           &m_message, scroll->widget());
    column->addWidget(m_messageRow);

    auto* empty = new EmptyState(QStringLiteral("cloud.sun"), QStringLiteral("Noch keine Forecast-Daten"),
                                 QString(), scroll->widget());
    empty->setObjectName(QStringLiteral("fusionEmpty"));
    m_empty = empty;
    column->addWidget(empty);

    m_content = new QWidget(scroll->widget());
    m_content->setObjectName(QStringLiteral("fusionContent"));
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(22);
    column->addWidget(m_content);
    // The stretch takes the spare height, so a short page, such as the empty state, stays at the
    // top.
    column->addStretch(1);

    // A new feed is the one store signal that rebuilds content. The other four change status
    // texts, visibility and the refresh button, so a clock tick or a busy change draws no chart.
    connect(&m_store, &FusionForecastStore::feedChanged, this, &FusionForecastView::rebuild);
    connect(&m_store, &FusionForecastStore::busyChanged, this, &FusionForecastView::showState);
    connect(&m_store, &FusionForecastStore::messageChanged, this, &FusionForecastView::showState);
    connect(&m_store, &FusionForecastStore::localChanged, this, &FusionForecastView::showState);
    connect(&m_store, &FusionForecastStore::nowChanged, this, &FusionForecastView::showState);
    // Outlook, look back, accuracy and model lie below the first screen.
    m_lower = new DeferredParts(
        [this] {
            // The feed may have gone while the build waited. m_outlookChart then stays unset, so
            // buildContent() asks again with the next feed. The feed is read here rather than
            // captured with the request, so a document that arrived during the wait is the one
            // shown.
            if (!m_store.feed())
                return;
            buildLower();
            showLower(*m_store.feed());
            showState();
        },
        this);
    // Only the day charts follow the chart settings; the summary follows them itself.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { redrawCharts(); });
    // Shows what the store holds already; without this call the page would stay unfilled until the
    // next feedChanged.
    rebuild();
}

FusionForecastView::~FusionForecastView()
{
    // A sleeping loop holds its own share of the token, so it can still read it after the view is
    // gone and ends when it wakes.
    if (m_cancelLoop)
        *m_cancelLoop = true;
}

// The order is a contract: pointsOf() picks its series by index, colors() matches it entry by
// entry, and chartData() walks the points in this order. A new or moved name needs all three
// changed together.
const QStringList& FusionForecastView::names()
{
    static const QStringList table{QStringLiteral("Fusion"), QStringLiteral("KI"), QStringLiteral("GTI"),
                                   QStringLiteral("Ist")};
    return table;
}

// Read with the same index as names(), so it needs at least as many entries: Fusion, KI, GTI and
// Ist, in that order.
const QList<QColor>& FusionForecastView::colors()
{
    static const QList<QColor> table{EnergyPalette::generation(), EnergyPalette::studio(),
                                     EnergyPalette::gti(), EnergyPalette::house()};
    return table;
}

// dates runs parallel to days: entry i is the parsed key of day i, empty when the key can't be
// read. Ranges and series then work on parsed dates without parsing again, and whoever drops a day
// has to drop both entries.
FusionForecastView::SortedDays FusionForecastView::sorted(QList<FusionForecast::Day> days)
{
    SortedDays result{sortedByKey(std::move(days)), {}};
    result.dates.reserve(result.days.size());
    for (const FusionForecast::Day& day : result.days)
        result.dates.append(Dates::parse(day.date));
    return result;
}

// Sorting comes first because pointsOf() finds gaps by comparing a day with the one before it;
// unsorted days would break a line at every step back.
QList<FusionForecastView::PlotPoint> FusionForecastView::plotPoints(const QList<FusionForecast::Day>& days,
                                                                    bool history)
{
    return pointsOf(sorted(days), history);
}

// Turns each series into points, numbering unbroken runs of days as segments so that a line
// doesn't bridge a gap. Values on 1, 2 and 4 June get segments 1, 1 and 2. The count starts again
// for each series, so a segment number means something only together with its model.
QList<FusionForecastView::PlotPoint> FusionForecastView::pointsOf(const SortedDays& days, bool history)
{
    using Field = std::optional<double> FusionForecast::Day::*;
    QList<std::pair<QString, Field>> series{{names()[0], &FusionForecast::Day::fusionKWh}};
    if (history) {
        series.append({names()[3], &FusionForecast::Day::actualKWh});
    } else {
        series.append({names()[1], &FusionForecast::Day::aiKWh});
        series.append({names()[2], &FusionForecast::Day::gtiKWh});
    }
    QList<PlotPoint> result;
    result.reserve(days.days.size() * series.size());
    for (const auto& [name, field] : series) {
        std::optional<QDate> previous;
        int segment = 0;
        for (qsizetype index = 0; index < days.days.size(); ++index) {
            const std::optional<QDate>& date = days.dates[index];
            const std::optional<double> value = days.days[index].*field;
            // A day without a readable date or without this value adds no point and forgets the
            // previous day, so the next value opens a new segment. Other series aren't affected,
            // as each walks the days on its own.
            if (!date || !value) {
                previous.reset();
                continue;
            }
            // The first value of a series finds no previous day and opens segment 1. Two entries
            // for the same day also split the line, because the second isn't one day later than
            // the first.
            if (!previous || *date != previous->addDays(1))
                ++segment;
            result.append({*date, *value, name, segment});
            previous = date;
        }
    }
    return result;
}

// Counts segments as pointsOf() does, but sorts and parses for itself, so it takes days in any
// order. Bounds of 15 and 12 are refused like missing ones: the day is left out and the band
// starts a new segment after it. Equal bounds are kept.
QList<FusionForecastView::BandPoint> FusionForecastView::bandPoints(const QList<FusionForecast::Day>& days)
{
    QList<BandPoint> result;
    std::optional<QDate> previous;
    int segment = 0;
    for (const FusionForecast::Day& day : sortedByKey(days)) {
        const std::optional<QDate> date = Dates::parse(day.date);
        // "not less or equal" also refuses a bound that is no number.
        if (!date || !day.lower95KWh || !day.upper95KWh || !(*day.lower95KWh <= *day.upper95KWh)) {
            previous.reset();
            continue;
        }
        if (!previous || *date != previous->addDays(1))
            ++segment;
        result.append({*date, *day.lower95KWh, *day.upper95KWh, segment});
        previous = date;
    }
    return result;
}

QList<FusionForecast::Day> FusionForecastView::historyRange(const QList<FusionForecast::Day>& history,
                                                            int historyDays)
{
    return rangeOf(sorted(history), historyDays).days;
}

// Counts back from the newest day in the data, not from today, and includes that day. With 31
// March as the newest and 30 days, the cutoff is 31 March minus 29 days, 2 March, which leaves 2
// to 31 March. Days missing inside that span aren't made up for by older ones.
FusionForecastView::SortedDays FusionForecastView::rangeOf(const SortedDays& history, int historyDays)
{
    // Zero stands for everything delivered and returns the list untouched, including days whose
    // date can't be read; a range in days drops those.
    if (historyDays == 0)
        return history;
    // Stays empty when there is no history or the last key can't be read. Every day with a
    // readable date then passes the test below.
    std::optional<QDate> cutoff;
    if (!history.dates.isEmpty())
        if (const std::optional<QDate>& newest = history.dates.last())
            cutoff = newest->addDays(1 - historyDays);
    SortedDays result;
    for (qsizetype index = 0; index < history.days.size(); ++index) {
        const std::optional<QDate>& date = history.dates[index];
        if (date && (!cutoff || *date >= *cutoff)) {
            result.days.append(history.days[index]);
            result.dates.append(date);
        }
    }
    return result;
}

// The four cells match the heading row in showAccuracy(): name, MAE, RMSE, days. A model without
// metrics keeps its row and shows dashes, so the table has the same shape for every document.
QStringList FusionForecastView::metrics(const QString& name,
                                        const std::optional<FusionForecast::Metrics>& metrics)
{
    if (!metrics)
        return {name, QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")};
    return {name, number(metrics->maeKWh), number(metrics->rmseKWh), plainCount(metrics->sampleCount)};
}

QString FusionForecastView::number(std::optional<double> value)
{
    return value ? NumberText::german(*value, 1) : QStringLiteral("—");
}

// A key that can't be parsed is shown as it came, so the table row still tells which entry it
// belongs to.
QString FusionForecastView::day(const QString& key)
{
    const std::optional<QDate> date = Dates::parse(key);
    return date ? Dates::locale().toString(*date, QStringLiteral("d. MMM yyyy")) : key;
}

// Makes a finished chart in one call, on the caller's thread and without touching the page's own
// charts. The page itself keeps view, data and tools apart, so that it can redraw a chart without
// building it again.
QWidget* FusionForecastView::seriesChart(const QList<FusionForecast::Day>& days, bool history,
                                         QWidget* parent)
{
    QChartView* view = dayChart(history);
    draw(view, chartData(sorted(days), history), history);
    return chartTools(view, history, parent);
}

// The object name set here is also the stem for chartTools(), which turns fusionHistoryChart into
// fusionHistoryChartTools.
QChartView* FusionForecastView::dayChart(bool history)
{
    auto* view = new QChartView;
    view->setObjectName(history ? QStringLiteral("fusionHistoryChart")
                                : QStringLiteral("fusionOutlookChart"));
    ChartSurface::prepare(view);
    view->setFixedHeight(260);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

QWidget* FusionForecastView::chartTools(QChartView* view, bool history, QWidget* parent)
{
    auto* tools = new ChartTools(view,
                                 history ? QStringLiteral("Fusion Forecast · Rückblick")
                                         : QStringLiteral("Fusion Forecast · Ausblick"),
                                 QString(), parent);
    tools->setObjectName(view->objectName() + QStringLiteral("Tools"));
    return tools;
}

// Gathers all that draw() needs and touches no widget, so it can run on a pool thread. That is
// also why it works out midnights through Dates instead of DayChart::x(), which belongs to the GUI
// thread. Expects sorted days, with dates parallel to them.
FusionForecastView::ChartData FusionForecastView::chartData(const SortedDays& days, bool history)
{
    ChartData data;
    // Counts the days handed in, even those that give no point; showHistoryChart() takes zero as
    // "no history".
    data.days = days.days.size();
    data.description = {history ? QStringLiteral("Historische Prognosen und Ertrag")
                                : QStringLiteral("Fusion Forecast Ausblick"),
                        QStringLiteral("kWh"),
                        {}};
    for (const std::optional<QDate>& date : days.dates)
        if (date)
            data.midnights.insert(date->toJulianDay(), double(Dates::startOfDay(*date).toMSecsSinceEpoch()));
    // Widens the x range by every date, but the y range by finite values alone: an infinite or
    // undefined number would otherwise leave the axis without usable ends.
    const auto note = [&](QDate date, double value) {
        data.first = data.first ? std::min(*data.first, date) : date;
        data.last = data.last ? std::max(*data.last, date) : date;
        if (std::isfinite(value)) {
            data.low = std::min(data.low, value);
            data.high = std::max(data.high, value);
        }
    };
    if (!history) {
        data.band = bandPoints(days.days);
        for (const BandPoint& point : data.band) {
            note(point.date, point.low);
            note(point.date, point.high);
        }
    }
    const QList<PlotPoint> points = pointsOf(days, history);
    // The points come series by series, in the order of names().
    for (qsizetype index = 0, at = 0; index < names().size(); ++index) {
        DayChart::Series entry{names()[index], colors()[index], {}};
        EnergyChartAccessibility::Series described{names()[index], {}};
        entry.values.reserve(days.days.size());
        described.points.reserve(days.days.size());
        // The cursor runs on across the names instead of starting again. In the look back, KI and
        // GTI match nothing and leave it in place: with 30 points each, Fusion takes 0 to 29 and
        // Ist 30 to 59. A model out of order would stop the cursor and lose the points behind it.
        for (; at < points.size() && points[at].model == entry.name; ++at) {
            const PlotPoint& point = points[at];
            entry.values.append({point.date, point.value, point.segment});
            // The lookup finds an entry for each point, since points come from days with a
            // readable date and those were all entered above.
            const qint64 midnight = qint64(data.midnights.value(point.date.toJulianDay()));
            described.points.append({QDateTime::fromMSecsSinceEpoch(midnight, Qt::UTC), point.value});
            note(point.date, point.value);
        }
        // A series without values gets neither a legend entry nor a place in the description, such
        // as KI and GTI in the look back.
        if (entry.values.isEmpty())
            continue;
        data.series.append(entry);
        data.description.series.append(described);
    }
    return data;
}

// Replaces the chart's whole content, so it serves first drawing and redrawing alike. The
// midnights are handed over first because the band, the marks and the axes below are all placed by
// them.
void FusionForecastView::draw(QChartView* view, const ChartData& data, bool history)
{
    DayChart::remember(data.midnights);
    QChart* chart = view->chart();
    ChartSurface::clear(chart);
    if (!history) {
        QColor fill = EnergyPalette::generation();
        fill.setAlphaF(0.32f);
        const QList<BandPoint>& band = data.band;
        // One area per segment, as a single area would fill the gaps between them. Segments 1, 1,
        // 2 give two areas: the first takes indexes 0 and 1, then start moves to 2 for the second.
        // The inner loop takes at least one point, so the outer one ends.
        for (qsizetype start = 0; start < band.size();) {
            qsizetype end = start;
            auto* upper = new QLineSeries;
            auto* lower = new QLineSeries;
            while (end < band.size() && band[end].segment == band[start].segment) {
                upper->append(DayChart::x(band[end].date), band[end].high);
                lower->append(DayChart::x(band[end].date), band[end].low);
                ++end;
            }
            auto* area = new QAreaSeries(upper, lower);
            // The area does not own its edges; clearing the chart deletes the area.
            upper->setParent(area);
            lower->setParent(area);
            area->setName(QStringLiteral("Band/%1").arg(band[start].segment));
            area->setColor(fill);
            area->setBorderColor(fill);
            // The areas are added before the marks, so the lines or bars lie on top of the band.
            // Hiding from the legend follows, because a series has legend markers only once it
            // belongs to the chart.
            chart->addSeries(area);
            DayChart::hideFromLegend(chart, area);
            start = end;
        }
    }
    DayChart::addMarks(chart, data.series, history ? 10 : 28);
    // Stands in for both ends of the x axis when no point gave a date, so even an empty chart has
    // a valid span of one day.
    const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
    DayChart::addAxes(chart, data.first.value_or(today), data.last.value_or(today), QStringLiteral("kWh"),
                      data.low, data.high);
    // The description keeps every value, however thinly the lines are drawn.
    ChartAccessibility::describe(view, data.description);
}

// True while parts of the page are still to come. The deferred build starts the first look back
// within its own turn, so the event loop sees no moment between the two at which this is false too
// early.
bool FusionForecastView::pending() const
{
    return m_lower->pending() || m_historyPending;
}

// Also works before the lower parts exist: the number is kept, buildLower() checks the matching
// button, and showHistory() returns until there is a column to fill.
void FusionForecastView::setHistoryDays(int days)
{
    if (m_historyDays == days)
        return;
    m_historyDays = days;
    // Needed when the range is set by code rather than by a click. setChecked() doesn't emit
    // idClicked, so this doesn't call back into the method.
    if (m_range)
        if (QAbstractButton* button = m_range->button(days))
            button->setChecked(true);
    showHistory();
}

void FusionForecastView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A loop of an earlier showing may still sleep: it ends on its own token.
    if (m_cancelLoop)
        *m_cancelLoop = true;
    // A fresh token for each showing. Setting the old one back to false would revive a loop that
    // is still asleep, and two loops would then refresh side by side.
    m_cancelLoop = std::make_shared<bool>(false);
    m_loopRunning = true;
    QCoro::connect(refreshLoop(m_cancelLoop), this, [] {});
}

void FusionForecastView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the page ends the loop and nothing else: a running refresh finishes.
    if (m_cancelLoop)
        *m_cancelLoop = true;
}

// Loads once for each showing, then sleeps and refreshes in turn. View and store can both go away
// during an await, so they are held as guarded pointers and checked again after the pauses. The
// token comes by value, so it outlives the view.
QCoro::Task<void> FusionForecastView::refreshLoop(std::shared_ptr<bool> cancelled)
{
    QPointer<FusionForecastView> self(this);
    QPointer<FusionForecastStore> store(&m_store);
    // Tells whether to stop and reports the end on the way. After hiding and showing again, the
    // older loop finds another token in m_cancelLoop and leaves silently; without that comparison
    // it would mark the newer loop as ended.
    const auto ended = [&] {
        if (self && !*cancelled)
            return false;
        if (self && m_cancelLoop == cancelled) {
            m_loopRunning = false;
            emit refreshLoopEnded();
        }
        return true;
    };
    co_await store->load();
    while (!ended()) {
        // The copy lives in the coroutine's frame, so the function object behind the sleeping task
        // stays alive even if the view is destroyed meanwhile.
        const Sleep sleep = m_sleep;
        co_await sleep();
        // Checked again after the pause, so a page hidden during the sleep asks for no further
        // refresh.
        if (ended() || !store)
            co_return;
        co_await store->refresh(false);
    }
}

// Without a feed the summary goes, and with it the picked day. The other parts stay built inside
// the hidden content widget, and m_shown still describes them, so a returning document renews just
// what differs.
void FusionForecastView::rebuild()
{
    showState();
    if (const std::optional<FusionForecast>& feed = m_store.feed())
        buildContent(*feed);
    else {
        delete m_summary;
        m_summary = nullptr;
    }
}

// Can run at any time after the constructor has made the status widgets, with or without content.
// It reads everything afresh from the store, so the signals connected to it need no arguments.
void FusionForecastView::showState()
{
    const bool busy = m_store.busy();
    m_busy->setVisible(busy);
    m_refresh->setEnabled(!busy);
    m_message->setText(m_store.message());
    m_message->setAccessibleName(m_store.message());
    m_messageRow->setVisible(!m_store.message().isEmpty());
    const std::optional<FusionForecast>& feed = m_store.feed();
    m_empty->setVisible(!feed);
    m_content->setVisible(feed.has_value());
    static_cast<EmptyState*>(m_empty)->setText(
        busy ? QStringLiteral("Die Prognose wird geladen …")
             : QStringLiteral("Bitte Verbindung prüfen und erneut aktualisieren."));
    // The site block is built later than the status row. buildContent() therefore calls this
    // method again at its end, which fills the status line for the first time.
    if (!feed || !m_stand)
        return;
    // A time that can't be read is shown as the text the feed gave, so the line still says
    // something about the data's age.
    const std::optional<QDateTime> generated = feed->generatedDate();
    const QString when =
        generated ? Dates::locale().toString(Dates::inZone(*generated), QStringLiteral("d. MMM yyyy, HH:mm"))
                  : feed->generatedAt;
    m_stand->setText(QStringLiteral("Stand: ") + when + QStringLiteral(" · ") + feed->timeZone +
                     QStringLiteral(" · ") +
                     (m_store.local() ? QStringLiteral("lokal gespeicherter Stand")
                                      : QStringLiteral("vom Server geladen")));
    m_stand->setAccessibleName(m_stand->text());
    m_stale->setVisible(feed->stale(m_store.now()));
}

// The site block is built once and then just refilled. m_outlookChart tells whether the lower
// parts exist: if so they are updated at once, otherwise the build is requested, and repeating
// that while it waits does no harm.
void FusionForecastView::buildContent(const FusionForecast& feed)
{
    if (!m_siteName)
        buildSite();
    showSite(feed);
    // The summary panel stays, so a picked day survives new documents.
    if (m_summary) {
        m_summary->setFeed(feed);
    } else {
        m_summary = new FusionSummaryPanel(feed, m_content);
        // Index 1 puts the panel right below the site block, also when it is made again after the
        // lower parts are in the column.
        m_contentColumn->insertWidget(1, m_summary);
    }
    if (m_outlookChart)
        showLower(feed);
    else
        m_lower->request();
    showState();
}

// Needs buildLower() to have run, as it draws into that chart and those columns. Each section is
// compared with the document shown before: a refresh that brings the same history and a new
// outlook leaves the look back and its chart alone.
void FusionForecastView::showLower(const FusionForecast& feed)
{
    const bool built = m_shown.has_value();
    if (!built || feed.forecast != m_shown->forecast) {
        // The data is kept as a member so that redrawCharts() can draw again without working it
        // out anew.
        m_outlook = chartData(sorted(feed.forecast), false);
        draw(m_outlookChart, m_outlook, false);
        showOutlookTable(sortedByKey(feed.forecast));
    }
    if (!built || feed.history != m_shown->history) {
        // The sorted days belong to the old document and have to go before showHistory(), which
        // would otherwise reuse them and show the old history.
        m_historyList = feed.history;
        m_history.reset();
        showHistory();
    }
    if (!built || feed.performance != m_shown->performance)
        showAccuracy(feed.performance);
    // The address comes from the connection settings, not from the feed, so it is compared on its
    // own: the link is renewed even if the model is unchanged.
    const QUrl source = ConnectionPreferences::url(
        QStringLiteral("fusion"), ConnectionSettings::defaults().value(QStringLiteral("fusion")));
    if (!built || feed.model != m_shown->model || source != m_shownSource)
        showModel(feed.model, source);
    // Stored last, since the comparisons above need the previous document.
    m_shown = feed;
    m_shownSource = source;
}

// Makes the labels that showSite() and showState() fill later. It is the first block put into the
// content column, and the summary's index relies on that.
void FusionForecastView::buildSite()
{
    QWidget* parent = m_content;
    auto* site = new QWidget(parent);
    site->setObjectName(QStringLiteral("fusionSite"));
    auto* siteColumn = new QVBoxLayout(site);
    siteColumn->setContentsMargins(0, 0, 0, 0);
    siteColumn->setSpacing(6);
    m_siteName =
        named(Style::label(QString(), Style::TextStyle::headline, site), QStringLiteral("fusionSiteName"));
    siteColumn->addWidget(m_siteName);
    siteColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Anlage laut Forecast-Quelle; keine gemeinsame "
                                                   "Prognose für Haus und Atelier. Die "
                                                   "Anlageneinstellungen von Enlumo bleiben "
                                                   "unverändert."),
                                    Style::TextStyle::caption, site),
              QStringLiteral("fusionSiteNote")));
    m_stand = named(Style::label(QString(), Style::TextStyle::caption, site), QStringLiteral("fusionStand"));
    siteColumn->addWidget(m_stand);
    QLabel* staleText = nullptr;
    // The text is fixed, so it is set once here; showState() later changes nothing but the row's
    // visibility.
    m_stale = warning(QStringLiteral("clock.badge.exclamationmark"), QStringLiteral("fusionStale"),
                      &staleText, site);
    staleText->setText(
        QStringLiteral("Prognose veraltet: Datenstand älter als eine Stunde. Datumsangaben beachten."));
    staleText->setAccessibleName(staleText->text());
    siteColumn->addWidget(m_stale);
    m_contentColumn->addWidget(site);
}

// Runs once, from the deferred build. It makes the frames with their fixed parts and leaves index
// 1 of both columns to content that changes: the table goes between chart and note, the look
// back's chart between range buttons and note. Accuracy and model are made as a whole by their own
// methods.
void FusionForecastView::buildLower()
{
    QWidget* parent = m_content;
    QGroupBox* outlookBox =
        box(QStringLiteral("Ausblick · Fusion, KI und GTI"), QStringLiteral("fusionOutlook"), parent, 14);
    m_outlookColumn = static_cast<QVBoxLayout*>(outlookBox->layout());
    m_outlookChart = dayChart(false);
    m_outlookColumn->addWidget(chartTools(m_outlookChart, false, outlookBox));
    m_outlookColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Energie in kWh · KI: datenbasiertes Modell · "
                                                   "GTI: physikalische Einstrahlungsprognose · "
                                                   "Fusion: Kombination der Modelle. — bedeutet "
                                                   "fehlende Daten."),
                                    Style::TextStyle::caption, outlookBox),
              QStringLiteral("fusionOutlookNote")));
    m_contentColumn->addWidget(outlookBox);

    m_historyBox = box(QStringLiteral("Rückblick · abgegebene Prognose und Ist-Ertrag"),
                       QStringLiteral("fusionHistory"), parent, 12);
    m_historyColumn = static_cast<QVBoxLayout*>(m_historyBox->layout());
    auto* picker = new QWidget(m_historyBox);
    picker->setObjectName(QStringLiteral("fusionRange"));
    picker->setAccessibleName(QStringLiteral("Zeitraum"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    pickerRow->addWidget(new QLabel(QStringLiteral("Zeitraum"), picker));
    pickerRow->addSpacing(8);
    m_range = new QButtonGroup(picker);
    m_range->setExclusive(true);
    // The number of days is the button's id in the group, so idClicked hands it straight to
    // setHistoryDays(). 0 means all data there.
    for (const auto& [title, days] :
         {std::pair{QStringLiteral("30 Tage"), 30}, std::pair{QStringLiteral("90 Tage"), 90},
          std::pair{QStringLiteral("1 Jahr"), 365}, std::pair{QStringLiteral("Alle gelieferten Daten"), 0}}) {
        QPushButton* choice = Style::button(title, QStringLiteral("fusionRange.%1").arg(days), picker);
        choice->setCheckable(true);
        // The range may have been set before the buttons existed, so the check mark follows
        // m_historyDays instead of a fixed default.
        choice->setChecked(days == m_historyDays);
        m_range->addButton(choice, days);
        pickerRow->addWidget(choice);
    }
    pickerRow->addStretch();
    connect(m_range, &QButtonGroup::idClicked, this, &FusionForecastView::setHistoryDays);
    m_historyColumn->addWidget(picker);
    m_historyColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Fehlende Werte werden ausgelassen; die "
                                                   "historischen Prognosen werden unverändert "
                                                   "aus der Quelle übernommen."),
                                    Style::TextStyle::caption, m_historyBox),
              QStringLiteral("fusionHistoryNote")));
    m_contentColumn->addWidget(m_historyBox);
}

void FusionForecastView::showSite(const FusionForecast& feed)
{
    const QString name = feed.site.name + QStringLiteral(" · ") + number(feed.site.installedCapacityKWp) +
                         QStringLiteral(" kWp · Wechselrichter ") + number(feed.site.inverterLimitKW) +
                         QStringLiteral(" kW");
    m_siteName->setText(name);
    m_siteName->setAccessibleName(name);
}

// Made anew for each outlook, as the number of rows can change. Takes the days in the order given,
// so the caller sorts them; unlike the chart, the table keeps days with an unreadable date.
void FusionForecastView::showOutlookTable(const QList<FusionForecast::Day>& outlook)
{
    delete m_outlookTable;
    auto* table = new QWidget(m_outlookColumn->parentWidget());
    table->setObjectName(QStringLiteral("fusionOutlookTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(9);
    const QStringList headings{
        QStringLiteral("Datum"), QStringLiteral("Fusion"),          QStringLiteral("KI"),
        QStringLiteral("GTI"),   QStringLiteral("95-%-Band · kWh"), QStringLiteral("Wolken")};
    for (qsizetype c = 0; c < headings.size(); ++c)
        grid->addWidget(named(Style::label(headings[c], Style::TextStyle::headline, table),
                              QStringLiteral("fusionOutlookTable.0.%1").arg(c)),
                        0, int(c), Qt::AlignLeft);
    // Row 0 holds the headings, so day r stands in grid row r + 1 and its cells are named
    // likewise: the first day's date is fusionOutlookTable.1.0.
    for (qsizetype r = 0; r < outlook.size(); ++r) {
        const FusionForecast::Day& d = outlook[r];
        const QStringList cells{day(d.date),
                                number(d.fusionKWh),
                                number(d.aiKWh),
                                number(d.gtiKWh),
                                number(d.lower95KWh) + QStringLiteral(" – ") + number(d.upper95KWh),
                                number(d.cloudCoverPercent) + QStringLiteral(" %")};
        for (qsizetype c = 0; c < cells.size(); ++c) {
            QLabel* cell = named(Style::label(cells[c], Style::TextStyle::callout, table),
                                 QStringLiteral("fusionOutlookTable.%1.%2").arg(r + 1).arg(c));
            // Short values on one line: a cell that may wrap is measured
            // again at every width the grid tries.
            cell->setWordWrap(false);
            grid->addWidget(cell, int(r + 1), int(c), Qt::AlignLeft);
        }
    }
    // The six headings fill columns 0 to 5. The empty column 6 takes the remaining width, so the
    // values stay close together on the left.
    grid->setColumnStretch(int(headings.size()), 1);
    m_outlookColumn->insertWidget(1, table);
    m_outlookTable = table;
}

// The old box goes first, so a document without performance figures leaves no section with
// outdated ones.
void FusionForecastView::showAccuracy(const std::optional<FusionForecast::Performance>& performance)
{
    delete m_accuracy;
    if (!performance)
        return;
    QWidget* parent = m_content;
    QGroupBox* accuracy = box(QStringLiteral("Historische Genauigkeit laut Quelle"),
                              QStringLiteral("fusionAccuracy"), parent, 10);
    auto* accuracyColumn = static_cast<QVBoxLayout*>(accuracy->layout());
    // Separates a missing date, shown as a dash, from one that can't be parsed, which day() shows
    // as it came.
    const auto dayOrDash = [](const std::optional<QString>& key) {
        return key ? day(*key) : QStringLiteral("—");
    };
    accuracyColumn->addWidget(
        named(Style::label(dayOrDash(performance->periodStart) + QStringLiteral(" bis ") +
                               dayOrDash(performance->periodEnd),
                           Style::TextStyle::body, accuracy),
              QStringLiteral("fusionAccuracyPeriod")));
    auto* rows = new QWidget(accuracy);
    rows->setObjectName(QStringLiteral("fusionAccuracyTable"));
    auto* metricsGrid = new QGridLayout(rows);
    metricsGrid->setContentsMargins(0, 0, 0, 0);
    metricsGrid->setHorizontalSpacing(28);
    metricsGrid->setVerticalSpacing(8);
    const QList<QStringList> lines{{QStringLiteral("Modell"), QStringLiteral("MAE · kWh"),
                                    QStringLiteral("RMSE · kWh"), QStringLiteral("Tage")},
                                   metrics(QStringLiteral("Fusion"), performance->fusion),
                                   metrics(QStringLiteral("KI"), performance->ai),
                                   metrics(QStringLiteral("GTI"), performance->gti)};
    for (qsizetype r = 0; r < lines.size(); ++r)
        for (qsizetype c = 0; c < lines[r].size(); ++c)
            metricsGrid->addWidget(
                named(Style::label(lines[r][c], r == 0 ? Style::TextStyle::headline : Style::TextStyle::body,
                                   rows),
                      QStringLiteral("fusionAccuracyTable.%1.%2").arg(r).arg(c)),
                int(r), int(c), Qt::AlignLeft);
    metricsGrid->setColumnStretch(4, 1);
    accuracyColumn->addWidget(rows);
    accuracyColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("MAE: durchschnittliche absolute "
                                                   "Abweichung. RMSE gewichtet große Fehler "
                                                   "stärker. Kleinere Werte sind besser; "
                                                   "Stichprobengrößen beachten."),
                                    Style::TextStyle::caption, accuracy),
              QStringLiteral("fusionAccuracyNote")));
    // Placed by the look back's position rather than appended: when the accuracy alone changes,
    // the model section is already in the column and would otherwise end up above it.
    m_contentColumn->insertWidget(m_contentColumn->indexOf(m_historyBox) + 1, accuracy);
    m_accuracy = accuracy;
}

// Rebuilt as a whole when model or address changes. The optional uncertainty line is one reason:
// it comes and goes with the document.
void FusionForecastView::showModel(const FusionForecast::Model& m, const QUrl& source)
{
    delete m_model;
    QWidget* parent = m_content;
    auto* model = new QWidget;
    auto* modelColumn = new QVBoxLayout(model);
    modelColumn->setContentsMargins(10, 10, 10, 10);
    modelColumn->setSpacing(8);
    modelColumn->addWidget(
        named(Style::label(QStringLiteral("Modell: ") + m.family + QStringLiteral(" · ") +
                               plainCount(m.trainingSampleCount) + QStringLiteral(" Trainingstage"),
                           Style::TextStyle::body, model),
              QStringLiteral("fusionModelFamily")));
    modelColumn->addWidget(named(Style::label(QStringLiteral("Validierungs-MAE: ") +
                                                  number(m.validationMAEKWh) + QStringLiteral(" kWh"),
                                              Style::TextStyle::body, model),
                                 QStringLiteral("fusionModelMAE")));
    // Text for the reader only: the charts and the table take their Fusion values from the feed
    // and don't compute them with these coefficients.
    modelColumn->addWidget(named(Style::label(QStringLiteral("Fusion = (KI × ") + number(m.coefficientAI) +
                                                  QStringLiteral(" + GTI × ") + number(m.coefficientGTI) +
                                                  QStringLiteral(" + ") + number(m.intercept) +
                                                  QStringLiteral(") × ") + number(m.scale),
                                              Style::TextStyle::body, model),
                                 QStringLiteral("fusionModelFormula")));
    if (m.uncertaintyMethod)
        modelColumn->addWidget(
            named(Style::label(QStringLiteral("Unsicherheitsmethode laut Quelle: ") + *m.uncertaintyMethod,
                               Style::TextStyle::caption, model),
                  QStringLiteral("fusionModelUncertainty")));
    modelColumn->addWidget(Link::web(QStringLiteral("Fusion Forecast · Originalseite"),
                                     onMakerHost(QStringLiteral("/forecast/")),
                                     QStringLiteral("fusionLinkPage"), model));
    modelColumn->addWidget(Link::web(QStringLiteral("Methodik und Grenzen"),
                                     onMakerHost(QStringLiteral("/forecast/method.html")),
                                     QStringLiteral("fusionLinkMethod"), model));
    modelColumn->addWidget(
        Link::web(QStringLiteral("JSON-Datenquelle"), source, QStringLiteral("fusionLinkSource"), model));
    modelColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Abruf alle 15 Minuten, solange diese Seite "
                                                   "geöffnet ist. Letzter erfolgreicher Stand und "
                                                   "Vorversion werden lokal gespeichert und in die "
                                                   "Enlumo-Sicherung aufgenommen. Keine Änderung "
                                                   "von Messwerten oder Zählerszenarien."),
                                    Style::TextStyle::caption, model),
              QStringLiteral("fusionModelNote")));
    m_model = Style::disclosureGroup(QStringLiteral("Modell, Quellen und lokale Speicherung"),
                                     QStringLiteral("fusionModel"), model, parent);
    // Appending is enough, as this is the last section of the page and the accuracy box is
    // inserted further up.
    m_contentColumn->addWidget(m_model);
}

// Draws the kept data again under the changed settings, without sorting or a pool run. m_shown is
// set at the end of showLower(), so from then on the outlook chart and its data exist; the look
// back may still be under way and is then drawn when it arrives.
void FusionForecastView::redrawCharts()
{
    if (!m_shown)
        return;
    draw(m_outlookChart, m_outlook, false);
    if (m_historyView && m_historyData)
        draw(m_historyView, *m_historyData, true);
}

// The pending mark is set before the coroutine starts, so pending() is true from the moment of the
// request.
void FusionForecastView::showHistory()
{
    if (!m_historyColumn)
        return;
    m_historyPending = true;
    QCoro::connect(prepareHistory(m_historyDays), this, [] {});
}

// Prepares the look back on a pool thread and shows it back here. Everything the thread needs is
// captured by value, so it reads no member and the view may be destroyed while it works.
QCoro::Task<void> FusionForecastView::prepareHistory(int historyDays)
{
    QPointer<FusionForecastView> self(this);
    // Numbers the requests. After clicks on 90 days and then 1 year, the first run comes back with
    // 1 while the count stands at 2, and it is dropped even if it ends last.
    const qint64 request = ++m_historyRequests;
    // A document is sorted once; later ranges reuse its sorted days.
    const std::shared_ptr<const SortedDays> known = m_history;
    // Just one of the two sources is filled: the cached sorted days or the raw list. A second
    // request that starts before the first has ended finds no cache yet and sorts for itself.
    const QList<FusionForecast::Day> history = known ? QList<FusionForecast::Day>() : m_historyList;
    auto [all, data] = co_await runInPool(QThreadPool::globalInstance(), [history, known, historyDays] {
        const std::shared_ptr<const SortedDays> days =
            known ? known : std::make_shared<const SortedDays>(sorted(history));
        return std::pair{days, chartData(rangeOf(*days, historyDays), true)};
    });
    // Only the newest request is shown; an older one may end later.
    if (!self || request != m_historyRequests)
        co_return;
    // Set after the request check, so a run for an older document can't put its sorted days back
    // into the cache. The pending mark also waits for the newest request.
    m_history = all;
    m_historyPending = false;
    showHistoryChart(data);
}

// Index 1 of the look back's column holds either the note for an empty history or the chart with
// its tools. m_historyView tells them apart, as it is set just for the chart.
void FusionForecastView::showHistoryChart(const ChartData& data)
{
    if (data.days == 0) {
        // Dropped so that a later change of the chart settings finds nothing to draw for an empty
        // history.
        m_historyData.reset();
        // The note is already in place, so it stays as it is.
        if (!m_historyView && m_historyChart)
            return;
        delete m_historyChart;
        m_historyChart = named(Style::label(QStringLiteral("Keine historischen Messdaten vorhanden."),
                                            Style::TextStyle::body, nullptr),
                               QStringLiteral("fusionHistoryEmpty"));
        m_historyColumn->insertWidget(1, m_historyChart);
        return;
    }
    // The chart stays and is drawn anew: building view and tools again costs more than the lines.
    if (!m_historyView) {
        // What stands here without a view is the note for an empty history, or nothing at first;
        // deleting a null pointer does nothing.
        delete m_historyChart;
        m_historyView = dayChart(true);
        m_historyChart = chartTools(m_historyView, true, nullptr);
        m_historyColumn->insertWidget(1, m_historyChart);
    }
    // Kept for redrawCharts(), which repeats the drawing when a chart setting changes.
    m_historyData = data;
    draw(m_historyView, data, true);
}
