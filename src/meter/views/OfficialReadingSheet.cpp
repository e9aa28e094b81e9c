/*
 * Starts a new billing period from one day's meter reading, behind two steps: three ticked boxes
 * unlock a final question, and only its yes button writes through the billing store. All visible
 * state is recomputed in refresh() from both stores, the boxes and a few members, so handlers
 * change a member and then call it. The reading's value is captured when the final question opens
 * and handed to the store as the expected value. A change to that day's reading withdraws the
 * value tick and closes the question, so the user has to check again.
 */
#include "OfficialReadingSheet.h"

#include "MeterText.h"
#include "core/Dates.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "platform/AppError.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

QLabel* redLabel(const QString& name, const QString& text, QWidget* parent)
{
    QLabel* label = Style::label(text, TextStyle::body, parent);
    label->setObjectName(name);
    Style::setTextColor(label, EnergyPalette::error());
    return label;
}

} // namespace

// The day is fixed once, here: a sheet left open past midnight still concerns the day it was
// opened for. Without an explicit day, the key of the current moment is used.
OfficialReadingSheet::OfficialReadingSheet(MeterStore& meter, BillingStore& billing,
                                           std::function<void()> onClose, QWidget* parent,
                                           std::optional<QString> day)
    : QWidget(parent), m_meter(meter), m_billing(billing), m_onClose(std::move(onClose)),
      m_day(day.value_or(Dates::key(QDateTime::currentDateTimeUtc())))
{
    setObjectName(QStringLiteral("officialReadingSheet"));
    // Its padding included; the page keeps it at its leading edge.
    setMaximumWidth(700);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(26, 26, 26, 26);
    outer->setSpacing(8);
    // Everything except the progress row lives in this widget, so refresh() can disable it as a
    // whole during a save while the row below stays active.
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* heading = new QWidget(m_content);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(heading);
    icon->setPixmap(Icons::symbol(QStringLiteral("exclamationmark.triangle.fill")).pixmap(22, 22));
    headingRow->addWidget(icon);
    QLabel* title =
        Style::label(QStringLiteral("Heute offizielle Zählerablesung?"), TextStyle::title2, heading);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    Style::setTextColor(title, Style::orange());
    headingRow->addWidget(title, 1);
    column->addWidget(heading);

    column->addWidget(Style::label(
        QStringLiteral("Diese Funktion beginnt einen neuen Abrechnungszeitraum. Für die normale morgendliche "
                       "Eingabe verwende „Heutigen Stand erfassen“."),
        TextStyle::body, m_content));
    QLabel* dayText = Style::label(QStringLiteral("Ablesedatum: ") + m_day, TextStyle::headline, m_content);
    dayText->setObjectName(QStringLiteral("officialDay"));
    column->addWidget(dayText);
    m_readingText = Style::label(QString(), TextStyle::headline, m_content);
    m_readingText->setObjectName(QStringLiteral("officialReading"));
    column->addWidget(m_readingText);
    m_missing =
        redLabel(QStringLiteral("officialMissing"),
                 QStringLiteral("Für heute fehlt der Zählerstand. Bitte diese Eingabe schließen und zuerst "
                                "unter „Zählerstände“ erfassen."),
                 m_content);
    column->addWidget(m_missing);
    m_duplicate = redLabel(
        QStringLiteral("officialDuplicate"),
        QStringLiteral(
            "Für heute besteht bereits eine offizielle Ablesung. Ein zweiter Zeitraum ist gesperrt."),
        m_content);
    column->addWidget(m_duplicate);
    m_previousPeriod = Style::label(QString(), TextStyle::body, m_content);
    m_previousPeriod->setObjectName(QStringLiteral("officialPreviousPeriod"));
    column->addWidget(m_previousPeriod);
    m_recent = Style::label(QString(), TextStyle::body, m_content);
    m_recent->setObjectName(QStringLiteral("officialRecent"));
    Style::setTextColor(m_recent, Style::orange());
    column->addWidget(m_recent);

    m_checkedOfficial = new QCheckBox(
        QStringLiteral("Heute ist die offizielle Ablesung für den Abrechnungszeitraum."), m_content);
    m_checkedOfficial->setObjectName(QStringLiteral("officialCheckOfficial"));
    m_checkedValue = new QCheckBox(
        QStringLiteral("Datum und angezeigter Zählerstand sind geprüft und stimmen."), m_content);
    m_checkedValue->setObjectName(QStringLiteral("officialCheckValue"));
    m_checkedPeriod = new QCheckBox(
        QStringLiteral("Der bisherige Zeitraum soll enden; ein neuer soll heute beginnen."), m_content);
    m_checkedPeriod->setObjectName(QStringLiteral("officialCheckPeriod"));
    for (QCheckBox* box : {m_checkedOfficial, m_checkedValue, m_checkedPeriod}) {
        column->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &OfficialReadingSheet::refresh);
    }
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Nur lokale Markierung. Keine Übermittlung und keine Änderung deiner Vorauszahlung beim "
            "Versorger."),
        TextStyle::caption, m_content));
    m_errorText = redLabel(QStringLiteral("officialError"), QString(), m_content);
    column->addWidget(m_errorText);

    auto* buttons = new QWidget(m_content);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* cancel = Style::standardButton(QDialogButtonBox::Cancel, QStringLiteral("officialCancel"), buttons);
    cancel->setShortcut(QKeySequence::Cancel);
    m_review = new QPushButton(QStringLiteral("Ablesung prüfen und bestätigen …"), buttons);
    m_review->setObjectName(QStringLiteral("officialReview"));
    row->addWidget(cancel);
    row->addStretch();
    row->addWidget(m_review);
    column->addWidget(buttons);

    m_final = new QGroupBox(QStringLiteral("Neuen Abrechnungszeitraum verbindlich starten?"), m_content);
    m_final->setObjectName(QStringLiteral("officialFinalQuestion"));
    auto* finalColumn = new QVBoxLayout(m_final);
    finalColumn->setSpacing(12);
    m_finalText = Style::label(QString(), TextStyle::body, m_final);
    m_finalText->setObjectName(QStringLiteral("officialFinalText"));
    finalColumn->addWidget(m_finalText);
    auto* finalButtons = new QWidget(m_final);
    auto* finalRow = new QHBoxLayout(finalButtons);
    finalRow->setContentsMargins(0, 0, 0, 0);
    auto* back = new QPushButton(QStringLiteral("Zurück"), finalButtons);
    back->setObjectName(QStringLiteral("officialBack"));
    m_yes = new QPushButton(QStringLiteral("Ja, heute ist die offizielle Ablesung"), finalButtons);
    m_yes->setObjectName(QStringLiteral("officialConfirm"));
    finalRow->addWidget(back);
    finalRow->addWidget(m_yes);
    finalRow->addStretch();
    finalColumn->addWidget(finalButtons);
    column->addWidget(m_final);
    outer->addWidget(m_content);

    m_progress = Style::busyRow(QStringLiteral("Ablesung wird gespeichert …"), this);
    m_progress->setObjectName(QStringLiteral("officialProgress"));
    outer->addWidget(m_progress);

    connect(cancel, &QPushButton::clicked, this, &OfficialReadingSheet::finish);
    connect(m_review, &QPushButton::clicked, this, &OfficialReadingSheet::openFinalQuestion);
    connect(back, &QPushButton::clicked, this, [this] {
        // Going back keeps the ticks. The captured value may stay too, because opening the
        // question again overwrites it.
        m_finalConfirmation = false;
        refresh();
    });
    connect(m_yes, &QPushButton::clicked, this, &OfficialReadingSheet::confirm);
    // Reading changes take their own slot instead of refresh(), because they may have to withdraw
    // a tick. The billing signals only need a redraw.
    connect(&m_meter, &MeterStore::readingsChanged, this, &OfficialReadingSheet::readingMayHaveChanged);
    connect(&m_billing, &BillingStore::startsChanged, this, &OfficialReadingSheet::refresh);
    connect(&m_billing, &BillingStore::savingChanged, this, &OfficialReadingSheet::refresh);

    // Remembers the value on display before any signal arrives. Without this, the first
    // readingsChanged would look like a new value and clear the tick even if this day's reading
    // had stayed the same.
    if (const auto shown = reading())
        m_shownValue = shown->value;
    refresh();
}

