/*
 * Edits one collector source in a working copy, m_editing, and hands it to the store on saving.
 * User input flows from the widgets into the copy through signal handlers; load(), reset() and
 * save() change the copy and then call showSource() to bring the widgets in line. showSource()
 * ends with showRows(), which picks the fields for the kind, and showControls(), which decides
 * whether saving is possible. Device IDs are the exception: they stay typed text in m_deviceIDs
 * until save() splits them. The store is held by reference and has to outlive the form.
 */
#include "CollectorSourceEditor.h"

#include "core/Dates.h"
#include "sources/collector/CollectorStore.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

using Style::TextStyle;

namespace {

const QString matterNote = QStringLiteral(
    "Verwendet einen bereits gekoppelten Matter-Server. Die Kopplung dieses Rechners wird nicht übertragen. "
    "Ein "
    "Gerät "
    "muss den Pi-Controller zusätzlich als Fabric zulassen; Thread-Geräte brauchen weiterhin einen "
    "erreichbaren Border Router.");
const QString credentialsNote = QStringLiteral(
    "Zugangsdaten werden verschlüsselt zum Pi übertragen und dort in einer nur für den Dienstbenutzer "
    "lesbaren "
    "Datei gespeichert. Die API gibt gespeicherte Passwörter nicht zurück. Alle Geräteadapter lesen "
    "ausschließlich Messwerte.");

struct FeedFormat
{
    QString label;
    QString raw;
};

// The first entry stands for an absent format.
const QList<FeedFormat>& feedFormats()
{
    // The order matters: showSource() selects index 0 when the source has no format, and save()
    // then fills in "house". The two agree only while "house" comes first.
    static const QList<FeedFormat> formats{
        {QStringLiteral("Fronius Haus"), QStringLiteral("house")},
        {QStringLiteral("Atelier PV"), QStringLiteral("studio")},
        {QStringLiteral("Pulsar Wallbox"), QStringLiteral("pulsar")},
        {QStringLiteral("Tesla Wallbox"), QStringLiteral("tesla")},
    };
    return formats;
}

bool isOneOf(const QString& kind, std::initializer_list<const char*> kinds)
{
    for (const char* listed : kinds) {
        if (kind == QLatin1String(listed))
            return true;
    }
    return false;
}

// setText() moves the cursor to the end, so a text that already matches is left alone. This
// matters when save() refreshes the form while the user is still in a field.
void setTextKeepingCursor(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// Puts widgets side by side in a container of their own. The container becomes their parent, so
// widgets created without one get their owner here. Text fields take the spare width, other
// widgets keep their natural size.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
    auto* result = new QWidget(parent);
    auto* line = new QHBoxLayout(result);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    for (QWidget* widget : widgets) {
        widget->setParent(result);
        line->addWidget(widget, widget->inherits("QLineEdit") ? 1 : 0);
    }
    return result;
}

} // namespace

