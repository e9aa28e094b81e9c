/*
 * Shows the store's state and passes the user's actions on to it; the page keeps no measurements
 * of its own. Buttons start operations of the store or the network search, and results come back
 * as signals that refresh the found devices, the message, the controls or the cards. Card changes
 * are gathered by a zero-delay timer into one showCards(), which also runs on a regular tick. It
 * builds the device cards anew but carries existing charts over by measurement id.
 */
#include "ShellyView.h"

#include "ShellyHistoryChart.h"
#include "ShellyReadingView.h"
#include "platform/ObservedSettings.h"
#include "sources/shelly/ShellyDiscovery.h"
#include "sources/shelly/ShellyStore.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

const QString loginNote = QStringLiteral(
    "Zugangsdaten werden nach erfolgreicher Verbindung im Schlüsselbund gespeichert. Gen2 und neuer "
    "verwenden den Benutzer admin; Gen1 unterstützt den konfigurierten Benutzernamen.");
const QString supportNote = QStringLiteral(
    "Unterstützt werden Pro 3EM und Gen2+-Energiemesskanäle. Für einen neuen Namen dieselbe IP erneut "
    "verbinden. Ein ausgeschalteter Abruf pausiert nur Enlumo, nicht das Gerät.");
const QString emptyDescription = QStringLiteral(
    "IP-Adresse eingeben und „Prüfen & verbinden“ wählen. Die Testadresse ist bereits eingetragen.");
const QString explanation = QStringLiteral(
    "Watt (W) zeigt die momentane Leistung, Kilowattstunden (kWh) die aufsummierte Energie. Das Vorzeichen "
    "folgt der Messrichtung des Shelly. Vorwärts- und Rückwärtszähler sind Gerätezählerstände seit "
    "Inbetriebnahme oder Rücksetzung, keine Tageswerte. Die Messstelle wird separat angezeigt und nicht "
    "automatisch zum Hausverbrauch oder zur PV addiert. Erst nach bestätigter Einbaustelle und Messrichtung "
    "ist eine Zuordnung sinnvoll. Messlücken über drei Minuten unterbrechen den Verlauf; Ruhezustand und "
    "ausgeschalteter Rechner werden nicht aufgefüllt. Historie und Geräteeinstellungen sind in der "
    "Enlumo-Sicherung enthalten.");

QLineEdit* field(const QString& placeholder, const QString& name, QWidget* parent)
{
    QLineEdit* edit = Style::field(placeholder, name, parent);
    edit->setMinimumWidth(200);
    return edit;
}

// Not tied to the page: the attempt runs to its end; the field is emptied
// when the page is still there.
QCoro::Task<> connecting(ShellyStore* store, QPointer<QLineEdit> password, QString host, QString name,
                         QString username, QString typed)
{
    // The strings are taken by value because they must live in the coroutine across its
    // suspension. The QPointer is tested only after the wait, since the page and its field may be
    // gone by then.
    co_await store->connectDevice(std::move(host), std::move(name), std::move(username), std::move(typed));
    if (password)
        password->clear();
}

} // namespace

