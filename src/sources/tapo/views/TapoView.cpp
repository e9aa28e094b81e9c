/*
 * Lays out the Tapo page once in the constructor and afterwards only updates it from the store.
 * User input goes straight to the store's setters and operations; their effects come back through
 * the store's signals, which lead to showStore() and from there to showControls(). The typed
 * address is not part of the store, so its field calls showControls() directly. The export runs
 * beside this loop: it takes the store's meters, and its outcome goes to a line of its own.
 */
#include "TapoView.h"

#include "TapoCards.h"
#include "core/Dates.h"
#include "sources/tapo/TapoMeterRules.h"
#include "sources/tapo/TapoStore.h"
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

// What the page shows of the store.
const std::initializer_list<void (TapoStore::*)()> shownChanges = {
    &TapoStore::devicesChanged,   &TapoStore::usernameChanged, &TapoStore::passwordChanged,
    &TapoStore::readyChanged,     &TapoStore::busyChanged,     &TapoStore::scanningChanged,
    &TapoStore::automaticChanged, &TapoStore::messageChanged,  &TapoStore::errorChanged};

const QString subtitle = QStringLiteral(
    "Lokale Suche und Energiemessung · direkt über das lokale Protokoll der Geräte, ohne Cloud");
const QString accountNote = QStringLiteral(
    "Die Anmeldung erfolgt verschlüsselt direkt am Gerät über KLAP. Die Zugangsdaten bleiben im "
    "Schlüsselbund "
    "dieses Rechners, getrennt von anderen Anwendungen, und gelangen nicht in die JSON-Sicherungen. Ohne "
    "Speichern gelten die Eingaben nur für diese Sitzung.");
const QString scope = QStringLiteral(
    "Nur Steckdosen und Schalter mit bestätigter Energiemessung werden aufgenommen. Kameras, Staubsauger, "
    "Leuchten und Geräte ohne Messfunktion erscheinen nicht. Es werden keine Geräte geschaltet. Manche "
    "Modelle/Firmware benötigen die manuelle IP; ältere AES-Geräte und Messpunkte hinter "
    "Hubs/Mehrfachsteckdosen "
    "sind noch nicht unterstützt.");
// The 3 minutes are only text here. The cards decide with TapoMeter::fresh, so a changed limit
// there has to be repeated in this sentence.
const QString units = QStringLiteral("Leistung in W; „Heute“ und „Monat“ sind Zählerwerte laut Geräteuhr in "
                                     "kWh. Keine automatische Addition zu "
                                     "Wallbox-/Matter-Summen, da derselbe Verbraucher mehrfach gemessen "
                                     "werden könnte. Werte älter als 3 Minuten "
                                     "oder nach einem Abruffehler werden nicht als aktuell markiert.");
const QString storage =
    QStringLiteral("Letzte Werte und Tagesdateien der lokal beobachteten Historie werden gespeichert "
                   "(höchstens ein Eintrag je "
                   "Minute und Gerät). Die nächste normale Enlumo-Sicherung nimmt sie mit auf. Automatisches "
                   "Abrufen gilt auch "
                   "beim Ansichtswechsel, solange Enlumo läuft. Im Ruhezustand entstehen Messlücken.");

} // namespace