CollectorSourceEditor::CollectorSourceEditor(CollectorStore& store, QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("collectorSourceEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("collectorEditorForm"));
    // The toggle takes the form widget it opens and closes, so m_form has to exist first.
    m_toggle = Style::disclosure(QStringLiteral("Messstelle hinzufügen oder bearbeiten"),
                                 QStringLiteral("collectorEditorToggle"), m_form, this);
    column->addWidget(m_toggle);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 8, 0, 0);
    form->setSpacing(10);
    column->addWidget(m_form);

    m_name =
        Style::field(QStringLiteral("Name der Messstelle"), QStringLiteral("collectorSourceName"), nullptr);
    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("collectorSourceKind"));
    m_kind->setAccessibleName(QStringLiteral("Typ"));
    // The label is what the user sees; the raw value travels as item data and is what
    // m_editing.kind holds.
    for (const CollectorSource::Kind& kind : CollectorSource::kinds())
        m_kind->addItem(kind.label, kind.raw);
    auto* kindLabel = new QLabel(QStringLiteral("Typ"));
    form->addWidget(row(m_form, {m_name, kindLabel, m_kind}));

    m_host = textField(QStringLiteral("Lokale Geräte-IP"), QStringLiteral("collectorSourceHost"),
                       &CollectorSource::host, m_form);
    form->addWidget(m_host);
    m_url = textField(QString(), QStringLiteral("collectorSourceURL"), &CollectorSource::url, m_form);
    form->addWidget(m_url);

    m_feed = new QComboBox(m_form);
    m_feed->setObjectName(QStringLiteral("collectorSourceFeed"));
    m_feed->setAccessibleName(QStringLiteral("Format"));
    for (const FeedFormat& format : feedFormats())
        m_feed->addItem(format.label, format.raw);
    // Label and box share a row so that showRows() can hide both through the box's parent widget.
    // Moving the box straight into m_form would make that call hide the whole form.
    form->addWidget(row(m_form, {new QLabel(QStringLiteral("Format")), m_feed}));

    m_username =
        textField(QString(), QStringLiteral("collectorSourceUsername"), &CollectorSource::username, m_form);
    m_password =
        textField(QString(), QStringLiteral("collectorSourcePassword"), &CollectorSource::password, m_form);
    m_password->setEchoMode(QLineEdit::Password);
    // Grouped for the same reason: showRows() hides both fields through the parent of m_username.
    form->addWidget(row(m_form, {m_username, m_password}));

    m_devices = new QLineEdit(m_form);
    m_devices->setObjectName(QStringLiteral("collectorSourceDevices"));
    m_devices->setPlaceholderText(QStringLiteral("Tuya-Geräte-IDs, durch Komma getrennt"));
    m_devices->setAccessibleName(m_devices->placeholderText());
    form->addWidget(m_devices);

    m_token = textField(QStringLiteral("Bearer-Token (falls erforderlich)"),
                        QStringLiteral("collectorSourceToken"), &CollectorSource::token, m_form);
    m_token->setEchoMode(QLineEdit::Password);
    form->addWidget(m_token);
    m_fingerprint =
        textField(QStringLiteral("SHA-256-Zertifikat-Fingerabdruck (DIRIGERA erforderlich)"),
                  QStringLiteral("collectorSourceFingerprint"), &CollectorSource::fingerprint, m_form);
    form->addWidget(m_fingerprint);
    m_tlsName =
        textField(QStringLiteral("TLS-Servername bei lokaler Webserver-IP (optional: energie.example.net)"),
                  QStringLiteral("collectorSourceTLSName"), &CollectorSource::tlsName, m_form);
    form->addWidget(m_tlsName);

    QLineEdit* wattsPath =
        textField(QStringLiteral("Pfad zum Wattwert, z. B. latest.power"),
                  QStringLiteral("collectorSourceWattsPath"), &CollectorSource::wattsPath, m_form);
    QLineEdit* timePath =
        textField(QStringLiteral("Pfad zur Messzeit, z. B. latest.timestamp"),
                  QStringLiteral("collectorSourceTimePath"), &CollectorSource::timePath, m_form);
    // Built by hand instead of with textField(), because the scale is a number and needs parsing,
    // while textField() binds optional texts.
    m_scale = new QLineEdit;
    m_scale->setObjectName(QStringLiteral("collectorSourceScale"));
    m_scale->setPlaceholderText(QStringLiteral("Umrechnungsfaktor nach Watt"));
    m_scale->setAccessibleName(m_scale->placeholderText());
    m_scale->setToolTip(m_scale->placeholderText());
    m_jsonRow = row(m_form, {wattsPath, timePath, m_scale});
    form->addWidget(m_jsonRow);

    m_matterNote = Style::label(matterNote, TextStyle::caption, m_form);
    m_matterNote->setObjectName(QStringLiteral("collectorSourceMatterNote"));
    form->addWidget(m_matterNote);

    m_interval = new QSpinBox;
    m_interval->setObjectName(QStringLiteral("collectorSourceInterval"));
    m_interval->setAccessibleName(QStringLiteral("Abruf alle … Sekunden"));
    m_interval->setRange(0, std::numeric_limits<int>::max());
    m_interval->setLocale(Dates::locale());
    m_interval->setGroupSeparatorShown(true);
    m_interval->setPrefix(QStringLiteral("Abruf alle "));
    m_interval->setSuffix(QStringLiteral(" Sekunden"));
    m_enabled = new QCheckBox(QStringLiteral("Aktiv"));
    m_enabled->setObjectName(QStringLiteral("collectorSourceEnabled"));
    form->addWidget(row(m_form, {m_interval, m_enabled}));

    m_saveButton = new QPushButton(QStringLiteral("Messstelle auf dem Pi speichern"));
    m_saveButton->setObjectName(QStringLiteral("collectorSourceSave"));
    m_resetButton = new QPushButton(QStringLiteral("Neues Formular"));
    m_resetButton->setObjectName(QStringLiteral("collectorSourceReset"));
    form->addWidget(row(m_form, {m_saveButton, m_resetButton}));
    // The last item of the form is the button row just added. The expanding spacer takes up its
    // free width, so the buttons stay together at the start of the row.
    form->itemAt(form->count() - 1)
        ->widget()
        ->layout()
        ->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));

    form->addWidget(Style::secondaryLabel(credentialsNote, TextStyle::caption, m_form));

    // textEdited reports typing but not setText(), so showSource() can fill the fields without
    // these handlers writing back into the source. The name also decides whether saving is
    // possible, hence the call to showControls().
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_editing.name = text;
        showControls();
    });
    // activated is sent for a choice by the user, not for setCurrentIndex(). A new kind changes
    // which fields are shown; their values stay as they are.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_editing.kind = m_kind->itemData(index).toString();
        showRows();
    });
    connect(m_feed, &QComboBox::activated, this,
            [this](int index) { m_editing.feed = m_feed->itemData(index).toString(); });
    connect(m_devices, &QLineEdit::textEdited, this, [this](const QString& text) { m_deviceIDs = text; });
    // Text that is not a number in the application's locale, such as an emptied field, leaves the
    // last valid factor in place. The next showSource() puts that factor back into the field.
    connect(m_scale, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const double value = Dates::locale().toDouble(text, &ok);
        if (ok)
            m_editing.scale = value;
    });
    // Unlike textEdited, valueChanged and toggled are also sent for changes made by code, which is
    // why showSource() blocks the signals of these two widgets.
    connect(m_interval, &QSpinBox::valueChanged, this, [this](int value) { m_editing.interval = value; });
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_editing.enabled = on; });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(m_resetButton, &QPushButton::clicked, this, [this] { reset(); });
    // The save button depends on the store's busy state and on whether synchronisation is switched
    // on, so both signals refresh it.
    for (auto signal : {&CollectorStore::busyChanged, &CollectorStore::configurationChanged})
        connect(&m_store, signal, this, [this] { showControls(); });

    // Comes last because it touches nearly all the widgets created above.
    showSource();
}

