/*
 * Shows the state of the hub store as a scrolling page and passes the user's input on to it. The
 * constructor builds the widgets from top to bottom, connects them to the store and fills them
 * once. After that, control runs in a circle: a click or an edit calls the store, the store
 * signals what changed, and a show method reads the current values back into the widgets. The page
 * keeps no copy of that state, so a page opened in the middle of a pairing shows the right
 * buttons.
 */
#include "DirigeraView.h"

#include "platform/ObservedSettings.h"
#include "sources/dirigera/DirigeraStore.h"
#include "ui/views/ActionRow.h"
#include "ui/views/SourcePage.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

const QString introduction =
    QStringLiteral("Lokale Verbindung über die Community-API. Schlüsselbundzugang und fest hinterlegtes "
                   "Hub-Zertifikat; keine Verbindung zum IKEA-Konto nötig.");
const QString closingNote =
    QStringLiteral("Ohne Messsteckdosen bleibt die Liste leer. Der Hub selbst ist kein Stromzähler. Fehlende "
                   "oder nicht erreichbare Geräte zählen nicht als Nullverbrauch.");

// Returns the row with an empty layout; the caller adds the buttons and a stretch. As a widget of
// its own, the row can be disabled in one call.
QWidget* buttonRow(QWidget* parent, const QString& name)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->setAlignment(Qt::AlignVCenter);
    return row;
}