// m_csv is given m_clock, which works because the header declares m_clock before it; members are
// initialised in that order, not in the order written here. The callback receives a failure text
// or nothing, and nothing becomes the success message. It writes to m_exportLine, which is created
// further down, so it must not run before the constructor is through.
TapoView::TapoView(TapoStore& store, QWidget* parent, SourcePage::Clock clock)
    : QScrollArea(parent), m_store(store), m_clock(SourcePage::clockOr(std::move(clock))),
      m_csv(new CsvExport(
          this, QStringLiteral("Tapo-Messwerte exportieren"), QStringLiteral("tapoCsvDialog"),
          QStringLiteral("Enlumo-Tapo-"), m_clock, [this](const std::optional<QString>& failure) {
              setExportMessage(failure.value_or(QStringLiteral("Tapo-Messwerte exportiert.")));
          }))
{
    QVBoxLayout* column = SourcePage::column(this, QStringLiteral("tapoPage"), Qt::ScrollBarAsNeeded);
    // The widget that carries the column's layout; it serves as parent for the page's contents, so
    // they are destroyed with the page.
    QWidget* body = column->parentWidget();

    column->addWidget(
        Style::named(Style::label(QStringLiteral("Tapo-Messgeräte"), TextStyle::largeTitle, body),
                     QStringLiteral("tapoTitle")));
    column->addWidget(
        Style::named(Style::secondaryLabel(subtitle, TextStyle::body, body), QStringLiteral("tapoSubtitle")));
    column->addWidget(buildAccount(body));
    column->addWidget(buildSearch(body));
    column->addWidget(Style::secondaryLabel(scope, TextStyle::callout, body));

    m_message = SourcePage::messageLine(QStringLiteral("tapoMessage"), true, body);
    column->addWidget(m_message);
    m_error = SourcePage::errorLine(QStringLiteral("tapoError"), body);
    column->addWidget(m_error);

    // The meters as shown when the dialog opens.
    m_actions = ActionRow::forStore(
        m_store, QStringLiteral("tapo"), QStringLiteral("Messwerte alle 60 Sekunden aktualisieren"), false,
        [this] { m_csv->open(TapoMeterRules::csv(m_store.devices())); }, body);
    column->addWidget(m_actions);

    m_empty = SourcePage::noDevices(
        QStringLiteral("tapoEmptyState"), QStringLiteral("Noch keine bestätigten Messgeräte"),
        QStringLiteral("Tapo-Zugang eingeben und die lokale Suche starten oder eine Geräte-IP "
                       "prüfen."),
        body);
    column->addWidget(m_empty);
    // The cards ask the page's own clock at each call, so freshness on the cards and the export's
    // proposed name rest on the same time source.
    m_cards = new TapoCards(store, body, [this] { return m_clock(); });
    column->addWidget(m_cards);

    column->addWidget(Style::secondaryLabel(units, TextStyle::caption, body));
    column->addWidget(Style::secondaryLabel(storage, TextStyle::caption, body));
    m_exportLine =
        Style::named(Style::label(QString(), TextStyle::caption, body), QStringLiteral("tapoExportMessage"));
    column->addWidget(m_exportLine);
    column->addStretch(1);

    // Connected only after the widgets exist, because showStore() and showControls() use their
    // pointers without checking them.
    SourcePage::showOn(store, this, &TapoView::showStore, shownChanges);
    // Starts with an empty text, which hides the export line until an export reports its outcome.
    setExportMessage(QString());
}

QWidget* TapoView::buildAccount(QWidget* parent)
{
    QGroupBox* box =
        Style::group(QStringLiteral("Lokaler Tapo-Zugang"), QStringLiteral("tapoAccount"), parent, 10, 6);
    // The fields and the save button share this widget so that showControls() can lock all three
    // with one call, while the note below stays outside and keeps its normal look.
    m_accountRow = new QWidget(box);
    m_accountRow->setObjectName(QStringLiteral("tapoAccountRow"));
    auto* row = new QHBoxLayout(m_accountRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_username =
        Style::field(QStringLiteral("Tapo-Konto: E-Mail"), QStringLiteral("tapoUsername"), m_accountRow);
    m_password = Style::field(QStringLiteral("Tapo-Passwort"), QStringLiteral("tapoPassword"), m_accountRow);
    m_password->setEchoMode(QLineEdit::Password);
    m_saveAccount = Style::button(QStringLiteral("Im Schlüsselbund speichern"),
                                  QStringLiteral("tapoSaveAccount"), m_accountRow);
    row->addWidget(m_username, 1);
    row->addWidget(m_password, 1);
    row->addWidget(m_saveAccount);
    box->layout()->addWidget(m_accountRow);
    box->layout()->addWidget(Style::secondaryLabel(accountNote, TextStyle::caption, box));

    // textEdited fires for typing but not for setText(), so text that showStore() puts into the
    // fields is not sent back to the store as if the user had entered it.
    connect(m_username, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_store.setUsername(text); });
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_store.setPassword(text); });
    connect(m_saveAccount, &QPushButton::clicked, this, [this] { m_store.saveAccount(); });
    return box;
}