ShellyView::ShellyView(ShellyStore& store, QWidget* parent, Clock clock)
    : QScrollArea(parent), m_store(store), m_clock(std::move(clock)), m_discovery(new ShellyDiscovery(this))
{
    // The clock decides both the start of the history window and whether a reading is fresh. A
    // caller may pass its own; otherwise it is the current UTC time.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("shellyPage"));
    QVBoxLayout* column = Style::scrollPage(this, 16);
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("Shelly-Messgeräte"), TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("shellyTitle"));
    column->addWidget(title);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Leistung und Energie direkt aus dem Heimnetz · keine Cloud-Anmeldung nötig"),
        TextStyle::body, body));

    buildSearch(column, body);
    buildConnectBox(column, body);

    m_storeMessage = Style::label(QString(), TextStyle::body, body);
    m_storeMessage->setObjectName(QStringLiteral("shellyStoreMessage"));
    m_storeMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_storeMessage);

    auto* controls = new AdaptiveRow(body);
    auto* picker = new QWidget(controls);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addWidget(new QLabel(QStringLiteral("Verlauf"), picker));
    // Each entry carries its length in hours as item data, which hours() reads back. The
    // preselected index 1 is 24 hours. It is set before the change signal is connected, so it
    // cannot trigger showCards() while m_cards does not exist yet.
    m_hours = new QComboBox(picker);
    m_hours->setObjectName(QStringLiteral("shellyHours"));
    m_hours->setAccessibleName(QStringLiteral("Verlauf"));
    m_hours->addItem(QStringLiteral("Letzte Stunde"), 1);
    m_hours->addItem(QStringLiteral("24 Stunden"), 24);
    m_hours->addItem(QStringLiteral("7 Tage"), 168);
    m_hours->setCurrentIndex(1);
    pickerRow->addWidget(m_hours);
    controls->addWidget(picker);
    m_refreshButton =
        Style::button(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("shellyRefreshButton"), controls,
                      QStringLiteral("arrow.clockwise"));
    controls->addWidget(m_refreshButton);
    column->addWidget(controls);

    // The cards get a container of their own, so showCards() can find the charts below it and
    // empty its layout without touching the rest of the page.
    auto* cards = new QWidget(body);
    cards->setObjectName(QStringLiteral("shellyDevices"));
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(16);
    column->addWidget(cards);

    m_emptyState = new EmptyState(QStringLiteral("bolt.horizontal.circle"),
                                  QStringLiteral("Noch keine Shelly-Messstelle"), emptyDescription, body);
    m_emptyState->setObjectName(QStringLiteral("shellyEmptyState"));
    Style::makeCard(m_emptyState);
    column->addWidget(m_emptyState);

    QLabel* help = Style::secondaryLabel(explanation, TextStyle::callout, body);
    help->setObjectName(QStringLiteral("shellyHelpText"));
    column->addWidget(Style::disclosureGroup(QStringLiteral("Messwerte verstehen"),
                                             QStringLiteral("shellyHelpToggle"), help, body));
    column->addStretch();

    // The task is started without waiting for it. The callback is empty because the outcome
    // arrives through the store's signals.
    connect(m_refreshButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), &m_store, [] {}); });
    connect(m_hours, &QComboBox::currentIndexChanged, this, [this] { showCards(); });

    // Several fields of the store change together; one rebuild follows them.
    m_pending.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, after the signals emitted in
    // the same run of code.
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, [this] { showCards(); });
    for (auto signal : {&ShellyStore::devicesChanged, &ShellyStore::latestChanged,
                        &ShellyStore::historyChanged, &ShellyStore::errorsChanged})
        connect(&m_store, signal, this, [this] { scheduleCards(); });
    // These three only affect which controls are enabled, so no card has to be rebuilt for them.
    for (auto signal : {&ShellyStore::busyChanged, &ShellyStore::readyChanged, &ShellyStore::writableChanged})
        connect(&m_store, signal, this, [this] { showControls(); });
    connect(&m_store, &ShellyStore::messageChanged, this, [this] { showMessage(); });
    // Freshness and the window's start move with the clock. Without the tick a reading would stay
    // marked as current when no new sample arrives.
    m_tick.setInterval(cardInterval);
    connect(&m_tick, &QTimer::timeout, this, [this] { showCards(); });
    m_tick.start();

    // Signals report changes only, and the store may already be loaded when the page opens, so its
    // present state is shown once here. showCards() sets the controls as well.
    showFound();
    showMessage();
    showCards();
    // Comes after the connections, so whatever the load changes reaches the handlers above.
    QCoro::connect(m_store.load(), this, [] {});
}

// The search is a child object and would be destroyed only in the base class destructor, after the
// page's own members. Stopping it here means that anything it still signals finds the page
// complete.
ShellyView::~ShellyView()
{
    m_discovery->stop();
}

