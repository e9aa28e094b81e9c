/*
 * Shows the store's live data and redraws it as time passes. The constructor lays out a fixed
 * column once; redraw() then takes one moment from the clock, refills the totals and grid holders
 * with new widgets, sets the visibility of the device sections and hands the current readings to
 * the chart. Store signals, a timer, setClock() and the section setters all lead to redraw(). The
 * automatic checkbox is updated apart, from its setting. Cards are deleted and rebuilt each time,
 * so nothing may hold on to a pointer to one.
 */
#include "LivePage.h"

#include "LiveCards.h"
#include "LiveChart.h"
#include "LiveFigures.h"
#include "feeds/LiveStore.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

// The age limits here are only text; LiveReading::current() decides what counts, so a change there
// has to be carried over to this wording.
const QString explanation = QStringLiteral(
    "Summen enthalten nur erfolgreich abgerufene, datierte Werte: PV höchstens 30 Minuten, Tesla höchstens "
    "10 "
    "Minuten alt. Die Quellen messen nicht synchron. Fehlende Geräte werden nicht als 0 W gezählt; ein "
    "Gesamtverbrauch des Hauses ist damit noch nicht messbar.");

const QString footnote = QStringLiteral("Automatische Abfrage auch bei geschlossenem Fenster, solange Enlumo "
                                        "läuft und der Rechner wach ist. Häufigeres "
                                        "Abrufen beschleunigt den Datenlogger nicht. Alte oder offline "
                                        "gespeicherte Werte bleiben zur Orientierung "
                                        "sichtbar und werden aus den aktuellen Summen ausgeschlossen. "
                                        "Live-Quelldateien werden lokal gespeichert und "
                                        "bei der nächsten Datensicherung mitgesichert.");

// A layout that holds one widget at a time.
void replace(QVBoxLayout* holder, QWidget* widget)
{
    // takeAt() gives up the item but leaves its widget alive, so both are deleted. The widget goes
    // at once, so this must not run from a signal handler of something inside the holder.
    while (QLayoutItem* item = holder->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    holder->addWidget(widget);
}

// A place in the column for what is drawn anew: a widget of its own, so that
// a reader meets the new one where the old one stood.
QVBoxLayout* holder(QVBoxLayout* column)
{
    auto* place = new QWidget(column->parentWidget());
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(place);
    return layout;
}

} // namespace

LivePage::LivePage(LiveStore& store, QWidget* parent)
    : QScrollArea(parent), m_store(store), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("livePage"));
    QVBoxLayout* column = Style::scrollPage(this);
    QWidget* body = column->parentWidget();

    // Creates m_loading, m_automatic and m_refresh, which the class leaves uninitialised.
    // showAutomatic() and redraw() use them and therefore come at the very end.
    column->addWidget(buildHeader(body));
    m_status = Style::secondaryLabel(QString(), TextStyle::caption, body);
    m_status->setObjectName(QStringLiteral("liveStatus"));
    column->addWidget(m_status);
    m_totals = holder(column);
    column->addWidget(Style::secondaryLabel(explanation, TextStyle::callout, body));
    m_grid = holder(column);

    // The measured devices of the plug and Matter sources (Tuya, Tapo,
    // Matter, in that order) show their sections here.
    m_deviceSections = holder(column);
    m_deviceSections->setSpacing(18);

    m_chartSection = new QFrame(body);
    m_chartSection->setObjectName(QStringLiteral("liveChartSection"));
    Style::makeCard(m_chartSection);
    auto* chartColumn = new QVBoxLayout(m_chartSection);
    chartColumn->setContentsMargins(18, 18, 18, 18);
    chartColumn->setSpacing(12);
    chartColumn->addWidget(
        Style::label(QStringLiteral("Leistung je verfügbarer Quelle"), TextStyle::headline, m_chartSection));
    m_chart = new LiveChart(m_chartSection);
    m_chartTools =
        new ChartTools(m_chart, QStringLiteral("Leistung je verfügbarer Quelle"), QString(), m_chartSection);
    chartColumn->addWidget(m_chartTools);
    column->addWidget(m_chartSection);

    column->addWidget(Style::secondaryLabel(footnote, TextStyle::caption, body));
    column->addStretch(1);

    // A braced list deduces one type for its elements, so only signals of the same signature can
    // join this loop; another needs a connect of its own.
    for (auto changed :
         {&LiveStore::readingsChanged, &LiveStore::errorsChanged, &LiveStore::lastRefreshChanged,
          &LiveStore::homeChanged, &LiveStore::homeErrorChanged})
        connect(&store, changed, this, &LivePage::redraw);
    connect(&store, &LiveStore::loadingChanged, this, &LivePage::redraw);
    ObservedSettings::shared().watch(this, {automaticKey}, [this] { showAutomatic(); });

    auto* timer = new QTimer(this);
    timer->setInterval(redrawInterval);
    connect(timer, &QTimer::timeout, this, &LivePage::redraw);
    timer->start();

    showAutomatic();
    redraw();
}

