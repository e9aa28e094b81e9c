/*
 * Reports in plain lines how each data source is doing and lets the user query the sources again.
 * The feed lines are built once and only refilled by showFeeds, while the live, device and service
 * lines are thrown away and rebuilt by redraw when one of their stores signals a change. Live
 * readings also age without any signal, so a timer runs while the page is visible and redraws when
 * a verdict flips. checkSources only starts the refreshes; their results reach the page through
 * the stores' signals.
 */
#include "HealthView.h"

#include "SectionText.h"
#include "core/Dates.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveStore.h"
#include "insights/InsightsStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningText.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/matter/MatterStore.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tuya/TuyaStore.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using SectionText::line;

namespace {

const QString unknown = QStringLiteral("unbekannt");

// Covers both an absent moment and an invalid one. Devices pass a plain QDateTime, which converts
// to a filled optional, so only the isValid test catches a device without a dated reading.
QString momentText(const std::optional<QDateTime>& moment)
{
    return moment && moment->isValid() ? Dates::shortDateTime(*moment) : unknown;
}

// The first match wins. A retirement note hides any data state, and a missing reading is tested
// before the cached flag, so "cached" is reported only when there is something to show.
QString feedStatus(const SourceState& state)
{
    if (const std::optional<QString> note = state.source.retirementNote())
        return *note;
    if (!state.reading)
        return QStringLiteral("Keine Daten");
    if (state.cached)
        return QStringLiteral("Lokaler Datenstand / Abrufproblem");
    return QStringLiteral("Online-Abruf erfolgreich");
}

} // namespace

// m_timelineDate is set by calling m_clock. Members are initialised in the order of their
// declaration, so m_clock has to be declared before it.
HealthView::HealthView(Stores stores, Refresh refreshFeeds, QWidget* parent)
    : QWidget(parent), m_stores(stores), m_refreshFeeds(std::move(refreshFeeds)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }), m_timelineDate(m_clock()),
      m_timeline(new QTimer(this))
{
    setObjectName(QStringLiteral("healthView"));
    setAccessibleName(QStringLiteral("Systemdiagnose"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    column->addWidget(SectionText::heading(QStringLiteral("Quellenzustand & Verbindungsdiagnose"),
                                           QStringLiteral("healthHeading"), this));

    // One group per feed, built once: a refresh changes their texts only.
    for (const SourceState& state : stores.feeds.states())
        column->addLayout(feedGroup(state.source));

    // Drawn anew as the stores change, in its place: a reader meets it
    // between the feeds and the caption, as the screen shows it.
    auto* content = new QWidget(this);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);

    column->addWidget(line(QStringLiteral("0 W ist ein Messwert. Ein fehlender, undatierter oder alter "
                                          "Messwert ist unbekannt. Ein erfolgreicher Download allein belegt "
                                          "keine frischen Quelldaten."),
                           QStringLiteral("healthCaption"), this, Style::TextStyle::caption));

    // Stays enabled: a second press starts a second run.
    QPushButton* check =
        Style::button(QStringLiteral("Quellen erneut prüfen"), QStringLiteral("healthRefresh"), this);
    check->setAccessibleName(QStringLiteral("Quellen erneut prüfen"));
    column->addWidget(check, 0, Qt::AlignLeft);
    column->addStretch();
    connect(check, &QPushButton::clicked, this, [this] {
        // Kept alive by the feed store, which outlives the page.
        QCoro::connect(checkSources(m_stores, m_refreshFeeds), &m_stores.feeds, [] {});
    });

    m_timeline->setObjectName(QStringLiteral("healthTimeline"));
    m_timeline->setInterval(timelineInterval);
    connect(m_timeline, &QTimer::timeout, this, &HealthView::tick);

    // Feed changes refill the standing labels; every other store's signal rebuilds the lower
    // block.
    connect(&stores.feeds, &FeedStore::statesChanged, this, &HealthView::showFeeds);
    connect(&stores.live, &LiveStore::readingsChanged, this, &HealthView::redraw);
    connect(&stores.live, &LiveStore::homeErrorChanged, this, &HealthView::redraw);
    connect(&stores.tapo, &TapoStore::devicesChanged, this, &HealthView::redraw);
    connect(&stores.tuya, &TuyaStore::devicesChanged, this, &HealthView::redraw);
    connect(&stores.matter, &MatterStore::statusChanged, this, &HealthView::redraw);
    connect(&stores.dirigera, &DirigeraStore::messageChanged, this, &HealthView::redraw);
    connect(&stores.insights, &InsightsStore::errorsChanged, this, &HealthView::redraw);
    // Both need what was built above: showFeeds fills the lines feedGroup collected, and redraw
    // places its block in m_content.
    showFeeds();
    redraw();
}

// Ticks at once, so the verdicts follow the new clock even while the timer is stopped.
void HealthView::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    tick();
}

