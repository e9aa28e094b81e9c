/*
 * Builds the form for one meter reading and carries its input to the MeterStore. refresh() is the
 * one place that derives the status line, the save button, the progress row and the error from the
 * fields and the store; field edits and store signals lead to it. save() turns the input into a
 * MeterReading and starts the store() coroutine, which ends in finish() on success and in
 * refresh() with an error on failure.
 */
#include "MeterReadingEditor.h"

#include "MeterText.h"
#include "core/Dates.h"
#include "meter/MeterMath.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "ui/EnergyPalette.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

// Taken from the UTC clock through Dates; QDate::currentDate() would follow the computer's own
// time zone instead.
QDate today()
{
    return Dates::day(QDateTime::currentDateTimeUtc());
}

} // namespace

// An empty existing means a new reading, otherwise the form starts with the stored one. The store
// is kept by reference and must outlive the panel.
MeterReadingEditor::MeterReadingEditor(MeterStore& store, std::optional<MeterReading> existing,
                                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_store(store), m_existing(std::move(existing)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("meterReadingEditor"));
    // Its padding included; the page keeps it at its leading edge.
    setMaximumWidth(640);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(8);

    m_form = new QWidget(this);
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    QLabel* title = Style::label(m_existing ? QStringLiteral("Zählerstand bearbeiten")
                                            : QStringLiteral("Zählerstand erfassen"),
                                 TextStyle::title2, m_form);
    title->setObjectName(QStringLiteral("meterEditorTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* fields = new QWidget(m_form);
    auto* form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    m_day = new QDateEdit(fields);
    m_day->setObjectName(QStringLiteral("meterEditorDay"));
    m_day->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_day->setCalendarPopup(true);
    m_day->setMaximumDate(today());
    m_day->setDate(m_existing ? m_existing->date() : today());
    form->addRow(QStringLiteral("Ablesedatum (morgens)"), m_day);
    m_value = new QLineEdit(fields);
    m_value->setObjectName(QStringLiteral("meterEditorValue"));
    // Remembered so that save() can tell an untouched value from an edited one.
    m_initialValueText = m_existing ? MeterText::editable(m_existing->value) : QString();
    m_value->setText(m_initialValueText);
    form->addRow(QStringLiteral("Zählerstand in kWh"), m_value);
    form->addRow(QString(),
                 Style::secondaryLabel(QStringLiteral("Deutsches Zahlenformat, z. B. 85932,5 oder 85.932,5."),
                                       TextStyle::caption, fields));
    m_note = new QLineEdit(fields);
    m_note->setObjectName(QStringLiteral("meterEditorNote"));
    m_note->setText(m_existing ? m_existing->note : QString());
    form->addRow(QStringLiteral("Notiz (optional)"), m_note);
    m_newMeter = new QCheckBox(QStringLiteral("Neuer Zähler / Zählerwechsel"), fields);
    m_newMeter->setObjectName(QStringLiteral("meterEditorNewMeter"));
    m_newMeter->setChecked(m_existing && m_existing->newMeter);
    form->addRow(QString(), m_newMeter);
    column->addWidget(fields);

    m_status = Style::label(QString(), TextStyle::body, m_form);
    m_status->setObjectName(QStringLiteral("meterEditorStatus"));
    column->addWidget(m_status);
    m_errorText = Style::label(QString(), TextStyle::body, m_form);
    m_errorText->setObjectName(QStringLiteral("meterEditorError"));
    Style::setTextColor(m_errorText, EnergyPalette::error());
    m_errorText->setVisible(false);
    column->addWidget(m_errorText);

    auto* buttons = new QWidget(m_form);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* cancelButton =
        Style::standardButton(QDialogButtonBox::Cancel, QStringLiteral("meterEditorCancel"), buttons);
    cancelButton->setShortcut(QKeySequence::Cancel);
    m_save = Style::standardButton(QDialogButtonBox::Save, QStringLiteral("meterEditorSave"), buttons);
    m_save->setDefault(true);
    row->addWidget(cancelButton);
    row->addStretch();
    row->addWidget(m_save);
    column->addWidget(buttons);
    outer->addWidget(m_form);

    m_progress = Style::busyRow(QStringLiteral("Zählerstand wird gespeichert …"), this);
    m_progress->setObjectName(QStringLiteral("meterEditorProgress"));
    outer->addWidget(m_progress);

    // Enter in a field saves, as the default button would in a dialog.
    for (QLineEdit* field : {m_value, m_note})
        connect(field, &QLineEdit::returnPressed, this, &MeterReadingEditor::save);
    // Connected only now that the fields are filled and the other widgets exist: refresh() uses
    // m_status, m_progress and m_save, and filling a connected field would have called it too
    // early.
    connect(cancelButton, &QPushButton::clicked, this, &MeterReadingEditor::cancel);
    connect(m_save, &QPushButton::clicked, this, &MeterReadingEditor::save);
    connect(m_day, &QDateEdit::dateChanged, this, &MeterReadingEditor::refresh);
    connect(m_value, &QLineEdit::textChanged, this, &MeterReadingEditor::refresh);
    connect(m_newMeter, &QCheckBox::toggled, this, &MeterReadingEditor::refresh);
    connect(&m_store, &MeterStore::readingsChanged, this, &MeterReadingEditor::refresh);
    connect(&m_store, &MeterStore::savingChanged, this, &MeterReadingEditor::refresh);
    // No signal has reached refresh() yet, so this call sets the first state, including the hidden
    // progress row.
    refresh();
    // The value field takes the keyboard as soon as the panel shows.
    QTimer::singleShot(0, m_value, [field = m_value] { field->setFocus(Qt::OtherFocusReason); });
}

QDate MeterReadingEditor::day() const
{
    return m_day->date();
}

// The edited reading does not count as its own duplicate, so it may keep its date; moving it onto
// another stored day does count.
bool MeterReadingEditor::duplicate() const
{
    const QString key = Dates::key(day());
    for (const MeterReading& reading : m_store.readings()) {
        if (reading.day == key && (!m_existing || reading.day != m_existing->day))
            return true;
    }
    return false;
}

// Searches from the end and takes the first earlier day, which relies on the readings being in
// ascending order and on day keys sorting as text in date order. With readings on 1, 4 and 7
// March, editing the one of the 4th and choosing the 5th yields the 1st.
std::optional<MeterReading> MeterReadingEditor::previous() const
{
    const QString key = Dates::key(day());
    const QList<MeterReading>& readings = m_store.readings();
    for (auto it = readings.crbegin(); it != readings.crend(); ++it) {
        if (it->day < key && (!m_existing || it->day != m_existing->day))
            return *it;
    }
    return std::nullopt;
}

// isHidden() looks at the label's own flag, so the text can be read even while the panel itself is
// not on screen.
QString MeterReadingEditor::statusText() const
{
    return m_status->isHidden() ? QString() : m_status->text();
}

void MeterReadingEditor::refresh()
{
    const std::optional<double> value = MeterMath::parseValue(m_value->text());
    const std::optional<MeterReading> before = previous();
    const bool twice = duplicate();
    QString status;
    bool secondary = true;
    // A duplicate takes precedence over the other messages because it also blocks saving. A
    // difference needs a valid value, an earlier reading and the same meter; if none of the cases
    // applies, the status stays empty and its label is hidden.
    if (twice) {
        status = QStringLiteral(
            "Für dieses Datum existiert bereits ein Eintrag. Bitte abbrechen und diesen Eintrag bearbeiten.");
        secondary = false;
    } else if (value && before && !m_newMeter->isChecked()) {
        const double change = MeterMath::difference(before->value, *value);
        status = QStringLiteral("Änderung seit ") + before->day + QStringLiteral(": ") +
                 MeterText::kilowattHours(change) + QStringLiteral(" kWh") +
                 (change < 0 ? QStringLiteral(" · Netto-Einspeisung") : QStringLiteral(" · Netto-Netzbezug"));
    } else if (m_newMeter->isChecked()) {
        status = QStringLiteral("Beim Zählerwechsel wird keine Differenz zum alten Zähler gebildet.");
    }
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    // Both branches set the colour, since the same label may still be orange from an earlier
    // warning.
    if (secondary)
        Style::setSecondary(m_status);
    else
        Style::setTextColor(m_status, Style::orange());

    const bool saving = m_store.saving();
    // Locks the fields and both buttons while the store saves. The progress row lies outside
    // m_form and so is not greyed out with them.
    m_form->setEnabled(!saving);
    m_progress->setVisible(saving);
    m_save->setEnabled(value && !twice && !saving);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
}

void MeterReadingEditor::save()
{
    std::optional<double> value = MeterMath::parseValue(m_value->text());
    // Enter in a field gets here without passing through the button, so the button's state is
    // checked too: it carries the conditions refresh() worked out, including no duplicate and no
    // save in progress.
    if (!value || !m_save->isEnabled())
        return;
    // An untouched value keeps every digit it was stored with, not the three shown.
    if (m_existing && m_value->text() == m_initialValueText)
        value = m_existing->value;
    const MeterReading reading{Dates::key(day()), *value, m_note->text(), m_newMeter->isChecked()};
    // Starts the coroutine and returns without waiting; store() handles the outcome itself, so
    // nothing is left for the callback.
    QCoro::connect(store(reading), this, [] {});
}

// The reading is passed by value because the coroutine continues after save() and its local
// variables are gone.
QCoro::Task<void> MeterReadingEditor::store(MeterReading reading)
{
    // The panel can be destroyed while the save is pending, so no member may be used after the
    // await until this pointer has been checked.
    QPointer<MeterReadingEditor> self(this);
    std::optional<QString> failure;
    try {
        // An edit also passes the day the reading was stored under, since the day in reading may
        // be a newly chosen one.
        co_await m_store.save(reading, m_existing ? std::optional<QString>(m_existing->day) : std::nullopt);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // The panel stays open with its input, so the user can try again.
    if (failure) {
        m_error = failure;
        refresh();
        co_return;
    }
    finish();
}

// Drops the input without asking and leaves the store untouched.
void MeterReadingEditor::cancel()
{
    finish();
}

// The owner decides what closing means; without a callback the panel only hides. No member may be
// used after the callback.
void MeterReadingEditor::finish()
{
    if (m_onClose)
        m_onClose(); // may delete this panel
    else
        hide();
}