// Creates a field bound to one optional text of the source. The member pointer serves both
// directions: the handler writes typed text through it, and the entry in m_fields lets
// showSource() read it back.
QLineEdit* CollectorSourceEditor::textField(const QString& placeholder, const QString& name,
                                            std::optional<QString> CollectorSource::*field, QWidget* parent)
{
    QLineEdit* edit = Style::field(placeholder, name, parent);
    // An emptied field holds the empty text, not absence.
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString& text) { m_editing.*field = text; });
    m_fields.append({edit, field});
    return edit;
}

// The toggle button holds the open state; the editor keeps no flag of its own.
bool CollectorSourceEditor::expanded() const
{
    return m_toggle->isChecked();
}

// Edits go to the copy, so the store's own source stays as it is until saving. The IDs "a1" and
// "b2" are shown as "a1, b2", which splitDeviceIDs() turns back into the same two entries.
void CollectorSourceEditor::load(const CollectorSource& source)
{
    m_editing = source;
    m_deviceIDs = source.devices ? source.devices->join(QStringLiteral(", ")) : QString();
    showSource();
}

void CollectorSourceEditor::reset()
{
    m_editing = CollectorSource();
    // The device text lives outside m_editing and has to be cleared separately, or the IDs of the
    // previous source would appear in the new form.
    m_deviceIDs.clear();
    showSource();
}

// "a1,, b2 " gives "a1" and "b2": the empty piece between the commas is dropped, and the blanks
// around b2 are trimmed. Blanks inside an ID stay.
QStringList CollectorSourceEditor::splitDeviceIDs(const QString& text)
{
    QStringList devices;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype first = 0, end = piece.size();
        while (first < end && (piece[first] == QLatin1Char(' ') || piece[first] == QLatin1Char('\t')))
            ++first;
        // The bound on first keeps the two scans from crossing, so the length passed to mid() is
        // never negative.
        while (end > first && (piece[end - 1] == QLatin1Char(' ') || piece[end - 1] == QLatin1Char('\t')))
            --end;
        devices.append(piece.mid(first, end - first));
    }
    return devices;
}

// The defaults are written into m_editing itself, not into a copy for sending, so the form shows
// what was sent and a second save starts from the same values.
void CollectorSourceEditor::save()
{
    // The typed IDs reach the source here and for this kind only; for other kinds the devices it
    // already had remain.
    if (m_editing.kind == QLatin1String("tuya"))
        m_editing.devices = splitDeviceIDs(m_deviceIDs);
    // The box shows its first entry even when no format was chosen; this makes the source say what
    // the form shows.
    if (m_editing.kind == QLatin1String("feed") && !m_editing.feed)
        m_editing.feed = QStringLiteral("house");
    // Absent and emptied user names are treated alike. A name the user typed is kept.
    if (m_editing.kind == QLatin1String("shelly") && (!m_editing.username || m_editing.username->isEmpty()))
        m_editing.username = QStringLiteral("admin");
    // An empty password keeps the one the collector holds, as the field says;
    // sent as empty text it could replace it.
    if (m_editing.password && m_editing.password->isEmpty())
        m_editing.password.reset();
    // Runs after the defaults are filled in, so that they become visible before the save starts.
    showSource();
    // saveSource() takes the source by value, so typing during the save does not alter what is
    // being sent. The callback is empty because the outcome shows in the store's fields.
    QCoro::connect(m_store.saveSource(m_editing), &m_store, [] {});
}

