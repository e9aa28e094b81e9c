/*
 * Builds a form from the default feed addresses and carries the user's edits into m_value as they
 * are typed. save works on a copy of these values in a fixed order: validate, write on m_disk,
 * then install. setSaving brackets the whole run, locking the button and telling listeners, and
 * each outcome ends up as text in the message label.
 */
#include "ConnectionSettingsEditor.h"

#include "feeds/ConnectionPreferences.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "ui/views/ErrorText.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// An empty directory selects the application's data folder. The settings in force are copied once,
// so later changes to them elsewhere do not reach an open editor.
ConnectionSettingsEditor::ConnectionSettingsEditor(QWidget* parent, QString directory)
    : QWidget(parent), m_directory(directory.isEmpty() ? LocalData::directory() : std::move(directory)),
      m_value(ConnectionPreferences::current())
{
    setObjectName(QStringLiteral("connectionSettingsEditor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("connectionEditorContent"));
    // The toggle needs the content widget it opens and closes, so m_content is created first
    // although it joins the outer layout last, below the toggle.
    m_toggle = Style::disclosure(QStringLiteral("Datenquellen & Apple-TV-Angaben bearbeiten"),
                                 QStringLiteral("connectionEditorToggle"), m_content, this);
    outer->addWidget(m_toggle);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(12);
    column->addWidget(
        Style::label(QStringLiteral("Die JSON-Formate bleiben unverändert. Neue Adressen gelten für "
                                    "künftige Abrufe; vorhandene Historien werden erhalten. Der "
                                    "Update-Server bleibt aus Sicherheitsgründen festgelegt."),
                     Style::TextStyle::callout, m_content));

    // QMap keeps the keys in ascending order of their characters.
    const QMap<QString, QUrl> defaults = ConnectionSettings::defaults();
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        const QString key = it.key();
        // A key that names no known source still gets a field, with the key itself as the title.
        const std::optional<Source> source = Source::fromRawValue(key);
        const QString title = source ? source->title() : key;
        const bool retired = source && source->isRetired();

        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(Style::label(title, Style::TextStyle::headline, m_content));
        auto* field = new QLineEdit(m_content);
        field->setObjectName(QStringLiteral("connectionField.") + key);
        field->setPlaceholderText(QStringLiteral("HTTPS-Adresse"));
        field->setAccessibleName(title + QStringLiteral(" Datenadresse"));
        // A retired feed shows its address in force for reading only. No handler is connected, so
        // this field adds no override to m_value.
        if (retired) {
            field->setText(ConnectionPreferences::url(*source).toString());
            field->setEnabled(false);
        } else {
            // contains, not a test for empty text, decides here: an override that was emptied
            // shows as empty instead of falling back to the default.
            field->setText(m_value.urls.contains(key) ? m_value.urls.value(key) : it.value().toString());
            // Every edit is an override, also an empty one or the default itself.
            connect(field, &QLineEdit::textEdited, this,
                    [this, key](const QString& text) { m_value.urls.insert(key, text); });
        }
        block->addWidget(field);
        if (retired && source->retirementNote())
            block->addWidget(
                Style::secondaryLabel(*source->retirementNote(), Style::TextStyle::caption, m_content));
        column->addLayout(block);
    }

    auto* name = new QLineEdit(m_value.appleTVName, m_content);
    name->setObjectName(QStringLiteral("appleTVName"));
    name->setPlaceholderText(QStringLiteral("Apple TV – Name"));
    name->setAccessibleName(QStringLiteral("Apple TV – Name"));
    // textEdited fires for the user's typing but not for setText, so filling a field from code
    // does not count as an edit.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { m_value.appleTVName = text; });
    column->addWidget(name);
    auto* address = new QLineEdit(m_value.appleTVAddress, m_content);
    address->setObjectName(QStringLiteral("appleTVAddress"));
    address->setPlaceholderText(QStringLiteral("Apple TV – Adresse / Notiz"));
    address->setAccessibleName(QStringLiteral("Apple TV – Adresse / Notiz"));
    connect(address, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_value.appleTVAddress = text; });
    column->addWidget(address);
    column->addWidget(Style::label(
        QStringLiteral(
            "Die Apple-TV-Angaben sind eine Notiz, kein Nachweis einer aktiven Thread-Routerrolle."),
        Style::TextStyle::caption, m_content));

    m_saveButton = new QPushButton(QStringLiteral("Verbindungsangaben speichern"), m_content);
    m_saveButton->setObjectName(QStringLiteral("saveConnections"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_saveButton);
    buttonRow->addStretch();
    column->addLayout(buttonRow);
    m_message = new WrappedLabel(QString(), m_content);
    m_message->setObjectName(QStringLiteral("connectionMessage"));
    // Error texts can contain characters such as "<"; plain text shows them as they are instead of
    // reading them as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    outer->addWidget(m_content);

    // The empty callback is enough because save reports through the message label and
    // savingChanged, not through a result.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { QCoro::connect(save(), this, [] {}); });
}

QString ConnectionSettingsEditor::message() const
{
    return m_message->text();
}

void ConnectionSettingsEditor::setMessage(const QString& message)
{
    m_message->setText(message);
}

// Setting the state it already has does nothing, so savingChanged is emitted once per real change.
void ConnectionSettingsEditor::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    m_saveButton->setEnabled(!saving);
    emit savingChanged(saving);
}

// Each path that ends with the editor still alive has to call setSaving(false), or the button
// stays disabled and later saves return at once.
QCoro::Task<void> ConnectionSettingsEditor::save()
{
    // The button is disabled during a save, but save is public; this stops a second call from any
    // other caller.
    if (m_saving)
        co_return;
    setSaving(true);
    // The coroutine can outlive the widget while it waits for the disk. The guarded pointer turns
    // null when the editor is destroyed.
    QPointer<ConnectionSettingsEditor> self(this);
    const ConnectionSettings edited = m_value;

    ConnectionSettings checked;
    try {
        // Checked before anything touches the disk, so rejected input leaves both the file and the
        // settings in force alone. The fields keep what was typed.
        checked = edited.validated();
    } catch (const std::exception& error) {
        setMessage(errorText(error));
        setSaving(false);
        co_return;
    }

    // Off the GUI thread; the previous file stays when any step fails.
    std::optional<QString> failure;
    // The failure is kept in a local and shown later, because at this point the editor may already
    // be gone and setMessage would touch a destroyed widget.
    try {
        // The job captures copies of the settings and the folder, so it does not read the widget
        // from another thread, and edits typed meanwhile are not part of this save.
        co_await m_disk.run([checked, directory = m_directory] { checked.save(directory); });
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // Has to come before any use of a member after the wait.
    if (!self)
        co_return;
    if (failure) {
        setMessage(*failure);
        setSaving(false);
        co_return;
    }

    // Comes after the write, so a failed write leaves the settings in force unchanged.
    try {
        ConnectionPreferences::install(checked);
        setMessage(QStringLiteral("Gespeichert. Neue Adressen werden beim nächsten Abruf verwendet."));
    } catch (const std::exception& error) {
        setMessage(errorText(error));
    }
    setSaving(false);
}