// Returns the label it was given, so it can wrap the expression that creates it. Keyboard
// selection is included so that the text can be copied without a mouse.
QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// The store is held by reference and must outlive the page. The order of the addWidget() calls is
// the order on the screen.
DirigeraView::DirigeraView(DirigeraStore& hub, QWidget* parent) : QScrollArea(parent), m_hub(hub)
{
    setObjectName(QStringLiteral("dirigeraPage"));
    setAccessibleName(QStringLiteral("IKEA DIRIGERA"));
    QVBoxLayout* column = Style::scrollPage(this, 16);
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("IKEA DIRIGERA"), TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("dirigeraTitle"));
    column->addWidget(title);
    QLabel* intro = Style::label(introduction, TextStyle::body, body);
    intro->setObjectName(QStringLiteral("dirigeraIntroduction"));
    column->addWidget(intro);

    m_host = Style::field(QStringLiteral("Hub-IP"), QStringLiteral("dirigeraHost"), body);
    m_host->setFixedWidth(260);
    column->addWidget(m_host);

    m_certificateRow = buttonRow(body, QStringLiteral("dirigeraCertificateRow"));
    m_probeButton =
        Style::button(QStringLiteral("Zertifikat prüfen"), QStringLiteral("dirigeraProbe"), m_certificateRow);
    m_trustButton = Style::button(QStringLiteral("Diesem Hub-Zertifikat vertrauen"),
                                  QStringLiteral("dirigeraTrust"), m_certificateRow);
    m_certificateRow->layout()->addWidget(m_probeButton);
    m_certificateRow->layout()->addWidget(m_trustButton);
    // The cast holds because buttonRow() installed a QHBoxLayout. The stretch comes after the
    // buttons and keeps them together at the leading edge.
    static_cast<QHBoxLayout*>(m_certificateRow->layout())->addStretch();
    column->addWidget(m_certificateRow);

    m_fingerprint = selectable(Style::label(QString(), TextStyle::caption, body));
    m_fingerprint->setObjectName(QStringLiteral("dirigeraFingerprint"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font brings its own size, so the caption's size is carried over
    // before the font is replaced.
    mono.setPointSizeF(m_fingerprint->font().pointSizeF());
    m_fingerprint->setFont(mono);
    column->addWidget(m_fingerprint);

    m_pairingRow = buttonRow(body, QStringLiteral("dirigeraPairingRow"));
    m_beginButton = Style::button(QStringLiteral("Kopplung starten"), QStringLiteral("dirigeraBeginPairing"),
                                  m_pairingRow);
    m_finishButton = Style::button(QStringLiteral("Taste gedrückt · Kopplung abschließen"),
                                   QStringLiteral("dirigeraFinishPairing"), m_pairingRow);
    m_refreshButton =
        Style::button(QStringLiteral("Messgeräte laden"), QStringLiteral("dirigeraRefresh"), m_pairingRow);
    for (QPushButton* button : {m_beginButton, m_finishButton, m_refreshButton})
        m_pairingRow->layout()->addWidget(button);
    static_cast<QHBoxLayout*>(m_pairingRow->layout())->addStretch();
    column->addWidget(m_pairingRow);

    // The switch is the setting itself.
    m_automatic = new ActionRow(
        QStringLiteral("dirigera"), QStringLiteral("Messgeräte im Hintergrund abfragen"),
        [](bool on) { ObservedSettings::shared().setValue(DirigeraStore::automaticKey, on); }, body);
    column->addWidget(m_automatic);

    m_message = selectable(Style::label(QString(), TextStyle::body, body));
    m_message->setObjectName(QStringLiteral("dirigeraMessage"));
    column->addWidget(m_message);

    m_busy = SourcePage::busy(QStringLiteral("dirigeraBusy"), body, 160);
    column->addWidget(m_busy);

    auto* meters = new QWidget(body);
    meters->setObjectName(QStringLiteral("dirigeraMeters"));
    // The meters get a container and layout of their own, so showMeters() can empty it without
    // touching the rest of the column.
    m_meters = new QVBoxLayout(meters);
    m_meters->setContentsMargins(0, 0, 0, 0);
    m_meters->setSpacing(16);
    column->addWidget(meters);

    QLabel* note = Style::secondaryLabel(closingNote, TextStyle::body, body);
    note->setObjectName(QStringLiteral("dirigeraNote"));
    column->addWidget(note);
    column->addStretch();

    // The operations belong to the store: leaving the page cuts none short.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) { m_hub.setHost(text); });
    // The task is tied to the store as context, not to the page. The callback is empty because
    // results arrive through the store's signals, connected below.
    connect(m_probeButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_hub.probe(), &m_hub, [] {}); });
    connect(m_trustButton, &QPushButton::clicked, this, [this] { m_hub.trust(); });
    connect(m_beginButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_hub.beginPairing(), &m_hub, [] {}); });
    connect(m_finishButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_hub.finishPairing(), &m_hub, [] {}); });
    connect(m_refreshButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_hub.refresh(), &m_hub, [] {}); });

    // Typing comes back here too, by way of setHost(); showHost() then finds equal text and leaves
    // the field alone.
    connect(&m_hub, &DirigeraStore::hostChanged, this, [this] { showHost(); });
    // These four share one handler because the state of a button depends on several of them at
    // once, such as busy together with trusted.
    for (auto signal : {&DirigeraStore::fingerprintChanged, &DirigeraStore::busyChanged,
                        &DirigeraStore::pairingChanged, &DirigeraStore::trustedChanged})
        connect(&m_hub, signal, this, [this] { showControls(); });
    connect(&m_hub, &DirigeraStore::messageChanged, this, [this] { m_message->setText(m_hub.message()); });
    connect(&m_hub, &DirigeraStore::devicesChanged, this, [this] { showMeters(); });
    // The setting can also change outside this page's switch, for instance when a pairing is
    // completed; watching it keeps the switch in step.
    ObservedSettings::shared().watch(this, {DirigeraStore::automaticKey}, [this] { showAutomatic(); });

    // Signals report later changes only, so the present state has to be read once here.
    showHost();
    showControls();
    showAutomatic();
    m_message->setText(m_hub.message());
    showMeters();
}

// A missing reading is kept apart from a measured zero: 0 gives "0.0 W", 12.34 gives "12.3 W", and
// no value gives the words instead.
QString DirigeraView::powerText(const DirigeraMeter& meter)
{
    return meter.watts ? QString::number(*meter.watts, 'f', 1) + QStringLiteral(" W")
                       : QStringLiteral("Keine Leistung");
}

