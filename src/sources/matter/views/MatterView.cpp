/*
 * Lays out the Matter page once and afterwards only adapts it to the store. Buttons pass commands
 * to the store, and its signals bring the outcome back: update() sets texts, visibility and what
 * can be clicked, while updateNodes() rebuilds the device list and then calls update(). Apart from
 * the text fields, the consent box and the export message, the page holds no state of its own. The
 * measuring-point cards follow the store themselves.
 */
#include "MatterView.h"

#include "MatterCards.h"
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "sources/matter/MatterMeasurements.h"
#include "sources/matter/MatterStore.h"
#include "ui/views/CsvExport.h"
#include "ui/views/Icons.h"
#include "ui/views/SourcePage.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

// Gives each label of the page its wrapping, font and object name in one place. `secondary`
// selects the subdued colour for explanatory text.
QLabel* text(const QString& content, TextStyle style, const char* name, QWidget* parent,
             bool secondary = false)
{
    auto* label = new WrappedLabel(content, parent);
    label->setFont(Style::font(style, label->font()));
    label->setObjectName(QLatin1String(name));
    if (secondary)
        Style::setSecondary(label);
    return label;
}

QProgressBar* smallBusy(const char* name, const QString& accessible, QWidget* parent)
{
    auto* busy = new QProgressBar(parent);
    // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage, as
    // the duration is unknown.
    busy->setRange(0, 0);
    busy->setMaximumWidth(80);
    busy->setTextVisible(false);
    busy->setObjectName(QLatin1String(name));
    busy->setAccessibleName(accessible);
    return busy;
}

} // namespace

