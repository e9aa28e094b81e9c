/*
 * Builds the page once and then keeps it in step with the store. The constructor lets one method
 * per section create its widgets and wire its inputs and buttons, connects the store's signals to
 * the show methods, and runs these once for the first fill. Typed values and button clicks go to
 * the store, whose signals lead back to the show methods, so a click handler doesn't update the
 * labels itself. Source rows and measuring points are deleted and rebuilt on a change, while the
 * other widgets stay and only get new contents. Longer operations are coroutines handed to
 * start().
 */
#include "CollectorView.h"

#include "CollectorChart.h"
#include "CollectorSourceEditor.h"
#include "core/Dates.h"
#include "sources/collector/CollectorStore.h"
#include "ui/views/Style.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

const QString introduction = QStringLiteral(
    "Der Pi erfasst rund um die Uhr. Enlumo lädt beim Start und danach jede Minute neue Messungen "
    "nach. Fehlende oder veraltete Werte werden als Lücke angezeigt.");
const QString connectionNote = QStringLiteral(
    "Der Fingerabdruck schützt die Verbindung zum richtigen Pi. Bei geändertem Zertifikat wird die "
    "Verbindung abgewiesen. Der Zugangsschlüssel wird im Schlüsselbund gespeichert.");
const QString importNote = QStringLiteral(
    "Überträgt eingerichtete Shelly-, Tapo-, Tuya- und DIRIGERA-Zugänge verschlüsselt an deinen verbundenen "
    "Pi. "
    "Bereits vorhandene Quellen bleiben erhalten. Matter braucht eine eigene Kopplung am Pi-Controller.");
const QString removeHelp =
    QStringLiteral("Entfernt nur die Abrufkonfiguration. Gespeicherte Messungen bleiben erhalten.");
// Shown above the list of points, where it tells the reader that the rows are separate readings
// and not parts of one sum. The page itself adds no values up.
const QString pointsNote = QStringLiteral(
    "Messpunkte werden einzeln geführt. Die Shelly-Testmessstelle wird nicht als Hauszähler verrechnet.");
// showMessages() picks between this text and the next one, so both have to read as the complete
// state of the same label.
const QString mqttConnected = QStringLiteral("MQTT verbunden · Home-Assistant-Erkennung aktiv");
const QString mqttWaiting = QStringLiteral("MQTT wartet auf eine Broker-Verbindung");
const QString mqttDescription = QStringLiteral("Der Sammler veröffentlicht Leistung und vorhandene "
                                               "Energiezähler mit Verfügbarkeitsmeldung. Veraltete Daten "
                                               "werden nicht erneut als aktuelle Werte gesendet. Andere "
                                               "Sensoren können auf enlumo/input/<Sensor-ID> JSON "
                                               "mit watts und timestamp (ISO 8601 oder Unix-Sekunden) "
                                               "senden; optional name, forwardKWh und returnedKWh.");
// Follows the format described in mqttDescription: the two required fields, the time in its ISO
// 8601 form, and one of the optional fields. A change to the field names there has to be made here
// too.
const QString mqttExample = QStringLiteral(
    "Beispiel: {\"watts\":123.4,\"timestamp\":\"2026-10-27T10:00:00Z\",\"name\":\"Werkstatt\"}");
const QString mqttNote = QStringLiteral("Der eingerichtete Broker läuft auf dem Pi. Externe MQTT-Clients "
                                        "verwenden TLS auf Port 8883 und ein eigenes "
                                        "Broker-Passwort; der Pi-API-Schlüssel gilt dafür nicht. Die "
                                        "Konfiguration liegt geschützt auf dem Pi unter "
                                        "enlumo-energy/data/config.json.");
// The 90 days and the 14 daily copies are wording only. Nothing on the page sets or checks them,
// so the text has to be kept in line with the actual storage rules by hand.
const QString storageNote = QStringLiteral(
    "Neue Messhistorien liegen in SQLite. Nach 90 Tagen werden Tagesverläufe verlustfrei komprimiert, nicht "
    "gemittelt oder gelöscht. Alte JSON-Dateien bleiben als Rückfallkopie erhalten. Sicherungen enthalten "
    "einen "
    "konsistenten, portablen JSONL-Export; beim Wiederherstellen wird SQLite wieder aufgebaut. Der Pi "
    "erstellt "
    "zusätzlich täglich eine geprüfte Datenbankkopie und hält die letzten 14 Tagesstände vor.");