void HealthView::setTimelineInterval(std::chrono::milliseconds interval)
{
    m_timeline->setInterval(interval);
}

bool HealthView::timelineRunning() const
{
    return m_timeline->isActive();
}

// Stores and the feed refresh are taken by value and no member of the view is used, so a run can
// finish after the page has closed. An empty refreshFeeds is skipped, since calling it would
// throw.
QCoro::Task<void> HealthView::checkSources(Stores stores, Refresh refreshFeeds)
{
    // Each store reports its outcome in its own state; nothing to catch here.
    if (refreshFeeds)
        co_await refreshFeeds();
    // The stores are refreshed one after another, each awaited before the next starts. Matter and
    // insights have lines on the page but take no part in this run.
    co_await stores.live.refresh();
    co_await stores.tapo.refresh();
    co_await stores.tuya.refresh();
    co_await stores.dirigera.refresh();
}

void HealthView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event can also arrive while the timer is running, for instance when a minimised
    // window is restored; the interval is then left alone. After a real start the tick catches up
    // on the time spent hidden.
    if (!m_timeline->isActive()) {
        m_timeline->start();
        tick();
    }
}

void HealthView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nothing ages on screen while the page is hidden, but store signals still redraw it.
    m_timeline->stop();
}

// Moves the reference time forward and compares verdicts instead of redrawing each time, so the
// labels stay in place as long as they would read the same.
void HealthView::tick()
{
    m_timelineDate = m_clock();
    // Only the live verdicts age: the lines are drawn anew when one flips.
    if (verdicts() != m_verdicts)
        redraw();
}

// One entry per live reading, in the store's order. The comparison in tick therefore also notices
// a changed number of readings.
QList<bool> HealthView::verdicts() const
{
    QList<bool> result;
    for (const LiveReading& reading : m_stores.live.readings())
        result.append(reading.current(m_timelineDate));
    return result;
}

void HealthView::redraw()
{
    // Null on the first call. Later the old block is deleted at once and the pointer replaced just
    // below, before addDevice uses it.
    if (m_drawn) {
        m_content->removeWidget(m_drawn);
        delete m_drawn;
    }
    // Kept for the lines about to be drawn. Without it tick would compare with outdated verdicts
    // and redraw every time after the first flip.
    m_verdicts = verdicts();
    // Must be set before the devices are added, because addDevice makes its entries children of
    // m_drawn.
    m_drawn = new QWidget(m_content->parentWidget());
    m_drawn->setObjectName(QStringLiteral("healthContent"));
    auto* column = new QVBoxLayout(m_drawn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    for (const LiveReading& reading : m_stores.live.readings()) {
        // Judged at m_timelineDate, the same instant verdicts() uses, so the text and the stored
        // verdicts cannot disagree.
        const QString verdict = reading.current(m_timelineDate) ? QStringLiteral("aktuell")
                                                                : QStringLiteral("veraltet oder undatiert");
        column->addWidget(line(reading.source.title() + QStringLiteral(" live: ") + verdict +
                                   QStringLiteral(" · ") + PlanningText::n(reading.watts) +
                                   QStringLiteral(" W"),
                               QStringLiteral("liveLine.") + reading.source.rawValue(), m_drawn));
    }
    for (const TapoMeter& plug : m_stores.tapo.devices())
        addDevice(column, plug.name, QStringLiteral("tapo"), plug.id, plug.status, plug.received);
    for (const TuyaMeter& socket : m_stores.tuya.devices())
        addDevice(column, socket.name, QStringLiteral("tuya"), socket.id, socket.status, socket.received);

    // An empty error text counts as no error; otherwise the line would end after the colon.
    const std::optional<QString>& homeError = m_stores.live.homeError();
    column->addWidget(line(QStringLiteral("Home Connect: ") +
                               (homeError && !homeError->isEmpty()
                                    ? *homeError
                                    : QStringLiteral("Kein Abruffehler gemeldet. Gerätestatus enthält keine "
                                                     "gemessene Leistung.")),
                           QStringLiteral("homeConnectLine"), m_drawn));
    column->addWidget(
        line(QStringLiteral("Matter: ") + m_stores.matter.status(), QStringLiteral("matterLine"), m_drawn));
    column->addWidget(line(QStringLiteral("DIRIGERA: ") + m_stores.dirigera.message(),
                           QStringLiteral("dirigeraLine"), m_drawn));
    for (const QString& error : m_stores.insights.errors()) {
        column->addWidget(SectionText::warning(error, QStringLiteral("insightsError"), m_drawn));
    }
    m_content->addWidget(m_drawn);
}

// Builds the empty lines for one feed and appends them to m_feedLines. The constructor calls it in
// the order of the feed store's states, and showFeeds matches lines to states by that position
// alone.
QLayout* HealthView::feedGroup(Source source)
{
    // The lines sit in a layout of this page's own rather than in a box
    // widget, so every wrapped line gets the height it needs in a short window.
    const QString raw = source.rawValue();
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    // The labels get the view as parent, because the layout belongs to no widget until the
    // constructor adds it to the column.
    QLabel* title =
        line(source.title(), QStringLiteral("feedGroup.") + raw, this, Style::TextStyle::headline);
    lines->addWidget(title);
    FeedLines shown;
    shown.status = line(QString(), QStringLiteral("feedStatus.") + raw, this);
    shown.fetched = line(QString(), QStringLiteral("feedFetched.") + raw, this);
    shown.newest = line(QString(), QStringLiteral("feedNewestDay.") + raw, this);
    shown.counts = line(QString(), QStringLiteral("feedCounts.") + raw, this);
    shown.message = line(QString(), QStringLiteral("feedMessage.") + raw, this, Style::TextStyle::caption);
    // Lets the user mark and copy the feed's message with mouse or keyboard.
    shown.message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 0, 0);
    body->setSpacing(5);
    for (QLabel* label : {shown.status, shown.fetched, shown.newest, shown.counts, shown.message})
        body->addWidget(label);
    lines->addLayout(body);
    m_feedLines.append(shown);
    return lines;
}

