/*
 * Builds a scrolling page from top to bottom and keeps it in step with one store. Edits and clicks
 * go from the widgets to the store; what the store then holds comes back through its change
 * signals to showStore(), which rewrites the fields, status lines and button states. Nothing typed
 * is kept here, so the store stays the one source of what is shown. The export is the exception:
 * its failure text is held by the page's own label, and the store's changes do not touch it.
 */
#include "TuyaView.h"

#include "TuyaCards.h"
#include "TuyaHistoryView.h"
#include "core/Dates.h"
#include "sources/tuya/TuyaRules.h"
#include "sources/tuya/TuyaStore.h"
#include "ui/views/ActionRow.h"
#include "ui/views/CsvExport.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/SourcePage.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QFileDialog>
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

// Names the two places where the secret and tokens are not written, so it has to stay in line with
// what the JSON backup and the CSV export contain.
const QString accountNote = QStringLiteral(
    "Die Projektzugangsdaten aus Tuya Cloud Development verwenden, nicht das Smart-Life-Passwort. Schlüssel "
    "und Tokens werden nicht in JSON-Sicherungen oder CSV exportiert.");
const QString deviceNote = QStringLiteral(
    "Die bekannte Steckdose Atelier ist vorbelegt. Weitere Geräte-IDs findest du im verknüpften "
    "Smart-Life-Projekt. Nur Steckdosen mit bestätigtem Leistungsattribut werden aufgenommen; Kameras und "
    "reine Schaltgeräte sind ausgeschlossen.");
// The switch is kept across launches, so the note does not ask to switch it on again.
const QString timeNote = QStringLiteral(
    "Die Zeit bezeichnet den Cloud-Abruf, nicht den Messzeitpunkt. Tuya kann ältere Zustände liefern. "
    "Offlinegeräte bleiben mit ihrem letzten Wert sichtbar. Die automatische Abfrage läuft auch beim "
    "Ansichtswechsel.");
const QString storageNote = QStringLiteral(
    "Messwerte werden lokal mit Tageshistorie gespeichert und von der nächsten vollständigen "
    "Enlumo-Sicherung erfasst. Keine Addition zu anderen Verbrauchssummen. Der Tuya-Wert add_ele ist ein "
    "Energie-Inkrement und wird nicht als Gesamtzähler oder Tagesverbrauch interpretiert. Historische "
    "Smart-Life-Werte werden separat über die Statistik-API abgerufen.");

// Blanks and line breaks at both ends, as the add button drops them.
QString trimmedID(const QString& typed)
{
    // " abc\n" becomes "abc"; blanks inside the id stay. Both the check that enables the add
    // button and the click itself go through this function, so the id that is checked is the id
    // that is sent.
    return typed.trimmed();
}

// What the page shows of the store.
const std::initializer_list<void (TuyaStore::*)()> shownChanges = {
    &TuyaStore::devicesChanged,   &TuyaStore::clientIDChanged, &TuyaStore::secretChanged,
    &TuyaStore::deviceIDChanged,  &TuyaStore::readyChanged,    &TuyaStore::busyChanged,
    &TuyaStore::automaticChanged, &TuyaStore::messageChanged,  &TuyaStore::errorChanged};

} // namespace