// Looks the raw kind up among the known kinds. A kind that isn't listed comes back as it is, so
// its row still shows something readable instead of an empty caption.
QString kindLabel(const QString& kind)
{
    for (const CollectorSource::Kind& listed : CollectorSource::kinds()) {
        if (listed.raw == kind)
            return listed.label;
    }
    return kind;
}

// Empties a layout together with its widgets. takeAt(0) removes the first item until it returns
// null, which also ends the loop at once for an empty layout. The widgets are deleted directly and
// not later through the event loop: showControls() searches for rows by object name right after a
// rebuild and must not find old ones.
void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleting a layout item leaves its widget alive, so both have to be deleted. For an item
        // without a widget this deletes null, which does nothing.
        delete item->widget();
        delete item;
    }
}

// Runs to its end whatever becomes of the page.
QCoro::Task<> connectAndSynchronize(CollectorStore* store)
{
    co_await store->connectCollector();
    co_await store->synchronize();
}

// Takes a task that is already running, since QCoro starts a coroutine when it is called and not
// when it is awaited. The store is the context of the empty callback, so leaving or destroying the
// page doesn't end the operation.
void start(QCoro::Task<> task, CollectorStore& store)
{
    QCoro::connect(std::move(task), &store, [] {});
}

} // namespace

CollectorView::CollectorView(CollectorStore& store, std::optional<CollectorDeviceStores> devices,
                             QWidget* parent)
    : QScrollArea(parent), m_store(store), m_devices(devices)
{
    setObjectName(QStringLiteral("collectorPage"));
    QVBoxLayout* column = Style::scrollPage(this);
    // The sections need the scrolled widget as their parent, not the scroll area itself. It is
    // reached through the layout that scrollPage() returns.
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("Pi-Erfassung & MQTT"), TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(Style::named(title, QStringLiteral("collectorTitle")));
    column->addWidget(Style::secondaryLabel(introduction, TextStyle::body, body));
    column->addWidget(connectionSection(body));
    column->addWidget(sourcesSection(body));
    column->addWidget(pointsSection(body));
    column->addWidget(mqttSection(body));
    column->addWidget(storageSection(body));
    // Takes up spare height, so that on a tall window the sections stay together at the top
    // instead of being spread out.
    column->addStretch();

    // The connections come after the sections because the show methods use widget pointers that
    // have no initial value until the sections have set them. The enabled flag is part of the
    // configuration, hence the buttons are updated along with the fields.
    connect(&m_store, &CollectorStore::configurationChanged, this, [this] {
        showConfiguration();
        showControls();
    });
    // The token is held apart from the configuration and has its own signal, but its field is
    // filled by the same method.
    connect(&m_store, &CollectorStore::tokenChanged, this, [this] { showConfiguration(); });
    connect(&m_store, &CollectorStore::messageChanged, this, [this] { showMessages(); });
    connect(&m_store, &CollectorStore::storageMessageChanged, this, [this] { showMessages(); });
    connect(&m_store, &CollectorStore::busyChanged, this, [this] { showControls(); });
    connect(&m_store, &CollectorStore::sourcesChanged, this, [this] { showSources(); });
    // A status feeds two places: the message and last success in each source row, and the MQTT
    // line. The rows are therefore rebuilt even when the list of sources is the same.
    connect(&m_store, &CollectorStore::statusChanged, this, [this] {
        showSources();
        showMessages();
    });
    connect(&m_store, &CollectorStore::recordsChanged, this, [this] { showPoints(); });

    // Signals only tell of later changes, so what the store already holds is shown here once.
    // showSources() already calls showControls(); the last call keeps the first fill complete
    // without relying on that.
    showConfiguration();
    showMessages();
    showSources();
    showPoints();
    showControls();
}

// Loading starts when the page is shown and not when it is built, so creating the page alone
// triggers no store operation. It is called again each time the page comes back into view.
void CollectorView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Returns at once once the store is ready.
    start(m_store.load(), m_store);
}