// Follows the same rule as powerText(), with three decimals: 1.5 becomes "1.500 kWh gesamt".
QString DirigeraView::energyText(const DirigeraMeter& meter)
{
    return meter.totalKWh ? QString::number(*meter.totalKWh, 'f', 3) + QStringLiteral(" kWh gesamt")
                          : QStringLiteral("Kein Energiezähler");
}

// setText() does not emit textEdited, so writing the address back does not call setHost() again.
void DirigeraView::showHost()
{
    // Only a change made elsewhere is written back, so typing keeps its cursor.
    if (m_host->text() != m_hub.host())
        m_host->setText(m_hub.host());
}

// Derives every control from the store's state in one pass, so the order in which signals arrive
// does not matter. Example: a digest is probed but no pin is stored and nothing runs; the trust
// button and digest are then visible, while starting a pairing and loading stay disabled.
void DirigeraView::showControls()
{
    const bool busy = m_hub.busy();
    const bool probed = !m_hub.fingerprint().isEmpty();
    const bool trusted = m_hub.trusted();
    // The address is also locked between the start and the end of a pairing, not just while an
    // operation runs, because the pairing under way belongs to that address.
    m_host->setEnabled(!busy && !m_hub.pairing());
    m_certificateRow->setEnabled(!busy);
    m_trustButton->setVisible(probed);
    m_fingerprint->setVisible(probed);
    m_fingerprint->setText(QStringLiteral("SHA-256: ") + m_hub.fingerprint());
    // Disabling the row disables its buttons whatever their own flag says. Once the row is enabled
    // again, the flags set below take effect, so busy need not be repeated for each button.
    m_pairingRow->setEnabled(!busy);
    m_beginButton->setEnabled(trusted);
    m_finishButton->setVisible(m_hub.pairing());
    m_refreshButton->setEnabled(trusted);
    m_busy->setVisible(busy);
}

void DirigeraView::showAutomatic()
{
    m_automatic->showSwitch(DirigeraStore::automatic());
}

// Rebuilds the whole list instead of matching old boxes to new meters, so no box can keep values
// from an earlier read.
void DirigeraView::showMeters()
{
    // takeAt() hands over the layout item, and deleting that item would not delete its widget, so
    // both are deleted. Taking from index 0 until null is returned empties the layout.
    while (QLayoutItem* item = m_meters->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* parent = m_meters->parentWidget();
    for (const DirigeraMeter& meter : m_hub.devices())
        m_meters->addWidget(meterBox(meter, parent));
    // An empty container is hidden so that it leaves no extra gap in the column.
    parent->setVisible(!m_hub.devices().isEmpty());
}

// Each box carries the same object name; the meter's name is its title and accessible name. An
// unreachable meter gets a box as well, with whatever values it carries.
QWidget* DirigeraView::meterBox(const DirigeraMeter& meter, QWidget* parent)
{
    QGroupBox* box = Style::group(meter.name, QStringLiteral("dirigeraMeter"), parent);
    box->setAccessibleName(meter.name);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->setAlignment(Qt::AlignVCenter);
    const auto add = [&](const QString& text, const QString& name) {
        QLabel* label = Style::label(text, TextStyle::body, box);
        // Each value stays on one line instead of wrapping when the row gets narrow.
        label->setWordWrap(false);
        label->setObjectName(name);
        row->addWidget(label);
    };
    add(meter.reachable ? QStringLiteral("Erreichbar") : QStringLiteral("Nicht erreichbar"),
        QStringLiteral("dirigeraReachable"));
    add(powerText(meter), QStringLiteral("dirigeraPower"));
    add(energyText(meter), QStringLiteral("dirigeraEnergy"));
    row->addStretch();
    // The cast relies on Style::group() giving the box a QVBoxLayout. addLayout() makes the row a
    // child of that layout, which then owns it.
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    return box;
}