// The argument is moved into m_clock, so everything after it reads m_clock. The export helper can
// take m_clock in this list because the class declares m_clock before m_csv, and members are
// initialised in declaration order. The failure callback writes to m_exportError, which does not
// exist yet at this point; it may run only after the body has made that label.
TuyaView::TuyaView(TuyaStore& store, QWidget* parent, SourcePage::Clock clock)
    : QScrollArea(parent), m_store(store), m_clock(SourcePage::clockOr(std::move(clock))),
      m_csv(new CsvExport(this, QStringLiteral("Tuya-Messwerte exportieren"), QStringLiteral("tuyaCsvDialog"),
                          QStringLiteral("Enlumo-Tuya-"), m_clock,
                          [this](const std::optional<QString>& failure) {
                              // A success leaves an earlier failure shown.
                              if (failure)
                                  setExportError(*failure);
                          }))
{
    QVBoxLayout* column = SourcePage::column(this, QStringLiteral("tuyaPage"), Qt::ScrollBarAlwaysOn);
    // The parent for the widgets made below is the widget that carries the column, not the scroll
    // area itself, so that they scroll with the content.
    QWidget* body = column->parentWidget();

    QLabel* heading =
        Style::named(Style::label(QStringLiteral("Tuya / Smart Life"), TextStyle::largeTitle, body),
                     QStringLiteral("tuyaTitle"));
    // font() gives a copy, so the change takes effect only when the font is set back on the label.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(Style::named(
        Style::secondaryLabel(QStringLiteral("Messsteckdosen · Zentraleuropa · lesender Cloudzugriff"),
                              TextStyle::body, body),
        QStringLiteral("tuyaSubtitle")));
    // These two helpers also fill the member pointers for the fields and buttons that showStore()
    // writes to.
    column->addWidget(buildAccount(body));
    column->addWidget(buildDevice(body));
    column->addWidget(Style::secondaryLabel(deviceNote, TextStyle::callout, body));
    // The list is turned into CSV text at the click, before the dialog is answered. A fetch that
    // ends while the dialog is open does not change what is exported.
    m_actions = ActionRow::forStore(
        m_store, QStringLiteral("tuya"), QStringLiteral("Alle 5 Minuten abrufen"), true,
        // The sockets as shown when the dialog opens.
        [this] { m_csv->open(TuyaRules::csv(m_store.devices())); }, body);
    column->addWidget(m_actions);

    m_message = SourcePage::messageLine(QStringLiteral("tuyaMessage"), false, body);
    column->addWidget(m_message);
    m_error = SourcePage::errorLine(QStringLiteral("tuyaError"), body);
    column->addWidget(m_error);
    m_exportError =
        Style::named(Style::label(QString(), TextStyle::body, body), QStringLiteral("tuyaExportError"));
    // The colour sets a failed export apart from the store's own error line above it, as both can
    // be visible at once.
    Style::setTextColor(m_exportError, Style::orange());
    column->addWidget(m_exportError);

    m_empty = SourcePage::noDevices(
        QStringLiteral("tuyaEmptyState"), QStringLiteral("Noch keine Tuya-Messwerte"),
        QStringLiteral("API-Zugang speichern und die Messsteckdose prüfen. Bei einem "
                       "API-Fehler die Projektberechtigung und das IoT-Core-Kontingent im "
                       "Tuya-Portal kontrollieren."),
        body);
    column->addWidget(m_empty);
    // The cards and the history box call back into m_clock instead of holding a clock of their
    // own, so one injected clock sets "now" for the whole page. The lambdas capture the page,
    // which outlives both as their ancestor.
    m_cards = new TuyaCards(store, body, [this] { return m_clock(); });
    column->addWidget(m_cards);
    m_history = new TuyaHistoryView(store, body, [this] { return m_clock(); });
    column->addWidget(m_history);
    column->addWidget(Style::secondaryLabel(timeNote, TextStyle::caption, body));
    column->addWidget(Style::secondaryLabel(storageNote, TextStyle::caption, body));
    // Takes up the spare height when the window is taller than the content, so the rows stay
    // together at the top.
    column->addStretch(1);

    // Comes after all widgets are made, since showStore() uses nearly every one of them without a
    // null check. A store property that showStore() reads needs its signal in shownChanges, or the
    // page would go stale when it changes.
    SourcePage::showOn(store, this, &TuyaView::showStore, shownChanges);
    // Starts with no failure, which also hides the line so that it takes no space.
    setExportError(QString());
}

