/*
 * Builds a scrolling page of energy sections and keeps it in step with the stores. The constructor
 * lays out the fixed parts, draws every section once, then connects store signals and two timers
 * to the draw methods. Most sections reduce what they show to a text key and pass through
 * replace(), which rebuilds the widget only when the key changes; drawCards() does the same for
 * each card in the grid. The history panel is built once and fed new points instead. The live
 * timer lets readings go stale on screen without any store signal.
 */
#include "InsightsDashboard.h"

#include "DashboardChartControls.h"
#include "DashboardDeviceHistory.h"
#include "DashboardHistoryChart.h"
#include "DashboardMetric.h"
#include "DashboardPanel.h"
#include "DashboardPowerNode.h"
#include "DashboardSolarHero.h"
#include "DashboardStyle.h"
#include "InsightsDashboardEditor.h"
#include "InsightsDashboardParts.h"
#include "core/Dates.h"
#include "core/NumberText.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveStore.h"
#include "insights/InsightsStore.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "sources/shelly/ShellyStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/CardGrid.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

using namespace DashboardParts;

namespace {

// The page's side margins, and the width each further card column needs.
constexpr int margin = 26;
constexpr int columnWidth = 340;

// Returns the first row dated today. Without one the result is nullopt, not a row of zeros, so
// callers can tell a missing day from a day without energy.
std::optional<EnergyRow> todayRow(const QList<EnergyRow>& rows, const QDateTime& now)
{
    // By date, not by day key: the rows span years.
    const QDate today = Dates::day(now);
    for (const EnergyRow& row : rows) {
        if (row.date == today)
            return row;
    }
    return std::nullopt;
}

QString energy(std::optional<double> value)
{
    return InsightsDashboard::number(value, QStringLiteral("kWh"), 1);
}

QString power(std::optional<double> value)
{
    return InsightsDashboard::number(value, QStringLiteral("W"), 0);
}

// Exactly two current readings give a sum; any other count gives none.
std::optional<double> sum(const QList<const LiveReading*>& current)
{
    // Readings of 1200 W and 300 W give 1500 W, while a single reading of 1200 W gives nothing, so
    // a partial sum is never shown as the total.
    if (current.size() != 2)
        return std::nullopt;
    double total = 0;
    for (const LiveReading* reading : current)
        total += reading->watts.value_or(0);
    return total;
}

// The result points into the caller's list, so that list must stay alive and unchanged while the
// pointers are in use. Readings that are not current at the given time are left out, which is what
// lets sum() judge completeness by the count.
QList<const LiveReading*> currentOf(const QList<LiveReading>& readings, const QDateTime& at,
                                    std::initializer_list<Source::Value> sources)
{
    QList<const LiveReading*> result;
    for (const LiveReading& reading : readings) {
        if (std::find(sources.begin(), sources.end(), Source::Value(reading.source)) != sources.end() &&
            reading.current(at))
            result.append(&reading);
    }
    return result;
}

DashboardMetric* keyFigure(const QString& title, const QString& value, const QString& detail,
                           const QString& icon, const QColor& tint, QWidget* parent)
{
    auto* tile = new DashboardMetric(title, value, detail, icon, tint, parent);
    // Exposes the icon's name on the tile, since the rendered pixmap no longer tells which symbol
    // it came from.
    tile->setProperty("symbol", icon);
    return tile;
}

// Lays its body out at the width it shows it at, so not while hidden, when
// that width is still a guess; a request put off then follows the show.
class PageScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    // While hidden, the request goes straight to QAbstractScrollArea, skipping the step in
    // QScrollArea that would resize the body. The flag remembers that a layout is owed; several
    // requests put off this way collapse into one.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && !isVisible()) {
            m_deferred = true;
            return QAbstractScrollArea::event(event);
        }
        return QScrollArea::event(event);
    }

    // The request is posted rather than handled here, so it arrives once the show has run its
    // course, and event() then lets it through because the area is visible.
    void showEvent(QShowEvent* event) override
    {
        QScrollArea::showEvent(event);
        if (m_deferred) {
            m_deferred = false;
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        }
    }

private:
    bool m_deferred = false;
};

} // namespace