// Brings the widgets in line with m_editing and m_deviceIDs without changing either.
void CollectorSourceEditor::showSource()
{
    setTextKeepingCursor(m_name, m_editing.name);
    // A kind that is not in the list gives index -1, which leaves the box without a selection
    // while the source keeps its kind.
    m_kind->setCurrentIndex(m_kind->findData(m_editing.kind));
    // An absent value and an empty one look the same in the field. Since nothing is written back,
    // an absent value stays absent until the user types.
    for (const auto& [edit, field] : m_fields)
        setTextKeepingCursor(edit, (m_editing.*field).value_or(QString()));
    // An absent format shows the first entry; an unknown one gives -1 and shows none.
    const int feed = m_editing.feed ? m_feed->findData(*m_editing.feed) : 0;
    m_feed->setCurrentIndex(feed);
    setTextKeepingCursor(m_devices, m_deviceIDs);
    // A missing factor is shown as 1, which leaves values unchanged, and stays missing in the
    // source unless the user edits it.
    setTextKeepingCursor(m_scale, Dates::locale().toString(m_editing.scale.value_or(1.0)));
    {
        // The value is clamped to what the box can show. With its signals on, the box would write
        // the clamped number into m_editing and alter a source the user has only looked at.
        const QSignalBlocker quiet(m_interval);
        m_interval->setValue(int(std::clamp<qint64>(m_editing.interval, 0, m_interval->maximum())));
    }
    {
        const QSignalBlocker quiet(m_enabled);
        m_enabled->setChecked(m_editing.enabled);
    }
    showRows();
    showControls();
}

// Shows the fields that fit the kind and words the shared ones for it. Hidden fields are neither
// cleared nor reset, so switching the kind back brings their contents into view again.
void CollectorSourceEditor::showRows()
{
    const QString& kind = m_editing.kind;
    const bool tuya = kind == QLatin1String("tuya");
    m_host->setVisible(isOneOf(kind, {"shelly", "tapo", "dirigera"}));
    m_url->setVisible(isOneOf(kind, {"feed", "json", "matter"}));
    m_url->setPlaceholderText(kind == QLatin1String("matter")
                                  ? QStringLiteral("Matter-Server, z. B. ws://192.168.1.40:5580/ws")
                                  : QStringLiteral("Adresse der JSON-Quelle"));
    // The parent is the row made in the constructor, so the label disappears together with the
    // box.
    m_feed->parentWidget()->setVisible(kind == QLatin1String("feed"));
    m_username->parentWidget()->setVisible(isOneOf(kind, {"shelly", "tapo", "tuya"}));
    m_username->setPlaceholderText(tuya ? QStringLiteral("Tuya-Client-ID")
                                        : QStringLiteral("Benutzername (Shelly Gen2: admin)"));
    m_password->setPlaceholderText(tuya ? QStringLiteral("Tuya-Client-Secret")
                                        : QStringLiteral("Passwort (leer: vorhandenes behalten)"));
    // Follows the placeholders set just above, so that a screen reader announces the wording for
    // the current kind.
    m_username->setAccessibleName(m_username->placeholderText());
    m_password->setAccessibleName(m_password->placeholderText());
    m_devices->setVisible(tuya);
    m_token->setVisible(isOneOf(kind, {"dirigera", "json"}));
    m_fingerprint->setVisible(isOneOf(kind, {"dirigera", "feed", "json"}));
    m_tlsName->setVisible(kind == QLatin1String("feed"));
    m_jsonRow->setVisible(kind == QLatin1String("json"));
    m_matterNote->setVisible(kind == QLatin1String("matter"));
}

// Saving needs an idle store, synchronisation switched on and a name. It runs after each of these
// may have changed: on typing a name, on the two store signals and at the end of showSource().
void CollectorSourceEditor::showControls()
{
    // A name of blanks counts: the collector judges it.
    m_saveButton->setEnabled(!m_store.busy() && m_store.configuration().enabled && !m_editing.name.isEmpty());
}