QWidget* TuyaView::buildAccount(QWidget* parent)
{
    m_account = Style::group(QStringLiteral("API-Zugang"), QStringLiteral("tuyaAccount"), parent, 10, 6);
    m_clientID =
        Style::field(QStringLiteral("Access ID / Client ID"), QStringLiteral("tuyaClientID"), m_account);
    m_secret = Style::field(QStringLiteral("Access Secret / Client Secret"), QStringLiteral("tuyaSecret"),
                            m_account);
    // Masks the display only; text() and the edited signal still carry the real characters to the
    // store.
    m_secret->setEchoMode(QLineEdit::Password);
    m_saveAccount = Style::button(QStringLiteral("Im Schlüsselbund speichern"),
                                  QStringLiteral("tuyaSaveAccount"), m_account);
    // Relies on the group box coming with a layout, which is used here unchecked.
    m_account->layout()->addWidget(m_clientID);
    m_account->layout()->addWidget(m_secret);
    m_account->layout()->addWidget(m_saveAccount);
    m_account->layout()->addWidget(Style::secondaryLabel(accountNote, TextStyle::caption, m_account));

    // textEdited fires for typing but not for setText(). When showStore() writes the store's text
    // into a field, nothing is sent back, so the two directions cannot loop.
    connect(m_clientID, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_store.setClientID(text); });
    connect(m_secret, &QLineEdit::textEdited, this, [this](const QString& text) { m_store.setSecret(text); });
    // Saves what the store already holds, since each edit was passed on as it was typed. The
    // button therefore needs no text from the fields.
    connect(m_saveAccount, &QPushButton::clicked, this, [this] { m_store.saveAccount(); });
    return m_account;
}

QWidget* TuyaView::buildDevice(QWidget* parent)
{
    auto* holder = new AdaptiveRow(parent);
    m_deviceID = Style::field(QStringLiteral("Geräte-ID"), QStringLiteral("tuyaDeviceID"), holder);
    // Keeps the id field from being squeezed to an unreadable width beside the long button text.
    m_deviceID->setMinimumWidth(260);
    m_add = Style::button(QStringLiteral("Messsteckdose prüfen und hinzufügen"), QStringLiteral("tuyaAdd"),
                          holder);
    holder->addWidget(m_deviceID);
    holder->addWidget(m_add);
    connect(m_deviceID, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_store.setDeviceID(text); });
    // The store gets the id without blanks; the field keeps what was typed.
    // Not tied to the page: the read runs to its end when the page goes.
    connect(m_add, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(trimmedID(m_store.deviceID())), &m_store, [] {}); });
    return holder;
}

void TuyaView::showStore()
{
    // The fields are matched to the store on each change, including changes that do not come from
    // typing, such as values loaded by the store.
    SourcePage::follow(
        {{m_clientID, m_store.clientID()}, {m_secret, m_store.secret()}, {m_deviceID, m_store.deviceID()}});
    m_actions->showSwitch(m_store.automatic());
    SourcePage::showStatus(m_message, m_store.message(), m_error, m_store.error());
    // An empty list drives three things below: the hint is shown, and both refresh and export are
    // switched off, as there is nothing to read again or write out.
    const bool none = m_store.devices().isEmpty();
    m_empty->setVisible(none);

    const bool ready = m_store.ready();
    const bool busy = m_store.busy();
    const bool account = m_store.hasAccount();
    // Disabling the group also disables the fields and the save button inside it, so the
    // credentials cannot be edited during a request. Once the group is enabled again, the save
    // button follows its own state set below.
    m_account->setEnabled(!busy);
    m_saveAccount->setEnabled(account && ready && !busy);
    // With an account, a ready store and no request running, the id decides: an empty field or one
    // that TuyaRules refuses leaves the button off. The click handler does no check of its own and
    // relies on this.
    m_add->setEnabled(account && ready && !busy && TuyaRules::validID(trimmedID(m_store.deviceID())));
    // Depends on the account alone, so the automatic fetch can be switched off while a request is
    // running.
    m_actions->backgroundSwitch()->setEnabled(account);
    m_actions->busySign()->setVisible(busy);
    // Unlike adding a socket, this needs at least one in the list: with an account but no sockets,
    // adding is possible and refreshing is not.
    m_actions->refreshButton()->setEnabled(!busy && account && !none);
    m_actions->exportButton()->setEnabled(!none);
}

QFileDialog* TuyaView::exportDialog() const
{
    return m_csv->dialog();
}

void TuyaView::setExportError(const QString& error)
{
    m_exportError->setText(error);
    // An empty text hides the line, so clearing and hiding are one step.
    m_exportError->setVisible(!error.isEmpty());
}