// Creates the page and draws it completely before any signal is connected. m_cards takes its
// callbacks from the member m_links, because the parameter has already been moved from; this
// relies on m_links being declared before m_cards.
InsightsDashboard::InsightsDashboard(Stores stores, Links links, QWidget* parent, Clock clock)
    : QWidget(parent), m_stores(stores), m_links(std::move(links)), m_clock(std::move(clock)),
      m_cards({stores.feeds, stores.meter, stores.insights}, {m_links.studioCommissioned, m_links.costCard})
{
    // Without a clock from the caller the page uses the current UTC time. This must be settled
    // before the header below asks for now().
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("insightsDashboard"));
    setAccessibleName(QStringLiteral("Mein Dashboard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new PageScroll(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setBackgroundRole(QPalette::Window);
    outer->addWidget(m_scroll);
    // Sections are added to this column in the order they appear on the page.
    m_column = Style::scrollPage(m_scroll, 22, QMargins(margin, margin, margin, margin));
    // The body is as tall as its content at the width shown: minimum heights
    // measured before the labels have their widths would make it taller for
    // one pass and then shrink it, painting the window twice.
    QWidget* body = m_scroll->widget();
    body->setSizePolicy(body->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);

    // 1. The header.
    const DashboardEditor::Header top = DashboardEditor::header(longDate(now()), this);
    m_date = top.date;
    m_refreshButton = top.refresh;
    connect(top.customize, &QPushButton::clicked, this, [this] { setConfigure(!m_configure); });
    connect(m_refreshButton, &QPushButton::clicked, this, &InsightsDashboard::refresh);
    m_column->addWidget(top.row);

    // 2. Today's reading.
    QPushButton* entry =
        Style::button(QStringLiteral("Heutigen Zählerstand erfassen"), QStringLiteral("dashboardMeterEntry"),
                      this, QStringLiteral("plus.circle.fill"));
    entry->setDefault(true);
    // The link is optional, so it is tested at each click; without it the button does nothing.
    connect(entry, &QPushButton::clicked, this, [this] {
        if (m_links.meterEntry)
            m_links.meterEntry();
    });
    m_column->addWidget(entry, 0, Qt::AlignLeft);

    // 3. The shared chart settings.
    m_column->addWidget(new DashboardChartControls(this));

    // 4.–12., each redrawn by what it shows.
    for (QWidget** slot : {&m_shelly, &m_editor, &m_localData, &m_hero, &m_live}) {
        *slot = new QWidget(this);
        // An empty widget holds each section's place in the column from the start. The first draw
        // of a section swaps it for the real one, so the page order is fixed here and not by the
        // order of the draw calls.
        m_column->addWidget(*slot);
    }
    // This panel is not one of the replaceable slots: it stays for the life of the page, and
    // drawHistory() only changes its chart and note. The chosen range button and the chart widget
    // therefore survive new data.
    m_history = historyPanel();
    m_column->addWidget(m_history);

    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 4, 0, 0);
    QLabel* title = Style::label(QStringLiteral("Deine Auswertungen"), Style::TextStyle::title2, heading);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("dashboardCardsHeading"));
    title->setWordWrap(false);
    headingRow->addWidget(title);
    headingRow->addStretch(1);
    QLabel* free =
        Style::secondaryLabel(QStringLiteral("Layout frei anpassbar"), Style::TextStyle::caption, heading);
    free->setWordWrap(false);
    headingRow->addWidget(free, 0, Qt::AlignVCenter);
    m_column->addWidget(heading);

    // The grid widget is the parent of all the card panels. drawCards() decides which ones exist,
    // and placeCards() alone puts them into the layout.
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("dashboardCardGrid"));
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setVerticalSpacing(16);
    m_gridLayout->setHorizontalSpacing(16);
    m_column->addWidget(m_grid);

    m_column->addWidget(symbolLabel(QStringLiteral("info.circle"),
                                    QStringLiteral("Gerätesummen sind Teilverbräuche. Sie werden nicht zum "
                                                   "Hausverbrauch hinzuaddiert."),
                                    Style::TextStyle::caption, {}, this,
                                    QStringLiteral("dashboardClosingNote")));
    m_column->addStretch(1);

    // The first draws fill the placeholders and need all the widgets created above, including
    // m_history, the grid and the refresh button.
    drawShelly();
    drawEditor();
    drawLocalData();
    drawHero();
    drawLive();
    drawHistory();
    drawCards();
    drawRefreshButton();

    FeedStore& feeds = m_stores.feeds;
    // New rows can change today's figures, the charted days and the cards, so all the sections
    // that read them are redrawn. Those with an unchanged key keep their widgets.
    connect(&feeds, &FeedStore::rowsChanged, this, [this] {
        drawHero();
        drawLive();
        drawHistory();
        drawCards();
    });
    connect(&feeds, &FeedStore::statesChanged, this, &InsightsDashboard::drawLocalData);
    connect(&feeds, &FeedStore::loadingChanged, this, &InsightsDashboard::drawRefreshButton);
    connect(&m_stores.live, &LiveStore::readingsChanged, this, &InsightsDashboard::drawLive);
    connect(&m_stores.live, &LiveStore::loadingChanged, this, &InsightsDashboard::drawRefreshButton);
    for (auto signal : {&MeterStore::readingsChanged}) {
        // Meter readings feed period(), which supplies the reading buffer in the live tiles and is
        // passed to the cards. The same holds for the billing starts below.
        connect(&m_stores.meter, signal, this, [this] {
            drawLive();
            drawCards();
        });
    }
    connect(&m_stores.billing, &BillingStore::startsChanged, this, [this] {
        drawLive();
        drawCards();
    });
    ShellyStore& shelly = m_stores.shelly;
    for (auto signal :
         {&ShellyStore::devicesChanged, &ShellyStore::latestChanged, &ShellyStore::errorsChanged})
        connect(&shelly, signal, this, &InsightsDashboard::drawShelly);
    InsightsStore& insights = m_stores.insights;
    // The configuration holds the card order, the hidden cards and the column count. The editor
    // shows these, and drawCards() applies them to the grid.
    connect(&insights, &InsightsStore::configChanged, this, [this] {
        drawEditor();
        drawCards();
    });
    for (auto signal :
         {&InsightsStore::samplesChanged, &InsightsStore::daysChanged, &InsightsStore::runsChanged})
        connect(&insights, signal, this, &InsightsDashboard::drawCards);
    // The number of notices is one of the live tiles, hence the live redraw beside the cards.
    connect(&insights, &InsightsStore::noticesChanged, this, [this] {
        drawLive();
        drawCards();
    });
    connect(&insights, &InsightsStore::writableChanged, this, &InsightsDashboard::drawEditor);

    m_liveTimer.setObjectName(QStringLiteral("dashboardLiveTimer"));
    m_liveTimer.setInterval(tickInterval);
    connect(&m_liveTimer, &QTimer::timeout, this, &InsightsDashboard::tick);
    // The live timer runs for as long as the page exists, unlike the device timer, which
    // syncDeviceTimer() starts and stops.
    m_liveTimer.start();
    m_deviceTimer.setObjectName(QStringLiteral("dashboardDeviceTimer"));
    // drawCards() above may already have started this timer. Setting the interval of a running
    // QTimer restarts it with the new interval, and no timeout can arrive before control returns
    // to the event loop.
    m_deviceTimer.setInterval(tickInterval);
    connect(&m_deviceTimer, &QTimer::timeout, this, &InsightsDashboard::tickDevices);
}