std::optional<MeterReading> OfficialReadingSheet::reading() const
{
    for (const MeterReading& reading : m_meter.readings()) {
        if (reading.day == m_day)
            return reading;
    }
    return std::nullopt;
}

// A start on a later day blocks as well, not just one on the same day, so a period cannot be
// opened before an existing one. The keys are compared as text, which follows the calendar for
// year-month-day keys: for 2024-03-01, a start on 2024-03-05 blocks and one on 2024-02-28 does
// not.
bool OfficialReadingSheet::duplicate() const
{
    for (const MeterReading& start : m_billing.starts()) {
        if (start.day >= m_day)
            return true;
    }
    return false;
}

// Empty means there is no earlier start. A key that does not parse gives 0 instead, which makes
// refresh() show the warning about a recent reading rather than drop it. The last list entry is
// taken as the latest start, so this relies on the list running oldest first. From 2024-01-01 to
// 2024-03-01 the result is 60.
std::optional<qint64> OfficialReadingSheet::daysSinceLastStart() const
{
    if (m_billing.starts().isEmpty())
        return std::nullopt;
    const std::optional<QDate> last = Dates::parse(m_billing.starts().constLast().day);
    const std::optional<QDate> day = Dates::parse(m_day);
    if (!last || !day)
        return qint64(0);
    return last->daysTo(*day);
}