QWidget* TapoView::buildSearch(QWidget* parent)
{
    // Wraps in a narrow window rather than squeezing its buttons.
    auto* holder = new AdaptiveRow(parent);
    m_search =
        Style::button(QStringLiteral("Messgeräte im Netz suchen"), QStringLiteral("tapoSearch"), holder);
    m_host = Style::field(QStringLiteral("Lokale Geräte-IP"), QStringLiteral("tapoHost"), holder);
    m_host->setFixedWidth(190);
    m_check = Style::button(QStringLiteral("IP prüfen"), QStringLiteral("tapoCheckHost"), holder);
    m_busy = SourcePage::busy(QStringLiteral("tapoBusy"), holder);
    m_cancel = Style::button(QStringLiteral("Suche abbrechen"), QStringLiteral("tapoCancel"), holder);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_search, m_host, m_check, m_busy, m_cancel})
        holder->addWidget(widget);

    // Called without a host, which makes the store search the networks; the check button passes an
    // address and so limits the scan to that one.
    connect(m_search, &QPushButton::clicked, this, [this] { m_store.scan(); });
    // The store gets the address without blanks; the field keeps what was typed.
    connect(m_check, &QPushButton::clicked, this, [this] { m_store.scan(m_host->text().trimmed()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store.cancel(); });
    // Typing an address raises no store signal, so the check button would keep its old state
    // without this connection. textChanged also covers text set by code.
    connect(m_host, &QLineEdit::textChanged, this, &TapoView::showControls);
    return holder;
}

void TapoView::showStore()
{
    // The store keeps the user name as typed, including blanks, so following it while the user
    // types does not trim the field under the cursor.
    SourcePage::follow({{m_username, m_store.username()}, {m_password, m_store.password()}});
    m_actions->showSwitch(m_store.automatic());
    SourcePage::showStatus(m_message, m_store.message(), m_error, m_store.error());
    const bool none = m_store.devices().isEmpty();
    // Either the hint or the cards are visible, never both; the first confirmed meter swaps them.
    m_empty->setVisible(none);
    m_cards->setVisible(!none);
    showControls();
}

// Derives the state of the controls afresh from the store and the address field, so it can be
// called at any time and in any order with other updates.
void TapoView::showControls()
{
    const bool ready = m_store.ready();
    const bool busy = m_store.busy();
    const bool account = m_store.hasAccount();
    const bool meters = !m_store.devices().isEmpty();
    m_accountRow->setEnabled(!busy);
    // The account row's lock already covers this button while busy; the extra conditions keep it
    // disabled in an unlocked row until the load is done and both account parts are filled in.
    m_saveAccount->setEnabled(account && ready && !busy);
    m_search->setEnabled(ready && account && !busy);
    // Tests the trimmed text, the same form the click passes on, so blanks around a pasted address
    // do not disable the button.
    m_check->setEnabled(ready && account && !busy && TapoMeterRules::isLocalIPv4(m_host->text().trimmed()));
    m_busy->setVisible(busy);
    // Busy also covers a refresh and an account save. Those show the progress bar without a cancel
    // button, since cancel() ends only a search.
    m_cancel->setVisible(m_store.scanning());
    // Depends on the account alone, so the background switch can be changed while an operation
    // runs.
    m_actions->backgroundSwitch()->setEnabled(account);
    m_actions->refreshButton()->setEnabled(!busy && meters && account);
    // Needs neither an account nor an idle store, because the export works on the meters already
    // held.
    m_actions->exportButton()->setEnabled(meters);
}

QFileDialog* TapoView::exportDialog() const
{
    return m_csv->dialog();
}

// Keeps the text for exportMessage() as well as showing it; an empty text hides the label, so it
// takes no room in the column.
void TapoView::setExportMessage(const QString& message)
{
    m_exportMessage = message;
    m_exportLine->setText(message);
    m_exportLine->setVisible(!message.isEmpty());
}