// Length of the chosen history window: 1, 24 or 168.
int ShellyView::hours() const
{
    return m_hours->currentData().toInt();
}

void ShellyView::buildSearch(QVBoxLayout* column, QWidget* body)
{
    auto* row = new QWidget(body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    m_searchButton =
        Style::button(QStringLiteral("Shelly im Netzwerk suchen"), QStringLiteral("shellySearchButton"), row);
    line->addWidget(m_searchButton);
    m_searchMessage = Style::label(QString(), TextStyle::caption, row);
    m_searchMessage->setObjectName(QStringLiteral("shellySearchMessage"));
    line->addWidget(m_searchMessage, 1);
    column->addWidget(row);

    m_found = new AdaptiveRow(body, 8);
    m_found->setObjectName(QStringLiteral("shellySearchResults"));
    column->addWidget(m_found);

    connect(m_searchButton, &QPushButton::clicked, m_discovery, &ShellyDiscovery::start);
    connect(m_discovery, &ShellyDiscovery::devicesChanged, this, [this] { showFound(); });
    connect(m_discovery, &ShellyDiscovery::messageChanged, this,
            [this] { m_searchMessage->setText(m_discovery->message()); });
    // The button is disabled during a search, so a click cannot start a second one on top of it.
    connect(m_discovery, &ShellyDiscovery::searchingChanged, this,
            [this] { m_searchButton->setEnabled(!m_discovery->searching()); });
}

void ShellyView::buildConnectBox(QVBoxLayout* column, QWidget* body)
{
    auto* box = new QGroupBox(QStringLiteral("Messstelle verbinden oder umbenennen"), body);
    box->setObjectName(QStringLiteral("shellyConnectBox"));
    auto* inner = new QVBoxLayout(box);
    inner->setSpacing(10);

    auto* login = new QWidget;
    auto* loginColumn = new QVBoxLayout(login);
    loginColumn->setContentsMargins(0, 0, 0, 0);
    m_username = field(QStringLiteral("Benutzername"), QStringLiteral("shellyUsername"), login);
    m_username->setText(QStringLiteral("admin"));
    loginColumn->addWidget(m_username);
    m_password = field(QStringLiteral("Passwort"), QStringLiteral("shellyPassword"), login);
    m_password->setEchoMode(QLineEdit::Password);
    loginColumn->addWidget(m_password);
    loginColumn->addWidget(Style::secondaryLabel(loginNote, TextStyle::caption, login));
    inner->addWidget(Style::disclosureGroup(QStringLiteral("Anmeldung (bei geschütztem Gerät)"),
                                            QStringLiteral("shellyLoginToggle"), login, box));

    auto* row = new AdaptiveRow(box);
    m_host = field(QStringLiteral("Lokale IP-Adresse"), QStringLiteral("shellyHost"), row);
    // Read once as a starting value. Typing or choosing a found device replaces the text in the
    // field without changing the setting.
    m_host->setText(ObservedSettings::shared().value(testAddressKey, defaultTestAddress).toString());
    row->addWidget(m_host);
    m_name = field(QStringLiteral("Name, z. B. Werkstatt (optional)"), QStringLiteral("shellyName"), row);
    row->addWidget(m_name);
    m_connectButton = Style::button(QStringLiteral("Prüfen & verbinden"),
                                    QStringLiteral("shellyConnectButton"), row, QStringLiteral("link"));
    row->addWidget(m_connectButton);
    m_busy = new QProgressBar(row);
    m_busy->setObjectName(QStringLiteral("shellyBusy"));
    // An empty range turns the bar into a moving busy indicator without a percentage;
    // showControls() decides when it is visible.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(60, 10);
    row->addWidget(m_busy);
    inner->addWidget(row);
    inner->addWidget(Style::secondaryLabel(supportNote, TextStyle::caption, box));
    column->addWidget(box);

    connect(m_connectButton, &QPushButton::clicked, this, [this] { connectDevice(); });
}

// The field texts are copied at the click, so later edits do not alter the running attempt. The
// password field itself goes along too, to be emptied at the end.
void ShellyView::connectDevice()
{
    // Passed on exactly as typed: trimming and checks belong to the store.
    QCoro::connect(connecting(&m_store, m_password, m_host->text(), m_name->text(), m_username->text(),
                              m_password->text()),
                   &m_store, [] {});
}

void ShellyView::showFound()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The loop ends when takeAt(0) returns null.
    while (QLayoutItem* item = m_found->flow()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ShellyDiscovery::Device& device : m_discovery->devices()) {
        // An announced "&" is text, not a shortcut mark: the button keeps it so.
        auto* choice = Style::button(device.name + QStringLiteral(" · ") + device.host,
                                     QStringLiteral("shellyFoundDevice"), m_found);
        // Copied for the lambda, because device refers into a list that may have changed by the
        // time of the click.
        const QString host = device.host;
        connect(choice, &QPushButton::clicked, this, [this, host] { m_host->setText(host); });
        m_found->addWidget(choice);
    }
    m_found->setVisible(!m_discovery->devices().isEmpty());
}