QString InsightsDashboard::number(std::optional<double> value, const QString& unit, int digits)
{
    return DashboardParts::number(value, unit, digits);
}

// Gives the stored column count, or fewer if the width has no room. At 1100 pixels (1100 - 52) /
// 340 gives 3, so a stored 2 stays 2; at 700 pixels just 1 fits, and at 300 the lower bound lifts
// 0 to 1. placeCards() divides by the result, so the stored count must be at least 1. The minimum
// is taken before the cast, so a huge stored value cannot overflow the int.
int InsightsDashboard::columns(int width, qint64 stored)
{
    const int fit = std::max(1, (width - 2 * margin) / columnWidth);
    return int(std::min<qint64>(stored, fit));
}

QList<DashboardChartPoint> InsightsDashboard::chartPoints(const QList<EnergyRow>& rows, const QDateTime& now,
                                                          int range)
{
    // Days compared as dates; only the few shown get their midnight.
    const QDate last = Dates::day(now);
    // Today counts as one of the days: a range of 7 on 10 March starts on 4 March.
    const QDate first = last.addDays(-(range - 1));
    QList<DashboardChartPoint> points;
    for (const EnergyRow& row : rows) {
        // Rows dated after today are left out as well. A day without a row yields no point at all,
        // and the points keep the order of the rows.
        if (row.date >= first && row.date <= last)
            points.append({Dates::startOfDay(row.date), row.house, row.studio, row.wallbox});
    }
    return points;
}

std::optional<BillingPeriodSummary> InsightsDashboard::period() const
{
    // Asked by several sections per redraw; the stores hand out shared lists,
    // so unchanged inputs compare at once.
    const QList<MeterReading>& starts = m_stores.billing.starts();
    const QList<MeterReading>& readings = m_stores.meter.readings();
    // Two levels of optional are at work: m_period says whether a result was computed, and its
    // current member whether there is a period. A result of no period is thus remembered too and
    // not worked out again on each call.
    if (!m_period || m_period->starts != starts || m_period->readings != readings) {
        const QList<BillingPeriodSummary> periods = BillingMath::periods(starts, readings);
        // The inputs are stored beside the result, so the next call can tell whether they changed.
        // The first period of the list is taken as the current one.
        m_period =
            PeriodInputs{starts, readings, periods.isEmpty() ? std::nullopt : std::optional(periods.first())};
    }
    return m_period->current;
}

// Makes just the inside of a card; makeCard() adds the panel with title and symbol around such
// content.
QWidget* InsightsDashboard::card(const QString& id, QWidget* parent)
{
    return m_cards.card(id, period(), m_clock, parent);
}

void InsightsDashboard::setConfigure(bool configure)
{
    // Returning early keeps an open editor untouched when it is asked to open again.
    if (m_configure == configure)
        return;
    m_configure = configure;
    drawEditor();
}

void InsightsDashboard::setRange(int range)
{
    // Accepts the three ranges offered by the buttons and silently ignores the rest, so m_range
    // always matches one of them once it has been set here.
    if (m_range == range || (range != 7 && range != 30 && range != 90))
        return;
    m_range = range;
    // Brings the buttons in line when the range is set from code and not by a click. The property
    // test passes over other buttons the panel may contain.
    for (QPushButton* option : m_history->findChildren<QPushButton*>()) {
        if (option->property("range").isValid())
            option->setChecked(option->property("range").toInt() == range);
    }
    drawHistory();
}

// Swaps the time source and redraws what depends on the time: date and live figures through
// tick(), then the hero, the history and the cards.
void InsightsDashboard::setClock(Clock clock)
{
    m_clock = std::move(clock);
    tick();
    drawHero();
    drawHistory();
    // History widgets were handed the old clock when their card was built. drawCards() may keep
    // such a card, so the new clock has to be passed on directly.
    for (DashboardDeviceHistory* history : m_grid->findChildren<DashboardDeviceHistory*>())
        history->setClock(m_clock);
    drawCards();
}