QWidget* CollectorView::connectionSection(QWidget* body)
{
    QGroupBox* box = Style::group(QStringLiteral("Verbindung zum Sammler"),
                                  QStringLiteral("collectorConnection"), body, 10);
    // The cast is unchecked and relies on Style::group() giving the box a QVBoxLayout. The other
    // sections do the same, so a different layout there would break all of them.
    auto* inner = static_cast<QVBoxLayout*>(box->layout());

    auto* address = new QWidget(box);
    auto* addressRow = new QHBoxLayout(address);
    addressRow->setContentsMargins(0, 0, 0, 0);
    m_host = Style::field(QStringLiteral("Pi-IP"), QStringLiteral("collectorHost"), address);
    addressRow->addWidget(m_host, 1);
    m_port = new QSpinBox(address);
    m_port->setObjectName(QStringLiteral("collectorPort"));
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_port->setToolTip(QStringLiteral("Port"));
    // The spin box itself limits the port to this range: a configured value outside it is shown as
    // the nearest bound.
    m_port->setRange(0, 65535);
    m_port->setLocale(Dates::locale());
    // Without this a port such as 8883 would be written like an amount, with a thousands
    // separator.
    m_port->setGroupSeparatorShown(false);
    m_port->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_port->setFixedWidth(90);
    addressRow->addWidget(m_port);
    inner->addWidget(address);

    m_token = Style::field(QStringLiteral("Pi-Zugangsschlüssel"), QStringLiteral("collectorToken"), box);
    m_token->setEchoMode(QLineEdit::Password);
    inner->addWidget(m_token);
    m_fingerprint = Style::field(QStringLiteral("SHA-256-Fingerabdruck des Pi-Zertifikats"),
                                 QStringLiteral("collectorFingerprint"), box);
    inner->addWidget(m_fingerprint);

    auto* actions = new QWidget(box);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    m_connectButton =
        Style::button(QStringLiteral("Verbinden & speichern"), QStringLiteral("collectorConnect"), actions);
    m_syncButton = Style::button(QStringLiteral("Jetzt synchronisieren"),
                                 QStringLiteral("collectorSynchronize"), actions);
    m_pauseButton = Style::button(QStringLiteral("Synchronisierung pausieren"),
                                  QStringLiteral("collectorPause"), actions);
    m_busy = new QProgressBar(actions);
    m_busy->setObjectName(QStringLiteral("collectorBusy"));
    // Equal minimum and maximum turn the bar into a moving indicator without a percentage, as the
    // store reports only whether it is busy and not how far it has got.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(60, 10);
    // The casts give the braced list a single element type; with buttons and a progress bar mixed,
    // the compiler couldn't deduce one.
    for (QWidget* widget : {static_cast<QWidget*>(m_connectButton), static_cast<QWidget*>(m_syncButton),
                            static_cast<QWidget*>(m_pauseButton), static_cast<QWidget*>(m_busy)})
        actionRow->addWidget(widget);
    actionRow->addStretch();
    inner->addWidget(actions);

    m_message =
        Style::named(Style::label(QString(), TextStyle::body, box), QStringLiteral("collectorMessage"));
    // Lets the text be marked and copied, for example to pass on an error, by mouse as well as by
    // keyboard.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    inner->addWidget(m_message);
    inner->addWidget(Style::secondaryLabel(connectionNote, TextStyle::caption, box));

    // Typed values go to the store at once; connecting checks and stores them.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        CollectorConfiguration configuration = m_store.configuration();
        configuration.host = text;
        m_store.setConfiguration(configuration);
    });
    // Unlike textEdited, valueChanged also fires when the program sets the value.
    // showConfiguration() blocks the signal for that reason.
    connect(m_port, &QSpinBox::valueChanged, this, [this](int port) {
        CollectorConfiguration configuration = m_store.configuration();
        configuration.port = port;
        m_store.setConfiguration(configuration);
    });
    connect(m_fingerprint, &QLineEdit::textEdited, this, [this](const QString& text) {
        CollectorConfiguration configuration = m_store.configuration();
        configuration.fingerprint = text;
        m_store.setConfiguration(configuration);
    });
    connect(m_token, &QLineEdit::textEdited, this, [this](const QString& text) { m_store.setToken(text); });
    // Connecting is followed by a synchronization within one task, so a single click also fetches
    // data.
    connect(m_connectButton, &QPushButton::clicked, this,
            [this] { start(connectAndSynchronize(&m_store), m_store); });
    connect(m_syncButton, &QPushButton::clicked, this, [this] { start(m_store.synchronize(), m_store); });
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { m_store.pause(); });
    return box;
}