// An empty message hides the label, so it leaves no gap in the column.
void ShellyView::showMessage()
{
    m_storeMessage->setText(m_store.message());
    m_storeMessage->setVisible(!m_store.message().isEmpty());
}

// Connecting also requires a finished load, while refreshing and switching need only an idle,
// writable store. The checkboxes are looked up by object name because showCards() replaces them,
// so a stored pointer would soon dangle.
void ShellyView::showControls()
{
    const bool busy = m_store.busy();
    const bool writable = m_store.writable();
    m_connectButton->setEnabled(!busy && m_store.ready() && writable);
    m_busy->setVisible(busy);
    m_refreshButton->setEnabled(!busy && writable);
    for (QCheckBox* toggle : findChildren<QCheckBox*>(QStringLiteral("shellyAutomatic")))
        toggle->setEnabled(!busy && writable);
}

// Starting a running timer restarts it. Changes to devices, samples and errors made in one go
// therefore lead to one rebuild instead of one for each signal.
void ShellyView::scheduleCards()
{
    m_pending.start();
}

void ShellyView::showCards()
{
    // This run already shows the latest state, so a rebuild still waiting in the timer would only
    // repeat it.
    m_pending.stop();
    // Charts are kept across rebuilds, so an open tools panel or an export
    // message survives the 15-second tick.
    QHash<QString, ShellyHistoryChart*> charts;
    for (ShellyHistoryChart* chart : m_cards->parentWidget()->findChildren<ShellyHistoryChart*>()) {
        // A chart that is only the note has no state worth keeping and is deleted together with
        // its card.
        if (!chart->chartView())
            continue;
        // Detached before the cards are deleted, because deleting a card deletes its children.
        // Until a card takes the chart back, only the hash refers to it.
        chart->setParent(nullptr);
        charts.insert(chart->property("measurementID").toString(), chart);
    }
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Read once, so all cards use the same window and judge freshness at the same instant.
    const QDateTime now = m_clock();
    for (const ShellyDevice& device : m_store.devices())
        m_cards->addWidget(deviceCard(device, now, charts, m_cards->parentWidget()));
    // What is left belongs to channels that were not drawn again, for example of a device no
    // longer listed. These charts have no parent that would delete them.
    qDeleteAll(charts);
    m_emptyState->setVisible(m_store.devices().isEmpty());
    // The new checkboxes start out enabled, so the busy and writable rules must be applied to them
    // again.
    showControls();
}