// Creates the widgets in the page's order and connects them at the end. The numbered comments mark
// the sections from top to bottom. Labels created with an empty text are filled by update() or
// setExportMessage().
MatterView::MatterView(MatterStore& store, QWidget* parent, Clock clock)
    : QScrollArea(parent), m_store(store), m_clock(SourcePage::clockOr(std::move(clock)))
{
    setObjectName(QStringLiteral("matterView"));
    QVBoxLayout* column = Style::scrollPage(this, 20);
    // The layout's parent is the widget inside the scroll area; the sections need it as their
    // parent to scroll along.
    QWidget* body = column->parentWidget();

    // 1, 2
    column->addWidget(text(QStringLiteral("Matter"), TextStyle::largeTitle, "matterTitle", body));
    column->addWidget(
        text(QStringLiteral("Energie-Messgeräte lokal anbinden · Apple Home parallel verwenden"),
             TextStyle::body, "matterSubtitle", body, true));

    // 3: the Apple TV of the connection settings, as information only.
    const ConnectionSettings connection = ConnectionPreferences::current();
    QGroupBox* appleTV = Style::group(QString(), QStringLiteral("matterAppleTV"), body);
    // Relies on Style::group() giving the box a QVBoxLayout; with another layout type the cast
    // would yield null. The same holds for the two groups below.
    auto* appleTVColumn = qobject_cast<QVBoxLayout*>(appleTV->layout());
    auto* appleTVTitle = new QHBoxLayout;
    auto* tvIcon = new QLabel(appleTV);
    tvIcon->setPixmap(Icons::symbol(QStringLiteral("appletv")).pixmap(18, 18));
    appleTVTitle->addWidget(tvIcon);
    // Name and address are taken from the settings once, while the page is built. No connection
    // below refreshes them, so a later change shows only in a newly created view.
    appleTVTitle->addWidget(text(QStringLiteral("Apple TV · ") + connection.appleTVName, TextStyle::headline,
                                 "matterAppleTVName", appleTV),
                            1);
    appleTVColumn->addLayout(appleTVTitle);
    QLabel* address = text(connection.appleTVAddress, TextStyle::body, "matterAppleTVAddress", appleTV);
    // font() returns a read-only reference, so the font is changed as a copy and set again.
    QFont mono = address->font();
    mono.setFamily(QStringLiteral("monospace"));
    address->setFont(mono);
    appleTVColumn->addWidget(address);
    appleTVColumn->addWidget(
        text(QStringLiteral(
                 "Angaben aus deinem Screenshot. Die aktive Rolle als Home-Zentrale und Thread-Unterstützung "
                 "sind hier nicht geprüft. AirPlay und die Apple-TV-IP liefern keine Strommesswerte der "
                 "Home-Geräte."),
             TextStyle::callout, "matterAppleTVNote", appleTV, true));
    column->addWidget(appleTV);

    // 4: roots and controller.
    QGroupBox* controller = Style::group(QStringLiteral("1 · Controller vorbereiten"),
                                         QStringLiteral("matterController"), body, 10);
    auto* controllerColumn = qobject_cast<QVBoxLayout*>(controller->layout());
    controllerColumn->addWidget(text(
        QStringLiteral(
            "Der Controller startet beim App-Start automatisch und verbindet gespeicherte Geräte. "
            "Veraltete CSA-Zertifikate werden vorher aktualisiert.\nDiese lokale Entwicklungsversion nutzt "
            "die reservierte Test-Hersteller-ID 0xFFF1. Geräteattestierung wird mit öffentlichen "
            "Produktionszertifikaten der CSA geprüft; Fehler werden nicht übergangen."),
        TextStyle::callout, "matterControllerText", controller));
    // Rows at the leading edge, like the group's text above them.
    auto* controls = new QHBoxLayout;
    m_loadTrust =
        Style::button(QStringLiteral("CSA-Zertifikate laden"), QStringLiteral("matterLoadTrust"), controller);
    m_start = Style::button(QStringLiteral("Controller starten"), QStringLiteral("matterStart"), controller);
    m_stop = Style::button(QStringLiteral("Controller stoppen"), QStringLiteral("matterStop"), controller);
    m_controllerBusy =
        smallBusy("matterControllerBusy", QStringLiteral("Controller wird vorbereitet"), controller);
    // The casts give the list one element type; a range-for over braces cannot deduce one from
    // pointers to different classes.
    for (QWidget* widget : {static_cast<QWidget*>(m_loadTrust), static_cast<QWidget*>(m_start),
                            static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_controllerBusy)})
        controls->addWidget(widget);
    controls->addStretch(1);
    controllerColumn->addLayout(controls);
    // Stays empty until update() writes the number and date of the certificates, or that there are
    // none.
    m_trustLine = text(QString(), TextStyle::caption, "matterTrustLine", controller);
    controllerColumn->addWidget(m_trustLine);
    controllerColumn->addWidget(
        text(QStringLiteral(
                 "Der Schlüsselbund speichert die Kopplungsschlüssel auf diesem Rechner. Normale "
                 "JSON-Sicherungen enthalten Geräte und Messwerte, aber keine Schlüssel; sie ersetzen keine "
                 "Übertragung der Matter-Kopplung."),
             TextStyle::caption, "matterKeychainNote", controller, true));
    column->addWidget(controller);

    // 5: pairing.
    QGroupBox* pairing =
        Style::group(QStringLiteral("2 · Bereits in Apple Home eingerichtetes Matter-Gerät hinzufügen"),
                     QStringLiteral("matterPairing"), body, 10);
    auto* pairingColumn = qobject_cast<QVBoxLayout*>(pairing->layout());
    pairingColumn->addWidget(text(
        QStringLiteral(
            "In Apple Home die Einstellungen der Messsteckdose bzw. des Energiezählers öffnen und den "
            "Kopplungsmodus für einen weiteren Dienst aktivieren. Den dort erzeugten neuen Matter-Code hier "
            "eintragen. Das Gerät muss bereits im WLAN/Thread-Netz sein. Kein Apple-TV-Code, kein "
            "HomeKit-Code und kein Zurücksetzen nötig."),
        TextStyle::body, "matterPairingText", pairing));
    auto* fields = new QHBoxLayout;
    m_name = Style::field(QStringLiteral("Gerätename, z. B. Waschmaschine"), QStringLiteral("matterName"),
                          pairing);
    m_code = Style::field(QStringLiteral("Neuer Matter-Kopplungscode oder MT:-Payload"),
                          QStringLiteral("matterCode"), pairing);
    // The code is masked while it is typed; pair() also clears it from the field.
    m_code->setEchoMode(QLineEdit::Password);
    fields->addWidget(m_name, 1);
    fields->addWidget(m_code, 1);
    pairingColumn->addLayout(fields);
    // The consent for one pairing: update() keeps the pairing button disabled until it is ticked,
    // and pair() removes the tick again.
    m_confirmed = Style::toggle(
        QStringLiteral("Dieses Gerät zusätzlich mit Enlumo koppeln (lokaler Entwicklungscontroller)"),
        QStringLiteral("matterConfirmed"), pairing);
    pairingColumn->addWidget(m_confirmed);
    auto* pairRow = new QHBoxLayout;
    m_pair = Style::button(QStringLiteral("Gerät koppeln"), QStringLiteral("matterPair"), pairing);
    m_pairingBusy = smallBusy("matterPairingBusy", QStringLiteral("Kopplung läuft"), pairing);
    m_cancel = Style::button(QStringLiteral("Abbrechen"), QStringLiteral("matterCancel"), pairing);
    pairRow->addWidget(m_pair);
    pairRow->addWidget(m_pairingBusy);
    pairRow->addWidget(m_cancel);
    pairRow->addStretch(1);
    pairingColumn->addLayout(pairRow);
    column->addWidget(pairing);

    // 6, 7
    m_status = text(QString(), TextStyle::headline, "matterStatusLine", body);
    // Selectable with the mouse so that the sentence can be copied, as with the error below.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);
    m_error = text(QString(), TextStyle::body, "matterError", body);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextColor(m_error, Style::orange());
    column->addWidget(m_error);

    // 8
    auto* heading = new QHBoxLayout;
    QLabel* devices =
        text(QStringLiteral("Gespeicherte Geräte und Messpunkte"), TextStyle::title2, "matterDevices", body);
    QFont bold = devices->font();
    bold.setBold(true);
    devices->setFont(bold);
    heading->addWidget(devices, 1);
    m_reconnect = Style::button(QStringLiteral("Erneut verbinden"), QStringLiteral("matterReconnect"), body);
    m_export = Style::button(QStringLiteral("Messwerte als CSV …"), QStringLiteral("matterExport"), body);
    heading->addWidget(m_reconnect);
    heading->addWidget(m_export);
    column->addLayout(heading);

    // 9, 10
    m_noNodes = text(QStringLiteral("Noch kein Messgerät hinzugefügt."), TextStyle::body, "matterNoNodes",
                     body, true);
    column->addWidget(m_noNodes);
    // The device blocks have a layout of their own, so updateNodes() can empty it completely
    // without touching the sections around it.
    m_nodes = new QVBoxLayout;
    m_nodes->setSpacing(12);
    column->addLayout(m_nodes);

    // 11
    column->addWidget(new MatterCards(store, body));

    // 12, 13
    column->addWidget(text(
        QStringLiteral(
            "Leistung: W. Energie: kumulierte Zählerwerte des Geräts in kWh, nicht Tagesverbrauch. Negative "
            "Leistung bleibt erhalten. Werte ohne neuen Bericht seit 3 Minuten werden als veraltet "
            "gekennzeichnet. Einzelne Geräte dürfen längere Berichtsintervalle verwenden. Keine automatische "
            "Addition zu PV oder Wallboxen, damit sich Messbereiche nicht doppelt zählen."),
        TextStyle::caption, "matterUnitsNote", body, true));
    // The controller starts at every launch, so no restart hint here.
    column->addWidget(text(
        QStringLiteral(
            "Solange der Controller läuft, werden Messberichte auch beim Wechsel der Ansicht empfangen. Auf "
            "einem schlafenden oder ausgeschalteten Rechner entstehen Lücken. Letzte Werte und ausgedünnte "
            "Historie (höchstens einmal pro Minute je Messpunkt) werden lokal gespeichert und bei der "
            "nächsten normalen Sicherung mitgesichert."),
        TextStyle::caption, "matterBackgroundNote", body, true));

    // 14
    m_exportLine = text(QString(), TextStyle::caption, "matterExportMessage", body);
    // Hidden until an export has something to report; an empty label would still take up spacing
    // in the column.
    m_exportLine->hide();
    column->addWidget(m_exportLine);
    // The callback receives a failure sentence or nothing; nothing becomes the sentence of
    // success. Both end up in the export line.
    m_csv = new CsvExport(this, QStringLiteral("Matter-Messwerte exportieren"),
                          QStringLiteral("matterCsvDialog"), QStringLiteral("Enlumo-Matter-"), m_clock,
                          [this](const std::optional<QString>& failure) {
                              setExportMessage(failure.value_or(QStringLiteral("Messwerte exportiert.")));
                          });
    column->addStretch(1);

    // The click handler cannot await the task, so QCoro::connect takes it over, with this view as
    // context. The continuation is empty because the outcome arrives through the store's signals
    // for trust, progress and errors.
    connect(m_loadTrust, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.updateTrust(), this, [] {}); });
    connect(m_start, &QPushButton::clicked, this, [this] { m_store.start(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_store.stop(); });
    connect(m_pair, &QPushButton::clicked, this, &MatterView::pair);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store.cancel(); });
    connect(m_reconnect, &QPushButton::clicked, this, [this] { m_store.reconnect(); });
    // The values are taken when the path is chosen.
    connect(m_export, &QPushButton::clicked, this,
            [this] { m_csv->choose([this](const QString& path) { exportTo(path); }); });
    // Pairing depends on both fields having content, so each keystroke evaluates the buttons
    // again. The slot takes no argument and the new text is dropped.
    for (QLineEdit* field : {m_name, m_code})
        connect(field, &QLineEdit::textChanged, this, &MatterView::update);
    connect(m_confirmed, &QCheckBox::toggled, this, &MatterView::update);
    // These signals have no parameters and share one member pointer type, which lets a single loop
    // connect them. Nodes and endpoints are left out because they also need the list rebuilt.
    for (auto signal :
         {&MatterStore::statusChanged, &MatterStore::errorChanged, &MatterStore::runningChanged,
          &MatterStore::pairingChanged, &MatterStore::downloadingChanged, &MatterStore::startingChanged,
          &MatterStore::trustDateChanged, &MatterStore::trustCountChanged})
        connect(&store, signal, this, &MatterView::update);
    connect(&store, &MatterStore::nodesChanged, this, &MatterView::updateNodes);
    // Endpoints matter to the device list as well: the first one of a node removes its note about
    // missing measuring points.
    connect(&store, &MatterStore::endpointsChanged, this, &MatterView::updateNodes);
    // Fills the page from the store's present state, since signals sent before the connections
    // were made are lost. It also covers update(), which runs at its end.
    updateNodes();
}