QWidget* CollectorView::sourcesSection(QWidget* body)
{
    QGroupBox* box = Style::group(QStringLiteral("Messstellen auf dem Pi"),
                                  QStringLiteral("collectorSourcesBox"), body, 12);
    auto* inner = static_cast<QVBoxLayout*>(box->layout());
    // Without device stores the button is never created and m_importButton stays null, which
    // showControls() checks before using it.
    if (m_devices) {
        m_importButton =
            Style::button(QStringLiteral("Vorhandene Verbindungen dieses Rechners auf den Pi übernehmen"),
                          QStringLiteral("collectorImport"), box);
        inner->addWidget(m_importButton, 0, Qt::AlignLeft);
        inner->addWidget(Style::named(Style::secondaryLabel(importNote, TextStyle::caption, box),
                                      QStringLiteral("collectorImportNote")));
        // The known connections are gathered at the click and not when the page is built, so
        // devices set up in the meantime are included.
        connect(m_importButton, &QPushButton::clicked, this, [this] {
            start(m_store.importConnections(CollectorConnections::known(*m_devices)), m_store);
        });
    }
    // The rows get a container of their own. showSources() can then empty it without touching the
    // import button above or the editor below.
    m_sources = new QWidget(box);
    m_sources->setObjectName(QStringLiteral("collectorSources"));
    m_sourceRows = new QVBoxLayout(m_sources);
    m_sourceRows->setContentsMargins(0, 0, 0, 0);
    m_sourceRows->setSpacing(12);
    inner->addWidget(m_sources);
    // Stands outside the rebuilt container, so a form that is half filled in survives a new status
    // or a changed source list.
    m_editor = new CollectorSourceEditor(m_store, box);
    inner->addWidget(m_editor);
    return box;
}

QWidget* CollectorView::pointsSection(QWidget* body)
{
    QGroupBox* box =
        Style::group(QStringLiteral("Alle Messpunkte"), QStringLiteral("collectorPointsBox"), body, 10);
    auto* inner = static_cast<QVBoxLayout*>(box->layout());
    inner->addWidget(Style::label(pointsNote, TextStyle::caption, box));
    // Holds both the rows and the chart. showPoints() clears the two together and leaves the note
    // above in place.
    m_points = new QWidget(box);
    m_points->setObjectName(QStringLiteral("collectorPoints"));
    m_pointRows = new QVBoxLayout(m_points);
    m_pointRows->setContentsMargins(0, 0, 0, 0);
    m_pointRows->setSpacing(10);
    inner->addWidget(m_points);
    return box;
}