// Whether a reading is current depends on the time as well as on the data, so the live section is
// checked again even if no store has changed. If its key is the same, replace() keeps the widgets.
void InsightsDashboard::tick()
{
    m_date->setText(longDate(now()));
    drawLive();
}

void InsightsDashboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cheap on most steps of a resize: the cards move only when the width crosses into another
    // column count.
    placeCards();
}

// Swaps a section's widget for a fresh one if its key differs from the one last shown. slot and
// shown are references to members and are updated together. The key must cover everything that
// fresh() draws; whatever it leaves out stays outdated on screen until something else changes the
// key.
void InsightsDashboard::replace(QWidget*& slot, QString& shown, const QString& key,
                                const std::function<QWidget*()>& fresh)
{
    if (key == shown)
        return;
    shown = key;
    QWidget* old = slot;
    // The new widget exists before the old one is handed over, so the slot never points to a
    // widget that is on its way out.
    slot = fresh();
    // A control of the old section may be mid-signal: it goes later.
    Style::replaceLater(old, slot);
}

void InsightsDashboard::drawShelly()
{
    const ShellyStore& shelly = m_stores.shelly;
    const bool visible = !shelly.devices().isEmpty();
    const QString count = QStringLiteral("Shelly: %1 separate Messstelle(n)").arg(shelly.devices().size());
    // A warning comes either from an error in the store or from a sample that carries errors of
    // its own. Only the fact that there is one enters the key, so further errors do not rebuild
    // the row.
    const bool warned = !shelly.errors().isEmpty() ||
                        std::any_of(shelly.latest().cbegin(), shelly.latest().cend(),
                                    [](const ShellySample& sample) { return !sample.errors.isEmpty(); });
    replace(m_shelly, m_shellyKey, key({QString::number(visible), count, QString::number(warned)}), [&] {
        auto* row = new AdaptiveRow(this);
        row->setObjectName(QStringLiteral("dashboardShelly"));
        // Without devices the row is still built but hidden, because the slot needs a widget that
        // can be replaced later.
        DashboardStyle::setShown(row, visible);
        row->setFont(Style::font(Style::TextStyle::callout, row->font()));
        row->addWidget(symbolLabel(QStringLiteral("bolt.horizontal.circle"), count, Style::TextStyle::callout,
                                   {}, row, QStringLiteral("dashboardShellyCount")));
        QPushButton* open = Style::button(QStringLiteral("Messwerte und Verlauf öffnen"),
                                          QStringLiteral("dashboardShellyOpen"), row);
        // The handler is tied to the page and looks up the link at the time of the click, so a
        // page without a navigate link simply ignores it.
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_links.navigate)
                m_links.navigate(QStringLiteral("Shelly-Messgeräte"));
        });
        row->addWidget(open);
        if (warned)
            row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                       QStringLiteral("Gerätehinweis vorhanden"), Style::TextStyle::callout,
                                       Style::orange(), row, QStringLiteral("dashboardShellyWarning")));
        return row;
    });
}

void InsightsDashboard::drawLocalData()
{
    const QList<SourceState>& states = m_stores.feeds.states();
    const bool local = std::any_of(states.cbegin(), states.cend(), [](const SourceState& state) {
        // A retired source may hold cached data without raising the hint. One cached source still
        // in use is enough to show it.
        return state.cached && !state.source.isRetired();
    });
    replace(m_localData, m_localDataKey, key({QStringLiteral("local"), QString::number(local)}), [&] {
        QWidget* label =
            symbolLabel(QStringLiteral("externaldrive.badge.exclamationmark"),
                        QStringLiteral("Einige Quellen verwenden lokale Daten. Details unter Datenquellen."),
                        Style::TextStyle::caption, {}, this, QStringLiteral("dashboardLocalData"), true);
        DashboardStyle::setShown(label, local);
        return label;
    });
}

// Works out the four texts first, and these alone form the key. New rows that leave today's texts
// as they were therefore do not rebuild the hero.
void InsightsDashboard::drawHero()
{
    const std::optional<EnergyRow> today = todayRow(m_stores.feeds.rows(), now());
    // A missing row counts as incomplete, just like a row with gaps. The test for today comes
    // first, since complete() may only be asked of an existing row.
    const QString detail = today && today->complete()
                               ? QStringLiteral("Erfasster Tagesertrag · heute noch vorläufig")
                               : QStringLiteral("Tagesertrag unvollständig · fehlende Werte bleiben offen");
    const QString total = energy(today ? today->generation() : std::nullopt);
    const QString house = energy(today ? today->house : std::nullopt);
    const QString studio = energy(today ? today->studio : std::nullopt);
    replace(m_hero, m_heroKey, key({total, house, studio, detail}), [&] {
        auto* hero = new DashboardSolarHero(total, house, studio, detail, this);
        hero->setProperty("detail", detail);
        return hero;
    });
}

void InsightsDashboard::drawLive()
{
    // The time is read once here, so every figure of one redraw is judged at the same moment.
    const LiveFigures figures = liveFigures(now());
    replace(m_live, m_liveKey, figures.key(), [&] { return liveBlock(figures); });
}