// Wraps the cards under a bold heading in a widget of its own. The cards become its child, so
// hiding or deleting the section hides or deletes them as well.
QWidget* LivePage::section(const QString& title, const QString& name, QWidget* cards)
{
    auto* holder = new QWidget(widget());
    holder->setObjectName(name);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* heading = Style::label(title, TextStyle::title2, holder);
    heading->setObjectName(QStringLiteral("liveSectionTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    cards->setParent(holder);
    column->addWidget(cards);
    return holder;
}

// Replaces the section, if there was one. Deleting the old section deletes its cards too, so the
// new cards must be a different widget. With a Tuya section at index 0 this one goes to 1; without
// it, to 0, where a later Tuya section pushes it down. Either order of the two setters gives the
// same page.
void LivePage::setTapoSection(DeviceSection section)
{
    delete m_tapoSection;
    m_tapoSection = this->section(QStringLiteral("Tapo · gemessener Verbrauch"),
                                  QStringLiteral("liveSection.tapo"), section.cards);
    // Below the Tuya sockets.
    m_deviceSections->insertWidget(m_tuyaSection ? m_deviceSections->indexOf(m_tuyaSection) + 1 : 0,
                                   m_tapoSection);
    // Has to be in place before redraw(), which asks it whether to show the section and whether
    // the grid needs its placeholder.
    m_tapoMeters = std::move(section.hasDevices);
    redraw();
}

void LivePage::setTuyaSection(DeviceSection section)
{
    delete m_tuyaSection;
    m_tuyaSection = this->section(QStringLiteral("Tuya · gemessener Verbrauch"),
                                  QStringLiteral("liveSection.tuya"), section.cards);
    m_deviceSections->insertWidget(0, m_tuyaSection);
    m_tuyaSockets = std::move(section.hasDevices);
    redraw();
}

bool LivePage::hasTapoMeters() const
{
    // Until a section is set the function is empty and calling it would throw; the answer is then
    // no, and the grid shows the placeholder.
    return m_tapoMeters && m_tapoMeters();
}

void LivePage::setClock(std::function<QDateTime()> clock)
{
    // Called at once by redraw(), so the clock must not be empty.
    m_clock = std::move(clock);
    redraw();
}

QWidget* LivePage::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(Style::label(QStringLiteral("Aktuell"), TextStyle::largeTitle, header));
    QLabel* subtitle =
        Style::secondaryLabel(QStringLiteral("Momentane Leistung · Watt (W)"), TextStyle::body, header);
    subtitle->setWordWrap(false);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);

    m_loading = new QProgressBar(header);
    m_loading->setObjectName(QStringLiteral("liveLoading"));
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedWidth(60);
    row->addWidget(m_loading);

    m_automatic = new QCheckBox(QStringLiteral("Alle 60 Sekunden abrufen"), header);
    m_automatic->setObjectName(QStringLiteral("liveAutomatic"));
    connect(m_automatic, &QCheckBox::toggled, this,
            [](bool on) { ObservedSettings::shared().setValue(automaticKey, on); });
    row->addWidget(m_automatic);

    m_refresh = new QPushButton(QStringLiteral("Jetzt aktualisieren"), header);
    m_refresh->setObjectName(QStringLiteral("liveRefresh"));
    // Nothing is done on completion, as the outcome reaches the page through the store's signals.
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), this, [] {}); });
    row->addWidget(m_refresh);
    return header;
}

void LivePage::showAutomatic()
{
    // Without the blocker setChecked() would emit toggled and write the value just read back into
    // the settings.
    const QSignalBlocker quiet(m_automatic);
    m_automatic->setChecked(ObservedSettings::shared().flag(automaticKey, true));
}

void LivePage::redraw()
{
    // Taken once, so that totals, badges and chart judge a reading alike even if it turns stale
    // while the page is drawn.
    const QDateTime now = m_clock();
    const bool loading = m_store.loading();
    m_loading->setVisible(loading);
    m_refresh->setEnabled(!loading);
    const auto& last = m_store.lastRefresh();
    m_status->setText(last ? QStringLiteral("Letzter Abrufversuch: ") + LiveFigures::timeText(*last)
                           : QStringLiteral("Lade lokale Messwerte …"));
    replace(m_totals, buildTotals(now));
    replace(m_grid, buildGrid(now));
    // A section exists only after its setter ran. It is hidden rather than deleted, so it can
    // return when devices appear.
    if (m_tapoSection)
        m_tapoSection->setVisible(hasTapoMeters());
    if (m_tuyaSection)
        m_tuyaSection->setVisible(m_tuyaSockets && m_tuyaSockets());
    showChart(now);
}

