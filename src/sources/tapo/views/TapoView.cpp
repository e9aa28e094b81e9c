#include "TapoView.h"

#include "TapoCards.h"
#include "core/Dates.h"
#include "sources/tapo/TapoMeterRules.h"
#include "sources/tapo/TapoStore.h"
#include "ui/CSVDocument.h"
#include "ui/views/EmptyState.h"
#include "ui/views/ExportFile.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/SaveDialog.h"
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

QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

void selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Shows the store's text without disturbing what is being typed.
void follow(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

TapoView::TapoView(TapoStore& store, QWidget* parent, Clock clock)
    : QScrollArea(parent), m_store(store), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("tapoPage"));
    QVBoxLayout* column = Style::scrollPage(this);
    QWidget* body = column->parentWidget();
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    column->addWidget(
        named(Style::label(QStringLiteral("Tapo-Messgeräte"), TextStyle::largeTitle, body), "tapoTitle"));
    column->addWidget(named(Style::secondaryLabel(subtitle, TextStyle::body, body), "tapoSubtitle"));
    column->addWidget(buildAccount(body));
    column->addWidget(buildSearch(body));
    column->addWidget(Style::secondaryLabel(scope, TextStyle::callout, body));

    m_message = named(Style::label(QString(), TextStyle::body, body), "tapoMessage");
    selectable(m_message);
    column->addWidget(m_message);
    m_error = named(Style::label(QString(), TextStyle::body, body), "tapoError");
    Style::setTextColor(m_error, Style::orange());
    selectable(m_error);
    column->addWidget(m_error);

    column->addWidget(buildControls(body));

    m_empty =
        new EmptyState(QStringLiteral("powerplug"), QStringLiteral("Noch keine bestätigten Messgeräte"),
                       QStringLiteral("Tapo-Zugang eingeben und die lokale Suche starten oder eine Geräte-IP "
                                      "prüfen."),
                       body);
    m_empty->setObjectName(QStringLiteral("tapoEmptyState"));
    column->addWidget(m_empty);
    m_cards = new TapoCards(store, body, [this] { return m_clock(); });
    column->addWidget(m_cards);

    column->addWidget(Style::secondaryLabel(units, TextStyle::caption, body));
    column->addWidget(Style::secondaryLabel(storage, TextStyle::caption, body));
    m_exportLine = named(Style::label(QString(), TextStyle::caption, body), "tapoExportMessage");
    column->addWidget(m_exportLine);
    column->addStretch(1);

    for (auto changed : {&TapoStore::devicesChanged, &TapoStore::usernameChanged, &TapoStore::passwordChanged,
                         &TapoStore::readyChanged, &TapoStore::busyChanged, &TapoStore::scanningChanged,
                         &TapoStore::automaticChanged, &TapoStore::messageChanged, &TapoStore::errorChanged})
        connect(&store, changed, this, &TapoView::showStore);
    showStore();
    setExportMessage(QString());
}

QWidget* TapoView::buildAccount(QWidget* parent)
{
    QGroupBox* box =
        Style::group(QStringLiteral("Lokaler Tapo-Zugang"), QStringLiteral("tapoAccount"), parent, 10, 6);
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
    m_busy = new QProgressBar(holder);
    m_busy->setObjectName(QStringLiteral("tapoBusy"));
    m_busy->setAccessibleName(QStringLiteral("Läuft"));
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(60);
    m_cancel = Style::button(QStringLiteral("Suche abbrechen"), QStringLiteral("tapoCancel"), holder);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_search, m_host, m_check, m_busy, m_cancel})
        holder->addWidget(widget);

    connect(m_search, &QPushButton::clicked, this, [this] { m_store.scan(); });
    // The store gets the address without blanks; the field keeps what was typed.
    connect(m_check, &QPushButton::clicked, this, [this] { m_store.scan(m_host->text().trimmed()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store.cancel(); });
    connect(m_host, &QLineEdit::textChanged, this, &TapoView::showControls);
    return holder;
}

QWidget* TapoView::buildControls(QWidget* parent)
{
    auto* holder = new AdaptiveRow(parent);
    m_automatic = Style::toggle(QStringLiteral("Messwerte alle 60 Sekunden aktualisieren"),
                                QStringLiteral("tapoAutomatic"), holder);
    m_refresh = Style::button(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("tapoRefresh"), holder);
    m_export = Style::button(QStringLiteral("CSV exportieren …"), QStringLiteral("tapoExport"), holder);
    holder->addWidget(m_automatic);
    holder->addWidget(m_refresh);
    holder->addWidget(m_export);

    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) { m_store.setAutomatic(on); });
    // Not tied to the page: a refresh runs to its end when the page goes.
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), &m_store, [] {}); });
    connect(m_export, &QPushButton::clicked, this, &TapoView::exportCsv);
    return holder;
}

void TapoView::showStore()
{
    follow(m_username, m_store.username());
    follow(m_password, m_store.password());
    {
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setChecked(m_store.automatic());
    }
    m_message->setText(m_store.message());
    m_error->setVisible(m_store.error().has_value());
    m_error->setText(m_store.error().value_or(QString()));
    const bool none = m_store.devices().isEmpty();
    m_empty->setVisible(none);
    m_cards->setVisible(!none);
    showControls();
}

void TapoView::showControls()
{
    const bool ready = m_store.ready();
    const bool busy = m_store.busy();
    const bool account = m_store.hasAccount();
    const bool meters = !m_store.devices().isEmpty();
    m_accountRow->setEnabled(!busy);
    m_saveAccount->setEnabled(account && ready && !busy);
    m_search->setEnabled(ready && account && !busy);
    m_check->setEnabled(ready && account && !busy && TapoMeterRules::isLocalIPv4(m_host->text().trimmed()));
    m_busy->setVisible(busy);
    m_cancel->setVisible(m_store.scanning());
    m_automatic->setEnabled(account);
    m_refresh->setEnabled(!busy && meters && account);
    m_export->setEnabled(meters);
}

QFileDialog* TapoView::exportDialog() const
{
    return m_exportDialog;
}

void TapoView::exportCsv()
{
    if (m_exportDialog)
        return;
    // The meters as shown when the dialog opens.
    const QString text = TapoMeterRules::csv(m_store.devices());
    m_exportDialog =
        SaveDialog::open(this, QStringLiteral("Tapo-Messwerte exportieren"), QStringLiteral("tapoCsvDialog"),
                         QString::fromLatin1(CSVDocument::fileSuffix), QStringLiteral("CSV-Dateien (*.csv)"),
                         QStringLiteral("Enlumo-Tapo-") + Dates::key(m_clock()),
                         [this, text](const QString& path) { exportTo(path, text); });
}

void TapoView::exportTo(const QString& path, const QString& text)
{
    auto writing = [](QPointer<TapoView> self, QString path, QByteArray bytes) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
        if (self)
            self->setExportMessage(failure.value_or(QStringLiteral("Tapo-Messwerte exportiert.")));
    };
    QCoro::connect(writing(QPointer<TapoView>(this), path, CSVDocument{text}.bytes()), this, [] {});
}

void TapoView::setExportMessage(const QString& message)
{
    m_exportMessage = message;
    m_exportLine->setText(message);
    m_exportLine->setVisible(!message.isEmpty());
}