// Describes one PV measuring point. A missing reading and an outdated one look the same: a dash
// instead of the last known power. Any source other than house gets the title of the studio, so
// call it for those two only.
Figure InsightsDashboard::liveNode(int source, const QDateTime& at, const QString& icon,
                                   const QColor& color) const
{
    const LiveReading* reading = m_stores.live.reading(Source::Value(source));
    const bool current = reading && reading->current(at);
    return {source == Source::house ? QStringLiteral("PV Haus") : QStringLiteral("PV Atelier"),
            current ? power(reading->watts) : QStringLiteral("—"),
            current ? QStringLiteral("Aktuell") : QStringLiteral("Veraltet / unbekannt"), icon, color};
}

LiveFigures InsightsDashboard::liveFigures(const QDateTime& at) const
{
    // Kept as a reference on purpose: pv and wallboxes hold pointers into this list for the rest
    // of the method.
    const QList<LiveReading>& readings = m_stores.live.readings();
    const QList<const LiveReading*> pv = currentOf(readings, at, {Source::house, Source::studio});
    const QList<const LiveReading*> wallboxes = currentOf(readings, at, {Source::pulsar, Source::tesla});
    const std::optional<double> pvSum = sum(pv);
    const std::optional<double> wallboxSum = sum(wallboxes);
    const std::optional<EnergyRow> today = todayRow(m_stores.feeds.rows(), at);
    const std::optional<BillingPeriodSummary> current = period();
    // Empty both without a period and when the period has no buffer. The tile's detail text
    // separates the two cases by testing current.
    const std::optional<double> buffer = current ? current->buffer() : std::nullopt;
    const qsizetype notices = m_stores.insights.notices().size();

    LiveFigures figures;
    // The colours carry meaning. A buffer below zero, say -12.5 kWh, takes the consumption colour,
    // while zero or a missing buffer keeps the generation colour. Any notice at all switches the
    // last tile to the warning symbol and orange.
    figures.tiles = {
        {QStringLiteral("PV-Leistung jetzt"), power(pvSum),
         pv.size() == 2 ? QStringLiteral("Haus + Atelier · beide aktuell")
                        : QStringLiteral("Warte auf zwei aktuelle Quellen"),
         QStringLiteral("bolt.fill"), EnergyPalette::generation()},
        {QStringLiteral("Wallboxen heute"), energy(today ? today->wallbox : std::nullopt),
         QStringLiteral("Erfasste Ladungen · nach Sitzungsstart"), QStringLiteral("ev.charger.fill"),
         EnergyPalette::wallbox()},
        {QStringLiteral("Ablesepuffer"), energy(buffer),
         current ? QStringLiteral("Zählerstand vom ") + current->latest.day
                 : QStringLiteral("Noch keine Ableseperiode"),
         QStringLiteral("gauge.with.needle"),
         buffer && *buffer < 0 ? EnergyPalette::consumption() : EnergyPalette::generation()},
        {QStringLiteral("Verbrauchshinweise"), QString::number(notices),
         QStringLiteral("Zu den erfassten Messgeräten"),
         notices > 0 ? QStringLiteral("exclamationmark.bubble") : QStringLiteral("checkmark.shield"),
         notices > 0 ? Style::orange() : EnergyPalette::generation()},
    };
    // The first two nodes are judged one by one, the other two need both of their sources. With
    // only the house reading current, its node shows a figure while the PV total stays open.
    figures.nodes = {
        liveNode(Source::house, at, QStringLiteral("house.fill"), EnergyPalette::house()),
        liveNode(Source::studio, at, QStringLiteral("building.2.fill"), EnergyPalette::studio()),
        {QStringLiteral("PV gesamt"), power(pvSum),
         pv.size() == 2 ? QStringLiteral("Beide Quellen aktuell") : QStringLiteral("Summe unvollständig"),
         QStringLiteral("sun.max.fill"), EnergyPalette::generation()},
        {QStringLiteral("Wallboxen"), power(wallboxSum),
         wallboxes.size() == 2 ? QStringLiteral("Beide Quellen aktuell")
                               : QStringLiteral("Messwerte unvollständig"),
         QStringLiteral("ev.charger.fill"), EnergyPalette::wallbox()},
    };
    return figures;
}