// Derives all control states from the store and the input fields in one pass. It keeps nothing
// between calls, so any signal may trigger it, in any order and repeatedly.
void MatterView::update()
{
    const bool running = m_store.running();
    const bool pairing = m_store.pairing();
    // Downloading certificates and starting the controller are treated alike: either one shows the
    // busy bar and blocks both the download and the start.
    const bool preparing = m_store.downloading() || m_store.starting();
    m_loadTrust->setEnabled(!running && !preparing);
    // At least one certificate must be loaded; with a count of 0 the start stays disabled even
    // when the controller is idle.
    m_start->setEnabled(!running && !preparing && m_store.trustCount() > 0);
    // A running pairing must end or be cancelled before the controller can be stopped here.
    m_stop->setEnabled(running && !pairing);
    m_controllerBusy->setVisible(preparing);
    m_trustLine->setText(m_store.trustDate() ? QString::number(m_store.trustCount()) +
                                                   QStringLiteral(" Zertifikate · Stand ") +
                                                   Dates::shortDateTime(*m_store.trustDate())
                                             : QStringLiteral("Noch keine CSA-Zertifikate geladen"));
    // The inputs are locked during a pairing and open again when the store reports its end.
    m_name->setEnabled(!pairing);
    m_code->setEnabled(!pairing);
    m_confirmed->setEnabled(!pairing);
    // All conditions must hold together: a running controller, no pairing under way, the consent
    // and two filled fields. Because of trimmed(), a field with only spaces counts as empty.
    m_pair->setEnabled(running && !pairing && m_confirmed->isChecked() &&
                       !m_name->text().trimmed().isEmpty() && !m_code->text().trimmed().isEmpty());
    m_pairingBusy->setVisible(pairing);
    m_cancel->setVisible(pairing);
    m_status->setText(m_store.status());
    m_error->setText(m_store.error().value_or(QString()));
    // Hidden without an error, so that the empty label leaves no gap.
    m_error->setVisible(m_store.error().has_value());
    // Needs a stored node as well as a running controller; without nodes there is nothing to
    // connect to again.
    m_reconnect->setEnabled(running && !pairing && !m_store.nodes().isEmpty());
    // Depends on the endpoints alone, so the last values can also be exported while the controller
    // is stopped.
    m_export->setEnabled(!m_store.endpoints().isEmpty());
}