void OfficialReadingSheet::readingMayHaveChanged()
{
    // An edited, deleted or added daily reading must be checked again.
    const std::optional<MeterReading> now = reading();
    const std::optional<double> value = now ? std::optional<double>(now->value) : std::nullopt;
    // Optionals compare by presence as well as by value, so adding or deleting the reading counts
    // as a change. Changes to other days leave the value equal and keep the tick.
    if (value != m_shownValue) {
        m_shownValue = value;
        // Unticking would emit toggled and run refresh() while the final question is still marked
        // open. With the signal blocked, the single refresh() below sees both changes together.
        const QSignalBlocker quiet(m_checkedValue);
        m_checkedValue->setChecked(false);
        m_finalConfirmation = false;
    }
    refresh();
}

// Safe to call repeatedly, as it only derives widget state and changes none of the decision
// members. It must run after each change to m_error, m_finalConfirmation or m_expectedValue, since
// nothing else carries them to the screen.
void OfficialReadingSheet::refresh()
{
    const std::optional<MeterReading> current = reading();
    const bool twice = duplicate();
    const bool ticked =
        m_checkedOfficial->isChecked() && m_checkedValue->isChecked() && m_checkedPeriod->isChecked();

    m_readingText->setVisible(current.has_value());
    if (current)
        m_readingText->setText(QStringLiteral("Offizieller Startstand: ") +
                               MeterText::kilowattHours(current->value) + QStringLiteral(" kWh"));
    m_missing->setVisible(!current);
    m_duplicate->setVisible(twice);

    const QList<MeterReading>& starts = m_billing.starts();
    m_previousPeriod->setVisible(!starts.isEmpty());
    m_recent->setVisible(false);
    if (!starts.isEmpty()) {
        m_previousPeriod->setText(
            QStringLiteral("Bisheriger Zeitraum ab ") + starts.constLast().day +
            QStringLiteral(": wird heute abgeschlossen und bleibt im Archiv sichtbar."));
        const qint64 days = daysSinceLastStart().value_or(0);
        // A warning only, it does not disable anything: 299 days still shows it, 300 does not.
        if (days <= 299) {
            m_recent->setText(
                QStringLiteral("Achtung: Die letzte offizielle Ablesung liegt erst %1 Tage zurück. "
                               "Prüfe, ob heute wirklich der neue Abrechnungstermin ist.")
                    .arg(days));
            m_recent->setVisible(true);
        }
    }

    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    // The first step needs a reading for the day, no blocking start, all three ticks, and both
    // stores free of load errors, since missing data could hide a start or a reading.
    m_review->setEnabled(current && !twice && ticked && !m_billing.loadError() && !m_meter.loadError());
    m_final->setVisible(m_finalConfirmation);
    // Shows the captured value, not the current reading, so the question names exactly the number
    // that confirm() sends. The fallback 0 is only set while no value has been captured.
    m_finalText->setText(QStringLiteral("Ab ") + m_day + QStringLiteral(" mit ") +
                         MeterText::kilowattHours(m_expectedValue.value_or(0)) +
                         QStringLiteral(" kWh. Der vorige Zeitraum wird abgeschlossen."));
    // Checked again here because a box can be unticked, or a start can appear, while the question
    // is open; it then stays visible with its yes button disabled.
    m_yes->setEnabled(ticked && !twice);

    // The flag belongs to the store, so a save begun elsewhere locks this sheet too.
    const bool saving = m_billing.saving();
    m_content->setEnabled(!saving);
    m_progress->setVisible(saving);
}

void OfficialReadingSheet::openFinalQuestion()
{
    const std::optional<MeterReading> current = reading();
    // Captured once at this point; confirm() reads this member and does not look the reading up
    // again.
    m_expectedValue = current ? std::optional<double>(current->value) : std::nullopt;
    m_finalConfirmation = true;
    refresh();
}

void OfficialReadingSheet::confirm()
{
    if (!m_expectedValue)
        return;
    QCoro::connect(write(m_meter.readings(), *m_expectedValue), this, [] {});
}

// The list is taken by value because a coroutine keeps its parameters in its own frame. A
// reference to the store's list could change or end while the save is suspended.
QCoro::Task<void> OfficialReadingSheet::write(QList<MeterReading> readings, double expectedValue)
{
    // The sheet can be closed and deleted during the save. This pointer lives in the coroutine
    // frame and turns null in that case, so no member may be touched after the await until it has
    // been checked.
    QPointer<OfficialReadingSheet> self(this);
    std::optional<QString> failure;
    try {
        co_await m_billing.confirmToday(readings, m_day, expectedValue);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        finish();
        co_return;
    }
    // After a failure the sheet stays open with its ticks and shows the error. The question
    // closes, so another try goes through the review button and captures the value afresh.
    m_error = failure;
    m_finalConfirmation = false;
    refresh();
}

void OfficialReadingSheet::finish()
{
    // No member may be used after the callback returns, which is why write() returns directly
    // after calling finish(). Without a callback the sheet is only hidden and keeps its state.
    if (m_onClose)
        m_onClose(); // may delete this panel
    else
        hide();
}