// Builds the tiles and the panel of measuring points from finished figures. It reads no store
// itself, so what it shows is exactly what the key in drawLive() was made from.
QWidget* InsightsDashboard::liveBlock(const LiveFigures& figures)
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("dashboardLive"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    auto* tiles = new QWidget(block);
    tiles->setObjectName(QStringLiteral("dashboardMetrics"));
    auto* grid = new CardGrid(tiles, 180, 14);
    grid->setContentsMargins(0, 0, 0, 0);
    for (const Figure& tile : figures.tiles)
        grid->addWidget(keyFigure(tile.title, tile.value, tile.detail, tile.icon, tile.tint, tiles));
    column->addWidget(tiles);

    // Created without a parent; the DashboardPanel below adopts it and deletes it with itself.
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    auto* nodes = new AdaptiveRow(content, 16);
    nodes->setObjectName(QStringLiteral("dashboardPowerNodes"));
    nodes->setContentsMargins(0, 4, 0, 4);
    for (const Figure& figure : figures.nodes) {
        auto* node =
            new DashboardPowerNode(figure.title, figure.value, figure.detail, figure.icon, figure.tint);
        nodes->addWidget(node);
        // Room for a detail of two words in its two lines.
        node->setMinimumWidth(std::max(node->sizeHint().width(), 130));
    }
    inner->addWidget(nodes);
    QLabel* note = Style::secondaryLabel(
        QStringLiteral("Die Darstellung zeigt Messpunkte, keinen nachgewiesenen Stromfluss von der PV zur "
                       "Wallbox. Aktueller Gesamtverbrauch des Hauses ist ohne Live-Hauszähler unbekannt."),
        Style::TextStyle::caption, content);
    note->setObjectName(QStringLiteral("dashboardLiveNote"));
    inner->addWidget(note);
    auto* panel = new DashboardPanel(
        QStringLiteral("Leistung im Blick"), QStringLiteral("Aktuelle Messpunkte · W"),
        QStringLiteral("point.3.connected.trianglepath.dotted"), content, EnergyPalette::generation(), block);
    panel->setObjectName(QStringLiteral("dashboardPowerPanel"));
    column->addWidget(panel);
    return block;
}

// Builds the range picker, an empty chart and an empty note. The constructor calls this once;
// drawHistory() finds the chart by its type and the note by its object name, so both must stay
// inside this panel.
QWidget* InsightsDashboard::historyPanel()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* controls = new AdaptiveRow(content);
    QLabel* title = Style::label(QStringLiteral("Energieverlauf"), Style::TextStyle::callout, controls);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    title->setWordWrap(false);
    controls->addWidget(title);
    // An expanding filler that pushes the range picker away from the title.
    auto* spacer = new QWidget(controls);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    controls->addWidget(spacer);
    QLabel* rangeLabel = new QLabel(QStringLiteral("Zeitraum"), controls);
    controls->addWidget(rangeLabel);
    auto* picker = new QWidget(controls);
    picker->setObjectName(QStringLiteral("dashboardRange"));
    picker->setAccessibleName(QStringLiteral("Zeitraum"));
    picker->setFixedWidth(260);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default: checking one range unchecks the others. It belongs
    // to the picker and needs no deletion of its own.
    auto* group = new QButtonGroup(picker);
    for (const int days : {7, 30, 90}) {
        auto* option = new QPushButton(QStringLiteral("%1 Tage").arg(days), picker);
        option->setObjectName(QStringLiteral("dashboardRange%1").arg(days));
        option->setAccessibleName(QStringLiteral("Zeitraum %1 Tage").arg(days));
        option->setCheckable(true);
        option->setChecked(days == m_range);
        // setRange() recognises the range buttons by this property and compares its value with the
        // new range.
        option->setProperty("range", days);
        group->addButton(option);
        segments->addWidget(option);
        connect(option, &QPushButton::clicked, this, [this, days] { setRange(days); });
    }
    controls->addWidget(picker);
    column->addWidget(controls);

    auto* chart = new DashboardHistoryChart({}, content);
    column->addWidget(chart);
    QLabel* note = Style::secondaryLabel(QString(), Style::TextStyle::caption, content);
    note->setObjectName(QStringLiteral("dashboardHistoryNote"));
    column->addWidget(note);

    auto* panel = new DashboardPanel(
        QStringLiteral("Sonne & Ladungen"), QStringLiteral("PV-Erzeugung in Grün · Wallbox-Ladungen in Blau"),
        QStringLiteral("chart.bar.xaxis"), content, EnergyPalette::generation(), this);
    panel->setObjectName(QStringLiteral("dashboardHistoryPanel"));
    return panel;
}

void InsightsDashboard::drawHistory()
{
    // Runs for new rows, a new range and a new clock. The chart is handed the points each time,
    // without a key to compare.
    const QList<DashboardChartPoint> points = chartPoints(m_stores.feeds.rows(), now(), m_range);
    m_history->findChild<DashboardHistoryChart*>()->setPoints(points);
    // Counts charted days that lack the house or the studio value. A missing wallbox value does
    // not count, nor does a day without any row, as it has no point. With two such days among
    // seven the note says "2 Tage"; with none it explains the provisional figures.
    const auto incomplete =
        std::count_if(points.cbegin(), points.cend(),
                      [](const DashboardChartPoint& point) { return !point.house || !point.studio; });
    m_history->findChild<QLabel*>(QStringLiteral("dashboardHistoryNote"))
        ->setText(incomplete > 0 ? QStringLiteral("%1 Tage mit unvollständiger PV-Erzeugung. Fehlende Werte "
                                                  "werden nicht durch Null ersetzt.")
                                       .arg(incomplete)
                                 : QStringLiteral("Heute ist vorläufig. Wallbox-Ladungen werden dem "
                                                  "Sitzungsstart zugeordnet."));
}

// Keeps the stored order and drops hidden ids. An id listed twice comes out twice, which
// drawCards() handles by pairing the cards off one by one.
QStringList InsightsDashboard::visibleCards() const
{
    const DashboardLayout& layout = m_stores.insights.config().dashboard;
    QStringList result;
    for (const QString& id : layout.order) {
        if (!layout.hidden.contains(id))
            result.append(id);
    }
    return result;
}