QWidget* CollectorView::mqttSection(QWidget* body)
{
    QGroupBox* box =
        Style::group(QStringLiteral("MQTT & Home Assistant"), QStringLiteral("collectorMqttBox"), body, 10);
    auto* inner = static_cast<QVBoxLayout*>(box->layout());
    m_mqtt = Style::named(Style::label(QString(), TextStyle::body, box), QStringLiteral("collectorMqtt"));
    inner->addWidget(m_mqtt);
    inner->addWidget(Style::label(mqttDescription, TextStyle::callout, box));
    QLabel* example = Style::named(Style::label(mqttExample, TextStyle::caption, box),
                                   QStringLiteral("collectorMqttExample"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font brings its own size. Taking over the size of the caption keeps
    // the example in line with the texts around it.
    mono.setPointSizeF(example->font().pointSizeF());
    example->setFont(mono);
    // Keeps the label from guessing whether the text is markup, so the JSON appears exactly as it
    // would have to be sent.
    example->setTextFormat(Qt::PlainText);
    example->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    inner->addWidget(example);
    inner->addWidget(Style::secondaryLabel(mqttNote, TextStyle::caption, box));
    return box;
}

QWidget* CollectorView::storageSection(QWidget* body)
{
    QGroupBox* box =
        Style::group(QStringLiteral("Datenspeicherung"), QStringLiteral("collectorStorageBox"), body, 10);
    auto* inner = static_cast<QVBoxLayout*>(box->layout());
    m_storageMessage = Style::named(Style::label(QString(), TextStyle::body, box),
                                    QStringLiteral("collectorStorageMessage"));
    inner->addWidget(m_storageMessage);
    QPushButton* maintain = Style::button(QStringLiteral("Datenbank prüfen & ältere Verläufe verdichten"),
                                          QStringLiteral("collectorMaintain"), box);
    inner->addWidget(maintain, 0, Qt::AlignLeft);
    inner->addWidget(Style::secondaryLabel(storageNote, TextStyle::caption, box));
    // The outcome appears through storageMessageChanged; the handler itself writes nothing into
    // the label.
    connect(maintain, &QPushButton::clicked, this, [this] { start(m_store.maintainStorage(), m_store); });
    return box;
}

// Copies configuration and token into the fields. setText() puts the cursor at the end, so a field
// that already shows the right text is left alone; otherwise a store signal caused by typing could
// move the cursor away from the middle of a word.
void CollectorView::showConfiguration()
{
    const CollectorConfiguration& configuration = m_store.configuration();
    if (m_host->text() != configuration.host)
        m_host->setText(configuration.host);
    if (m_fingerprint->text() != configuration.fingerprint)
        m_fingerprint->setText(configuration.fingerprint);
    if (m_token->text() != m_store.token())
        m_token->setText(m_store.token());
    // Lasts until the end of the method and keeps setValue() from firing the port handler, which
    // would write the configuration back to the store while it is being shown.
    const QSignalBlocker quiet(m_port);
    m_port->setValue(configuration.port);
}

void CollectorView::showMessages()
{
    m_message->setText(m_store.message());
    m_storageMessage->setText(m_store.storageMessage());
    // A missing status counts as waiting, just like a status that reports MQTT as not connected.
    m_mqtt->setText(m_store.status() && m_store.status()->mqtt ? mqttConnected : mqttWaiting);
}

// Builds all rows anew, each followed by a dividing line. Order and number follow the store's
// list; with no sources the container is simply empty.
void CollectorView::showSources()
{
    clear(m_sourceRows);
    for (const CollectorSource& source : m_store.sources()) {
        m_sourceRows->addWidget(sourceRow(source, m_sources));
        auto* divider = new QFrame(m_sources);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        m_sourceRows->addWidget(divider);
    }
    // New rows start out enabled. If the store is busy during the rebuild, they have to be locked
    // again here, as busyChanged may not fire a second time.
    showControls();
}

QWidget* CollectorView::sourceRow(const CollectorSource& source, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("collectorSourceRow"));
    // Lets a row be told from its siblings, which all share one object name.
    row->setProperty("sourceID", source.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Style::named(Style::label(source.name, TextStyle::headline, row),
                                  QStringLiteral("collectorSourceRowName")));
    // With an interval of 60 an enabled source reads "alle 60 s". A paused one shows only
    // "pausiert", although its interval is kept.
    const QString schedule =
        source.enabled ? QStringLiteral("alle ") + QString::number(source.interval) + QStringLiteral(" s")
                       : QStringLiteral("pausiert");
    texts->addWidget(Style::named(
        Style::label(kindLabel(source.kind) + QStringLiteral(" · ") + schedule, TextStyle::caption, row),
        QStringLiteral("collectorSourceRowCaption")));
    // Three things may be absent, and each merely shortens the row: the whole status, an entry for
    // this source, and a last success. A source that was just added can thus show name and
    // schedule alone.
    if (m_store.status()) {
        const auto state = m_store.status()->sources.constFind(source.id);
        if (state != m_store.status()->sources.constEnd()) {
            texts->addWidget(Style::named(Style::label(state->message, TextStyle::caption, row),
                                          QStringLiteral("collectorSourceRowStatus")));
            if (state->lastSuccess) {
                const QString when =
                    Dates::locale().toString(Dates::inZone(*state->lastSuccess), QLocale::ShortFormat);
                texts->addWidget(
                    Style::named(Style::secondaryLabel(QStringLiteral("Letzter erfolgreicher Abruf: ") + when,
                                                       TextStyle::caption, row),
                                 QStringLiteral("collectorSourceRowLastSuccess")));
            }
        }
    }
    line->addLayout(texts, 1);

    QPushButton* edit =
        Style::button(QStringLiteral("Bearbeiten"), QStringLiteral("collectorSourceEdit"), row);
    QPushButton* toggle =
        Style::button(source.enabled ? QStringLiteral("Pausieren") : QStringLiteral("Aktivieren"),
                      QStringLiteral("collectorSourceToggle"), row);
    QPushButton* remove =
        Style::button(QStringLiteral("Entfernen"), QStringLiteral("collectorSourceRemove"), row);
    remove->setToolTip(removeHelp);
    for (QPushButton* action : {edit, toggle, remove})
        line->addWidget(action, 0, Qt::AlignTop);

    // The handlers capture copies because the reference belongs to the loop in showSources() and
    // is gone by the time of a click. Editing only fills the form; nothing is saved yet.
    connect(edit, &QPushButton::clicked, this, [this, source] { m_editor->load(source); });
    connect(toggle, &QPushButton::clicked, this, [this, source] {
        // Saves the complete source with just the flag turned over, so name, kind and interval
        // stay as they were when the row was built. The new button text comes with the next
        // rebuild, not from here.
        CollectorSource changed = source;
        changed.enabled = !source.enabled;
        start(m_store.saveSource(changed), m_store);
    });
    const QString id = source.id;
    connect(remove, &QPushButton::clicked, this, [this, id] { start(m_store.removeSource(id), m_store); });
    return row;
}

// Lists the newest record of each point and draws one point's history beneath. It runs when
// records change and also after a click, since the choice affects only what is drawn here.
void CollectorView::showPoints()
{
    clear(m_pointRows);
    // clear() has just deleted the chart, which was an item of this layout. Resetting the pointer
    // before the early return keeps chart() from handing out a deleted object when there are no
    // records.
    m_chart = nullptr;
    const QList<CollectorRecord> latest = m_store.latest();
    if (latest.isEmpty()) {
        m_pointRows->addWidget(
            Style::named(Style::secondaryLabel(QStringLiteral("Noch keine synchronisierten Messwerte."),
                                               TextStyle::body, m_points),
                         QStringLiteral("collectorNoRecords")));
        return;
    }
    // Taken once, so all rows are judged against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const CollectorRecord& record : latest) {
        auto* row = new QWidget(m_points);
        row->setObjectName(QStringLiteral("collectorPointRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QPushButton* choose = Style::button(record.name + QStringLiteral(" · ") + record.source,
                                            QStringLiteral("collectorPointButton"), row);
        choose->setFlat(true);
        choose->setCursor(Qt::PointingHandCursor);
        Style::setTextColor(choose, Style::blue());
        line->addWidget(choose);
        line->addStretch();
        // Staleness wins over the reading: an old record shows "Veraltet" even if it has watts. A
        // fresh one with 123.44 W is shown with one decimal, and a fresh one without a power value
        // as a dash.
        QString value = QStringLiteral("Veraltet");
        if (record.fresh(now))
            value = record.watts ? Dates::locale().toString(*record.watts, 'f', 1) + QStringLiteral(" W")
                                 : QStringLiteral("—");
        QLabel* shown =
            Style::named(Style::label(value, TextStyle::body, row), QStringLiteral("collectorPointValue"));
        shown->setWordWrap(false);
        line->addWidget(shown);
        const QString received =
            Dates::locale().toString(Dates::inZone(record.received), QStringLiteral("d. MMM yyyy, HH:mm"));
        QLabel* time = Style::named(Style::label(received, TextStyle::caption, row),
                                    QStringLiteral("collectorPointTime"));
        time->setWordWrap(false);
        line->addWidget(time);
        const QString id = record.measurementID();
        // Stores the id and not the record or the row, because both are replaced on a rebuild
        // while the id still finds the same point afterwards.
        connect(choose, &QPushButton::clicked, this, [this, id] {
            m_selected = id;
            showPoints();
        });
        m_pointRows->addWidget(row);
    }

    // The default isn't written to m_selected. As long as nobody has clicked, the chart therefore
    // follows whichever point comes first in the list.
    const QString chosen = m_selected.isEmpty() ? latest.first().measurementID() : m_selected;
    QList<CollectorRecord> rows;
    // Goes through the full history, not just the newest records, and keeps the store's order for
    // the chart.
    for (const CollectorRecord& record : m_store.records()) {
        if (record.measurementID() == chosen)
            rows.append(record);
    }
    // The name comes from the newest record. If the chosen point is no longer among the latest
    // ones, its id serves as the title and the chart is still created, possibly without rows.
    QString title = chosen;
    for (const CollectorRecord& record : latest) {
        if (record.measurementID() == chosen) {
            title = record.name;
            break;
        }
    }
    m_chart = new CollectorChart(rows, title, m_points);
    m_pointRows->addWidget(m_chart);
}

// Derives what can be clicked from two flags. When idle but not enabled, only connecting is
// offered; when idle and enabled, also synchronizing, pausing and importing; when busy, none of
// these four.
void CollectorView::showControls()
{
    const bool busy = m_store.busy();
    const bool enabled = m_store.configuration().enabled;
    m_connectButton->setEnabled(!busy);
    m_syncButton->setEnabled(!busy && enabled);
    m_pauseButton->setEnabled(!busy && enabled);
    m_busy->setVisible(busy);
    if (m_importButton)
        m_importButton->setEnabled(!busy && enabled);
    // Disabling a row disables its three buttons with it. The search by name goes through the
    // current children, so no list of rows has to be kept.
    for (QWidget* row : m_sources->findChildren<QWidget*>(QStringLiteral("collectorSourceRow")))
        row->setEnabled(!busy);
}