void HealthView::showFeeds()
{
    // The accessible name is set along with the text, so a screen reader does not keep the name of
    // an earlier state.
    const auto show = [](QLabel* label, const QString& text) {
        label->setText(text);
        label->setAccessibleName(text);
    };
    const QList<SourceState>& states = m_stores.feeds.states();
    // Stops at the shorter list: a feed that appeared after the page was built has no lines to
    // fill.
    for (qsizetype index = 0; index < states.size() && index < m_feedLines.size(); ++index) {
        const SourceState& state = states[index];
        const FeedLines& shown = m_feedLines[index];
        const std::optional<Reading>& reading = state.reading;
        // The days are sorted by key, so the last entry is the newest: with 1, 2 and 3 March
        // stored it gives 3 March. An empty map has no last entry and must be tested first.
        const QString newest =
            reading && !reading->daily.empty() ? Dates::key(reading->daily.rbegin()->first) : unknown;
        // Without a reading both counts show as 0, while the newest day reads "unbekannt".
        const qsizetype dayCount = reading ? qsizetype(reading->daily.size()) : 0;
        const int discarded = reading ? reading->invalidCount : 0;
        show(shown.status, feedStatus(state));
        show(shown.fetched, QStringLiteral("Letzter erfolgreicher Abruf: ") + momentText(state.fetched));
        show(shown.newest, QStringLiteral("Letzter historischer Messtag: ") + newest);
        show(shown.counts, QStringLiteral("%1 Tage · %2 verworfene Werte").arg(dayCount).arg(discarded));
        show(shown.message, state.message);
    }
}

// Adds one device to the block redraw is building, so m_drawn must already be the new block.
void HealthView::addDevice(QVBoxLayout* column, const QString& name, const QString& kind, const QString& id,
                           const QString& status, const QDateTime& received) const
{
    auto* entry = new QWidget(m_drawn);
    // The kind in the name keeps a Tapo and a Tuya device with the same id apart.
    entry->setObjectName(kind + QStringLiteral("Device.") + id);
    entry->setAccessibleName(name);
    auto* lines = new QVBoxLayout(entry);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(line(name, QStringLiteral("deviceName"), entry, Style::TextStyle::headline));
    // The diagnosis derived from the status comes first and the raw status follows, so the
    // original wording stays visible.
    lines->addWidget(line(PlanningMath::diagnostic(status) + QStringLiteral(": ") + status +
                              QStringLiteral(" · letzter Messwert ") + momentText(received),
                          QStringLiteral("deviceStatus"), entry, Style::TextStyle::caption));
    column->addWidget(entry);
}