void InsightsDashboard::drawCards()
{
    // Cards are built only where what they show changed; a layout edit moves them.
    QHash<QString, QList<DashboardPanel*>> onScreen;
    // The accessible name doubles as the card's id, set in makeCard(). A list per id is needed
    // because the same id may be on screen more than once.
    for (DashboardPanel* panel : std::as_const(m_panels))
        onScreen[panel->accessibleName()].append(panel);
    const std::optional<BillingPeriodSummary> current = period();
    const InsightsStore& insights = m_stores.insights;
    QList<DashboardPanel*> panels;
    for (const QString& id : visibleCards()) {
        // For an id not yet on screen this adds an empty list, so old stays null. Taking a panel
        // out of the list marks it as dealt with; what remains at the end is no longer wanted.
        QList<DashboardPanel*>& same = onScreen[id];
        DashboardPanel* old = same.isEmpty() ? nullptr : same.takeFirst();
        const QString shown = m_cards.cardKey(id, current, now());
        // Equal keys mean the panel can stay as it is, along with any state its controls hold.
        if (old && m_cardKeys.value(old) == shown) {
            if (id == QLatin1String("Verlauf")) {
                // A kept card skips makeCard(), so its history widget is given the current days,
                // profiles and selection here.
                if (auto* history = old->findChild<DashboardDeviceHistory*>())
                    history->setData(insights.days(), insights.config().profiles, insights.selectedIDs());
            }
            panels.append(old);
            continue;
        }
        if (old)
            retireCard(old);
        DashboardPanel* panel = makeCard(id, current);
        m_cardKeys.insert(panel, shown);
        panels.append(panel);
    }
    // These panels belong to cards that were hidden or dropped from the layout since the last
    // draw.
    for (const QList<DashboardPanel*>& left : std::as_const(onScreen)) {
        for (DashboardPanel* panel : left)
            retireCard(panel);
    }
    // Compares the pointers in order, so a new card, a missing one or a mere change of order
    // counts as a difference. columns() gives at least 1 for a stored count of 1 or more, so the 0
    // forces placeCards() past its early return.
    if (panels != m_panels)
        m_columns = 0; // placed anew; otherwise only the stored column count may have changed
    // Must be assigned before the next two calls, as both read m_panels.
    m_panels = panels;
    syncDeviceTimer();
    placeCards();
}

// Wraps the content for an id in a panel owned by the grid widget. It neither places the panel nor
// records its key; drawCards() does the latter and placeCards() the former.
DashboardPanel* InsightsDashboard::makeCard(const QString& id,
                                            const std::optional<BillingPeriodSummary>& current)
{
    const CardFrame frame = cardFrame(id);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // A floor for the content's height, so that a card with little in it does not shrink to a
    // strip.
    content->setMinimumHeight(150);
    QWidget* shown = m_cards.card(id, current, m_clock, content);
    column->addWidget(shown);
    column->addStretch(1);
    auto* panel = new DashboardPanel(id, QString(), frame.icon, content, frame.tint, m_grid);
    panel->setObjectName(QStringLiteral("dashboardCard"));
    // drawCards() and tickDevices() find a card by this name, so it has to remain the plain id.
    panel->setAccessibleName(id);
    panel->setProperty("symbol", frame.icon);
    return panel;
}

// Takes a panel off the page at once but deletes it later. The caller must also drop it from
// m_panels, as drawCards() does by assigning the new list.
void InsightsDashboard::retireCard(DashboardPanel* panel)
{
    // The keys are filed under the panel's address. A leftover entry could later be mistaken for
    // the key of a new panel created at the same address.
    m_cardKeys.remove(panel);
    m_gridLayout->removeWidget(panel);
    // Deletion waits for the event loop, so the panel is hidden now to keep it from lingering on
    // screen.
    panel->hide();
    // A control of the old card may be mid-signal: let it finish first.
    panel->setParent(nullptr);
    panel->deleteLater();
}

// Refreshes the device rows as time passes without rebuilding the card. The lines are worked out
// once and shared by all the device cards.
void InsightsDashboard::tickDevices()
{
    const QList<DeviceLine> lines = m_cards.deviceLines(now());
    const QString shown = key(lines);
    for (DashboardPanel* panel : std::as_const(m_panels)) {
        // Skips the other cards and device cards that already show these lines, so a tick without
        // changes touches no widget.
        if (panel->accessibleName() != QStringLiteral("Geräte") || m_cardKeys.value(panel) == shown)
            continue;
        auto* holder = panel->findChild<QWidget*>(QStringLiteral("dashboardDevices"));
        QWidget* rows = holder ? holder->findChild<QWidget*>(QStringLiteral("dashboardDeviceRows"),
                                                             Qt::FindDirectChildrenOnly)
                               : nullptr;
        // Which devices a card lists changes with the settings, and the cards follow those.
        if (!rows || lines.isEmpty())
            continue;
        Style::replaceLater(rows, m_cards.deviceRows(lines, holder));
        // The stored key has to follow the new rows; otherwise each further tick would replace
        // them again.
        m_cardKeys.insert(panel, shown);
    }
}

