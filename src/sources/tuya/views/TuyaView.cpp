#include "TuyaView.h"

#include "TuyaCards.h"
#include "TuyaHistoryView.h"
#include "core/Dates.h"
#include "sources/tuya/TuyaRules.h"
#include "sources/tuya/TuyaStore.h"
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

QLabel* named(QLabel* label, const char* name)
{
    label->setObjectName(QLatin1String(name));
    return label;
}

// Shows the store's text without disturbing what is being typed.
void follow(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

// Blanks and line breaks at both ends, as the add button drops them.
QString trimmedID(const QString& typed)
{
    return typed.trimmed();
}

} // namespace

TuyaView::TuyaView(TuyaStore& store, QWidget* parent, Clock clock)
    : QScrollArea(parent), m_store(store), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("tuyaPage"));
    QVBoxLayout* column = Style::scrollPage(this);
    QWidget* body = column->parentWidget();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QLabel* heading =
        named(Style::label(QStringLiteral("Tuya / Smart Life"), TextStyle::largeTitle, body), "tuyaTitle");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Messsteckdosen · Zentraleuropa · lesender Cloudzugriff"),
                                    TextStyle::body, body),
              "tuyaSubtitle"));
    column->addWidget(buildAccount(body));
    column->addWidget(buildDevice(body));
    column->addWidget(Style::secondaryLabel(deviceNote, TextStyle::callout, body));
    column->addWidget(buildControls(body));

    m_message = named(Style::label(QString(), TextStyle::body, body), "tuyaMessage");
    column->addWidget(m_message);
    m_error = named(Style::label(QString(), TextStyle::body, body), "tuyaError");
    Style::setTextColor(m_error, Style::orange());
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_error);
    m_exportError = named(Style::label(QString(), TextStyle::body, body), "tuyaExportError");
    Style::setTextColor(m_exportError, Style::orange());
    column->addWidget(m_exportError);

    m_empty =
        new EmptyState(QStringLiteral("powerplug"), QStringLiteral("Noch keine Tuya-Messwerte"),
                       QStringLiteral("API-Zugang speichern und die Messsteckdose prüfen. Bei einem "
                                      "API-Fehler die Projektberechtigung und das IoT-Core-Kontingent im "
                                      "Tuya-Portal kontrollieren."),
                       body);
    m_empty->setObjectName(QStringLiteral("tuyaEmptyState"));
    column->addWidget(m_empty);
    m_cards = new TuyaCards(store, body, [this] { return m_clock(); });
    column->addWidget(m_cards);
    m_history = new TuyaHistoryView(store, body, [this] { return m_clock(); });
    column->addWidget(m_history);
    column->addWidget(Style::secondaryLabel(timeNote, TextStyle::caption, body));
    column->addWidget(Style::secondaryLabel(storageNote, TextStyle::caption, body));
    column->addStretch(1);

    for (auto changed : {&TuyaStore::devicesChanged, &TuyaStore::clientIDChanged, &TuyaStore::secretChanged,
                         &TuyaStore::deviceIDChanged, &TuyaStore::readyChanged, &TuyaStore::busyChanged,
                         &TuyaStore::automaticChanged, &TuyaStore::messageChanged, &TuyaStore::errorChanged})
        connect(&store, changed, this, &TuyaView::showStore);
    showStore();
    setExportError(QString());
}

QWidget* TuyaView::buildAccount(QWidget* parent)
{
    m_account = Style::group(QStringLiteral("API-Zugang"), QStringLiteral("tuyaAccount"), parent, 10, 6);
    m_clientID =
        Style::field(QStringLiteral("Access ID / Client ID"), QStringLiteral("tuyaClientID"), m_account);
    m_secret = Style::field(QStringLiteral("Access Secret / Client Secret"), QStringLiteral("tuyaSecret"),
                            m_account);
    m_secret->setEchoMode(QLineEdit::Password);
    m_saveAccount = Style::button(QStringLiteral("Im Schlüsselbund speichern"),
                                  QStringLiteral("tuyaSaveAccount"), m_account);
    m_account->layout()->addWidget(m_clientID);
    m_account->layout()->addWidget(m_secret);
    m_account->layout()->addWidget(m_saveAccount);
    m_account->layout()->addWidget(Style::secondaryLabel(accountNote, TextStyle::caption, m_account));

    connect(m_clientID, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_store.setClientID(text); });
    connect(m_secret, &QLineEdit::textEdited, this, [this](const QString& text) { m_store.setSecret(text); });
    connect(m_saveAccount, &QPushButton::clicked, this, [this] { m_store.saveAccount(); });
    return m_account;
}