QWidget* LivePage::buildTotals(const QDateTime& now)
{
    auto* row = new AdaptiveRow(widget(), 16);
    row->setObjectName(QStringLiteral("liveTotals"));
    const QList<LiveReading>& readings = m_store.readings();
    QFrame* generation = LiveCards::total(QStringLiteral("PV-Erzeugung · aktuelle Werte"),
                                          LiveFigures::total(readings, {Source::house, Source::studio}, now),
                                          EnergyPalette::generation(), row);
    generation->setObjectName(QStringLiteral("liveTotal.generation"));
    row->addWidget(generation);
    QFrame* wallbox = LiveCards::total(QStringLiteral("Wallboxen · aktuelle Werte"),
                                       LiveFigures::total(readings, {Source::pulsar, Source::tesla}, now),
                                       EnergyPalette::wallbox(), row);
    wallbox->setObjectName(QStringLiteral("liveTotal.wallbox"));
    row->addWidget(wallbox);
    return row;
}

// Fills two columns row by row: live feeds, retired ones, home appliances and, without Tapo
// meters, their placeholder. The order of the blocks below is the order on screen.
QWidget* LivePage::buildGrid(const QDateTime& now)
{
    auto* grid = new QWidget(widget());
    grid->setObjectName(QStringLiteral("liveCards"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    int index = 0;
    const auto add = [&](QWidget* card) {
        // An explicit minimum width overrides the card's own size hint, so wide content does not
        // push its column beyond its share. The fifth card has index 4 and lands in row 2, column
        // 0, counted from 0.
        card->setMinimumWidth(10);
        layout->addWidget(card, index / 2, index % 2);
        ++index;
    };

    const QList<LiveReading>& readings = m_store.readings();
    // Asking contains() first tells a missing error from an empty text. A feed without a reading
    // still gets its card, with a null pointer; otherwise the pointer refers to an entry of
    // readings.
    for (Source source : LiveStore::sources()) {
        const auto error =
            m_store.errors().contains(source) ? std::optional(m_store.errors().value(source)) : std::nullopt;
        add(LiveCards::feed(source, LiveFigures::readingOf(readings, source), error, now, grid));
    }
    for (Source source : Source::allCases()) {
        if (source.isRetired())
            add(LiveCards::retired(source, grid));
    }

    const QString homeConnect = QStringLiteral("Siemens Home Connect");
    // A snapshot with appliances gives a card for each, an empty one a card saying so, and no
    // snapshot a card with the fetch problem or, without one, the loading text.
    if (const auto& home = m_store.home()) {
        for (const HomeAppliance& appliance : home->appliances)
            add(LiveCards::home(appliance, *home, m_store.homeError(), now, grid));
        if (home->appliances.isEmpty())
            add(LiveCards::placeholder(QStringLiteral("livePlaceholder.home"), homeConnect,
                                       QStringLiteral("Die Quelle meldet keine Geräte."), grid));
    } else {
        const auto& error = m_store.homeError();
        add(LiveCards::placeholder(QStringLiteral("livePlaceholder.home"), homeConnect,
                                   error ? QStringLiteral("Abrufproblem: ") + *error
                                         : QStringLiteral("Gerätestatus wird geladen …"),
                                   grid));
    }

    if (!hasTapoMeters())
        add(LiveCards::placeholder(
            QStringLiteral("livePlaceholder.tapo"), QStringLiteral("Tapo-Messgeräte"),
            QStringLiteral("Über den Menüpunkt Tapo-Messgeräte suchen und einrichten."), grid));
    return grid;
}

// Draws only the readings current at now, in the store's order. The list is handed over even when
// it is empty and the section hidden, so no old values remain in the chart. The subtitle names the
// moment of drawing, not a measurement time.
void LivePage::showChart(const QDateTime& now)
{
    QList<LiveReading> current;
    for (const LiveReading& reading : m_store.readings()) {
        if (reading.current(now))
            current.append(reading);
    }
    m_chartSection->setVisible(!current.isEmpty());
    m_chartTools->setSubtitle(QStringLiteral("Momentane Leistung · ") + LiveFigures::timeText(now));
    m_chart->setReadings(current);
}