void InsightsDashboard::syncDeviceTimer()
{
    // The device card's own timeline runs while a card lists devices.
    const bool listed = std::any_of(m_panels.cbegin(), m_panels.cend(), [](const DashboardPanel* panel) {
        return panel->findChild<QWidget*>(QStringLiteral("dashboardDeviceRows"));
    });
    // The timer is started only when idle, because start() on a running timer begins its interval
    // anew, and frequent redraws could keep pushing the tick back.
    if (!listed)
        m_deviceTimer.stop();
    else if (!m_deviceTimer.isActive())
        m_deviceTimer.start();
}

// Puts the panels into the grid row by row. It is called after each draw of the cards and on each
// resize, and returns early if neither the column count nor the number of placed cards has
// changed.
void InsightsDashboard::placeCards()
{
    const int wanted = columns(width(), m_stores.insights.config().dashboard.columns);
    if (wanted == m_columns && m_gridLayout->count() == m_panels.size())
        return;
    // On a resize from 3 columns to 2, the third would otherwise keep its stretch and go on
    // claiming a share of the width while empty.
    for (int i = 0; i < m_columns; ++i)
        m_gridLayout->setColumnStretch(i, 0);
    m_columns = wanted;
    // Every panel is taken out before any is added again, since cells shift with the column count.
    // Removing a widget from a layout does not delete it.
    for (DashboardPanel* panel : std::as_const(m_panels))
        m_gridLayout->removeWidget(panel);
    // With 2 columns the card at index 3 lands in row 1, column 1. Aligning to the top lets a
    // short card keep its height beside a taller one.
    for (qsizetype i = 0; i < m_panels.size(); ++i)
        m_gridLayout->addWidget(m_panels[i], int(i / m_columns), int(i % m_columns), Qt::AlignTop);
    // Equal stretch factors share out the spare width evenly.
    for (int i = 0; i < m_columns; ++i)
        m_gridLayout->setColumnStretch(i, 1);
}

// The text follows the page's own refresh alone, while the button is also disabled as long as
// either store is loading. A load started elsewhere thus greys it out without changing its label.
void InsightsDashboard::drawRefreshButton()
{
    m_refreshButton->setText(m_refreshing ? QStringLiteral("Lädt …") : QStringLiteral("Aktualisieren"));
    m_refreshButton->setAccessibleName(m_refreshButton->text());
    m_refreshButton->setEnabled(!m_refreshing && !m_stores.feeds.loading() && !m_stores.live.loading());
}

void InsightsDashboard::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    drawRefreshButton();
}

void InsightsDashboard::refresh()
{
    // Blocks a second run while one is under way, also when refresh() is called directly and not
    // through the disabled button.
    if (m_refreshing)
        return;
    setRefreshing(true);
    // The steps may still be running when the page is gone. The guarded pointer then turns null
    // and the callback does nothing, instead of reaching into a deleted page.
    QPointer<InsightsDashboard> self(this);
    // Tied to the insights store, which outlives the page.
    QCoro::connect(DashboardEditor::refreshSteps(this, &m_stores.live, m_links.refreshFeeds,
                                                 &m_stores.insights,
                                                 [self](bool value) {
                                                     if (self)
                                                         self->setRefreshing(value);
                                                 }),
                   &m_stores.insights, [] {});
}

void InsightsDashboard::drawEditor()
{
    const DashboardLayout& layout = m_stores.insights.config().dashboard;
    // The rows follow the order and what is hidden; the column count is the
    // stepper's alone, so stepping it keeps the panel.
    const QString shown =
        m_configure
            ? key({QStringLiteral("open"), layout.order.join(QLatin1Char('\n')),
                   layout.hidden.join(QLatin1Char('\n')), QString::number(m_stores.insights.writable())})
            : QStringLiteral("closed");
    // The same key means the panel stays. The column count is not part of it, so the stepper is
    // brought up to date separately; with the editor closed there is none to find.
    if (shown == m_editorKey) {
        if (auto* stepper = m_editor->findChild<QSpinBox*>(QStringLiteral("dashboardColumns"))) {
            // Without the blocker, setting the value would emit the stepper's change signal, as if
            // the user had stepped it.
            const QSignalBlocker quiet(stepper);
            // Clamped to 1 to 3 before the cast, so a stored 5 appears as 3. This only affects the
            // display; the stored count is not written.
            stepper->setValue(int(std::clamp<qint64>(layout.columns, 1, 3)));
        }
        return;
    }
    replace(m_editor, m_editorKey, shown, [this]() -> QWidget* {
        // The closed state is a hidden, empty widget, which keeps the slot's place in the column
        // for the next opening.
        if (!m_configure) {
            auto* closed = new QWidget(this);
            closed->setObjectName(QStringLiteral("dashboardEditorClosed"));
            closed->hide();
            return closed;
        }
        // The panel closes itself through setConfigure(), which replaces it while its own button
        // may still be sending the signal; replace() allows for that by removing the old widget
        // later.
        return DashboardEditor::panel(
            m_stores.insights, [this] { setConfigure(false); }, this);
    });
}