QWidget* TuyaView::buildDevice(QWidget* parent)
{
    auto* holder = new AdaptiveRow(parent);
    m_deviceID = Style::field(QStringLiteral("Geräte-ID"), QStringLiteral("tuyaDeviceID"), holder);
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

QWidget* TuyaView::buildControls(QWidget* parent)
{
    auto* holder = new AdaptiveRow(parent);
    m_automatic =
        Style::toggle(QStringLiteral("Alle 5 Minuten abrufen"), QStringLiteral("tuyaAutomatic"), holder);
    m_busy = new QProgressBar(holder);
    m_busy->setObjectName(QStringLiteral("tuyaBusy"));
    m_busy->setAccessibleName(QStringLiteral("Läuft"));
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(60);
    m_refresh = Style::button(QStringLiteral("Jetzt aktualisieren"), QStringLiteral("tuyaRefresh"), holder);
    m_export = Style::button(QStringLiteral("CSV exportieren …"), QStringLiteral("tuyaExport"), holder);
    holder->addWidget(m_automatic);
    holder->addWidget(m_busy);
    holder->addWidget(m_refresh);
    holder->addWidget(m_export);

    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) { m_store.setAutomatic(on); });
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), &m_store, [] {}); });
    connect(m_export, &QPushButton::clicked, this, &TuyaView::exportCsv);
    return holder;
}

void TuyaView::showStore()
{
    follow(m_clientID, m_store.clientID());
    follow(m_secret, m_store.secret());
    follow(m_deviceID, m_store.deviceID());
    {
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setChecked(m_store.automatic());
    }
    m_message->setText(m_store.message());
    m_error->setVisible(m_store.error().has_value());
    m_error->setText(m_store.error().value_or(QString()));
    const bool none = m_store.devices().isEmpty();
    m_empty->setVisible(none);

    const bool ready = m_store.ready();
    const bool busy = m_store.busy();
    const bool account = m_store.hasAccount();
    m_account->setEnabled(!busy);
    m_saveAccount->setEnabled(account && ready && !busy);
    m_add->setEnabled(account && ready && !busy && TuyaRules::validID(trimmedID(m_store.deviceID())));
    m_automatic->setEnabled(account);
    m_busy->setVisible(busy);
    m_refresh->setEnabled(!busy && account && !none);
    m_export->setEnabled(!none);
}

QFileDialog* TuyaView::exportDialog() const
{
    return m_exportDialog;
}

void TuyaView::exportCsv()
{
    if (m_exportDialog)
        return;
    // The sockets as shown when the dialog opens.
    const QByteArray bytes = CSVDocument{TuyaRules::csv(m_store.devices())}.bytes();
    m_exportDialog = SaveDialog::open(
        this, QStringLiteral("Tuya-Messwerte exportieren"), QStringLiteral("tuyaCsvDialog"),
        QString::fromLatin1(CSVDocument::fileSuffix), QStringLiteral("CSV-Dateien (*.csv)"),
        QStringLiteral("Enlumo-Tuya-") + Dates::key(m_clock()), [this, bytes](const QString& path) {
            auto writing = [](QPointer<TuyaView> self, QString path, QByteArray bytes) -> QCoro::Task<void> {
                const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
                // A success leaves an earlier failure shown.
                if (self && failure)
                    self->setExportError(*failure);
            };
            QCoro::connect(writing(QPointer<TuyaView>(this), path, bytes), this, [] {});
        });
}

void TuyaView::setExportError(const QString& error)
{
    m_exportError->setText(error);
    m_exportError->setVisible(!error.isEmpty());
}