// Rebuilds the whole device list instead of comparing old and new nodes. The blocks hold no input,
// so nothing the user entered is lost.
void MatterView::updateNodes()
{
    // takeAt() removes the item from the layout but deletes neither the item nor its widget, so
    // both are deleted here. Deleting a block also deletes its labels. At the end takeAt() returns
    // null and the loop stops.
    while (QLayoutItem* item = m_nodes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The new blocks share the parent of the label for the empty list, which is the scrolled page.
    QWidget* body = m_noNodes->parentWidget();
    for (const MatterNode& node : m_store.nodes()) {
        auto* block = new QWidget(body);
        block->setObjectName(QStringLiteral("matterNode"));
        // The block is a plain container, so assistive tools get the device name from here.
        block->setAccessibleName(node.name);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(text(node.name, TextStyle::headline, "matterNodeName", block));
        column->addWidget(text(QStringLiteral("Node ") + QString::number(node.id) +
                                   QStringLiteral(" · angelegt ") + Dates::shortDateTime(node.added),
                               TextStyle::caption, "matterNodeLine", block, true));
        // True as soon as one endpoint carries this node's identifier. With an empty endpoint list
        // any_of gives false, and every node shows the note.
        const bool measured =
            std::any_of(m_store.endpoints().begin(), m_store.endpoints().end(),
                        [&](const MatterEndpoint& endpoint) { return endpoint.nodeID == node.id; });
        if (!measured)
            column->addWidget(
                text(QStringLiteral("Noch keine bestätigten Energie-Messpunkte. Nach abgebrochener "
                                    "Kopplung kann dieser Eintrag zur Wiederverbindung erhalten bleiben."),
                     TextStyle::caption, "matterNodeUnmeasured", block));
        m_nodes->addWidget(block);
    }
    m_noNodes->setVisible(m_store.nodes().isEmpty());
    // Reconnecting and exporting depend on the same two lists, so their buttons are brought up to
    // date with each rebuild.
    update();
}

// Hands name and code to the store before the fields are reset; clearing first would pass an empty
// code. The name stays in its field.
void MatterView::pair()
{
    m_store.pair(m_name->text(), m_code->text());
    // The code is not kept, and a second pairing needs the consent again.
    m_code->clear();
    m_confirmed->setChecked(false);
    // The two resets above already call this through their signals, but only if they changed
    // something; this call covers the other case.
    update();
}

QString MatterView::exportName() const
{
    return m_csv->proposedName();
}

QFileDialog* MatterView::exportDialog() const
{
    return m_csv->dialog();
}

// Turns the store's endpoints into CSV at the moment of writing, so reports that arrive while the
// file dialog is open are included.
void MatterView::exportTo(const QString& path)
{
    m_csv->write(path, MatterMeasurements::csv(m_store.endpoints()));
}

// An empty message hides the line again, so no blank row remains.
void MatterView::setExportMessage(const QString& message)
{
    m_exportLine->setText(message);
    m_exportLine->setVisible(!message.isEmpty());
}