// Reused charts are taken out of the hash passed in, so showCards() deletes just the remaining
// ones.
QWidget* ShellyView::deviceCard(const ShellyDevice& device, const QDateTime& now,
                                QHash<QString, ShellyHistoryChart*>& charts, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("shellyDeviceCard"));
    card->setProperty("deviceID", device.id);
    Style::makeCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new AdaptiveRow(card);
    QLabel* name = Style::label(device.name, TextStyle::title2, header);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setWordWrap(false);
    name->setObjectName(QStringLiteral("shellyDeviceName"));
    header->addWidget(name);
    QLabel* address =
        Style::secondaryLabel(device.host + QStringLiteral(" · ") + device.model, TextStyle::caption, header);
    address->setWordWrap(false);
    address->setObjectName(QStringLiteral("shellyDeviceAddress"));
    header->addWidget(address);
    auto* automatic = new QCheckBox(QStringLiteral("Automatisch abrufen"), header);
    automatic->setObjectName(QStringLiteral("shellyAutomatic"));
    automatic->setChecked(device.enabled);
    const QString id = device.id;
    // clicked fires on user action and not on setChecked(), so building a card does not call the
    // store. The rebuild is scheduled rather than run directly: if the store finished at once,
    // showCards() would delete this checkbox while it is still handling its click.
    connect(automatic, &QCheckBox::clicked, this, [this, id](bool enabled) {
        // A switch the store refused must not stay shown as done.
        QCoro::connect(m_store.setEnabled(id, enabled), this, [this] { scheduleCards(); });
    });
    header->addWidget(automatic);
    column->addWidget(header);

    const auto error = m_store.errors().constFind(device.id);
    // Both iterators come from the same map, since errors() returns a reference. The entry is read
    // below without a second lookup.
    const bool failed = error != m_store.errors().constEnd();
    if (failed) {
        auto* line = new QWidget(card);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(line);
        icon->setPixmap(Icons::symbol(QStringLiteral("wifi.exclamationmark")).pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = Style::label(*error, TextStyle::body, line);
        text->setObjectName(QStringLiteral("shellyDeviceError"));
        Style::setTextColor(text, Style::orange());
        row->addWidget(text, 1);
        column->addWidget(line);
    }

    // Either a paused device or a failed read makes its readings count as not current, however
    // recent the sample is.
    const bool active = device.enabled && !failed;
    // Seven days are 168 × 3600 = 604800 seconds back from now. With 24 hours chosen at 14:00 UTC,
    // the window starts at 14:00 UTC the day before.
    const QDateTime from = now.addSecs(-qint64(hours()) * 3600);
    // Each channel with a latest sample gets a reading and a chart. A device without one shows
    // only its header and, if present, its error.
    for (const ShellySample& sample : m_store.latest()) {
        if (sample.device != device.id)
            continue;
        column->addWidget(new ShellyReadingView(sample, now, active, card));
        const QString measurement = sample.measurementID();
        QList<ShellySample> window;
        // Matching the full measurement id keeps a device's channels apart. The samples keep the
        // order of the history, which the chart relies on for its first and last point.
        for (const ShellySample& stored : m_store.history()) {
            if (stored.received >= from && stored.measurementID() == measurement)
                window.append(stored);
        }
        const QString title = device.name + QStringLiteral(" · ") + sample.channel;
        // Gives null when no chart was kept for this channel; otherwise it also removes the entry,
        // so the chart is not deleted at the end of showCards().
        ShellyHistoryChart* chart = charts.take(measurement);
        // A chart's title is fixed at construction, so a renamed device needs a new chart. So does
        // a window without power values, for which update() returns false; the replacement is then
        // the note.
        if (chart && (chart->title() != title || !chart->update(window))) {
            delete chart;
            chart = nullptr;
        }
        if (!chart) {
            chart = new ShellyHistoryChart(window, title, card);
            // showCards() reads this property at the next rebuild to match the chart to its
            // channel.
            chart->setProperty("measurementID", measurement);
        }
        // Adding it to the layout makes the card the parent again, so a kept chart is owned once
        // more.
        column->addWidget(chart);
        // Changing a widget's parent hides it, so a kept chart would stay invisible without this
        // call.
        chart->show();
    }
    return card;
}
