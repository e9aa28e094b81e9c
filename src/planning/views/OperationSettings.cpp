/*
 * Builds the settings for background operation and the daily meter-reading reminder, and keeps
 * them in step with where each value lives. The live switch writes to and follows the shared
 * settings, the login switch passes its changes to the store, and the reminder controls edit the
 * store's configuration, which the save button then has saved. Values coming in from settings or
 * store are shown with signals blocked, so they do not return as user edits.
 */
#include "OperationSettings.h"

#include "planning/PlanningStore.h"
#include "platform/Autostart.h"
#include "platform/ObservedSettings.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// A whole-number box from 0 up to and including maximum; the spin box itself keeps typed and
// stepped values inside that range.
QSpinBox* stepper(const QString& name, const QString& accessible, int maximum, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    box->setRange(0, maximum);
    box->setSingleStep(1);
    // Plain digits: no grouping, no padding.
    box->setGroupSeparatorShown(false);
    return box;
}

// Puts a caption and its box side by side in one row. The box arrives with another parent and is
// moved into the row, which then owns it, so the flow layout wraps the two as a unit and never
// separates them.
QWidget* labelled(const QString& label, QSpinBox* box, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* text = new QLabel(label, row);
    text->setBuddy(box);
    layout->addWidget(text);
    box->setParent(row);
    layout->addWidget(box);
    return row;
}

} // namespace

OperationSettings::OperationSettings(PlanningStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("operationSettings"));
    setAccessibleName(QStringLiteral("Betrieb & Erinnerungen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    QGroupBox* background =
        Style::group(QStringLiteral("Hintergrundbetrieb"), QStringLiteral("backgroundGroup"), this, 12, 8);
    // The cast is unchecked and relies on Style::group giving its box a QVBoxLayout. A different
    // layout there would make this undefined behaviour, here and for the reading group below.
    auto* backgroundColumn = static_cast<QVBoxLayout*>(background->layout());
    m_live = Style::toggle(QStringLiteral("PV, Wallboxen und Home Connect automatisch abrufen"),
                           QStringLiteral("liveAutomatic"), background);
    backgroundColumn->addWidget(m_live);
    m_login = Style::toggle(QStringLiteral("Enlumo bei Anmeldung starten"), QStringLiteral("startAtLogin"),
                            background);
    // Read once: the toggle keeps the user's choice until the page is built again.
    m_login->setChecked(store.loginEnabled());
    backgroundColumn->addWidget(m_login);
    QLabel* caption = Style::secondaryLabel(
        QStringLiteral("Das Symbol im Infobereich bleibt beim Schließen des Fensters aktiv. Tapo, Tuya und "
                       "DIRIGERA haben ihre eigenen Abfrageschalter. Im Ruhezustand und nach Beenden der App "
                       "werden keine Daten abgefragt; Messlücken bleiben sichtbar."),
        Style::TextStyle::caption, background);
    caption->setObjectName(QStringLiteral("backgroundCaption"));
    backgroundColumn->addWidget(caption);
    QPushButton* folder = Style::button(QStringLiteral("Autostart-Ordner dieses Rechners öffnen"),
                                        QStringLiteral("openAutostartFolder"), background);
    folder->setAccessibleName(folder->text());
    backgroundColumn->addWidget(folder, 0, Qt::AlignLeft);
    column->addWidget(background);

    QGroupBox* reading = Style::group(QStringLiteral("Manuelle Ferraris-Ablesung"),
                                      QStringLiteral("reminderGroup"), this, 12, 8);
    auto* readingColumn = static_cast<QVBoxLayout*>(reading->layout());
    m_reminder = Style::toggle(QStringLiteral("Täglich ans Ablesen erinnern"),
                               QStringLiteral("reminderEnabled"), reading);
    readingColumn->addWidget(m_reminder);
    auto* steppers = new QWidget(reading);
    auto* flow = new FlowLayout(steppers);
    flow->setContentsMargins(0, 0, 0, 0);
    // With maxima of 23 and 59 every pair the boxes can hold is a valid time of day, from 0:00 to
    // 23:59.
    m_hour = stepper(QStringLiteral("reminderHour"), QStringLiteral("Stunde"), 23, steppers);
    m_minute = stepper(QStringLiteral("reminderMinute"), QStringLiteral("Minute"), 59, steppers);
    flow->addWidget(labelled(QStringLiteral("Stunde: "), m_hour, steppers));
    flow->addWidget(labelled(QStringLiteral("Minute: "), m_minute, steppers));
    readingColumn->addWidget(steppers);
    QLabel* readingCaption = Style::secondaryLabel(
        QStringLiteral(
            "Erinnerung in Europe/Brussels. Die Eingabe erfolgt unter Zählerstände mit den "
            "vorhandenen Plausibilitätsprüfungen. Kein automatisches Auslesen des Ferraris-Zählers."),
        Style::TextStyle::caption, reading);
    readingCaption->setObjectName(QStringLiteral("reminderCaption"));
    readingColumn->addWidget(readingCaption);

    // Icon and text share one container so that showReminderMessage can show or hide them
    // together.
    m_bell = new QWidget(reading);
    m_bell->setObjectName(QStringLiteral("reminderBell"));
    auto* bellRow = new QHBoxLayout(m_bell);
    bellRow->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(m_bell);
    icon->setPixmap(Icons::symbol(QStringLiteral("bell.badge")).pixmap(16, 16));
    bellRow->addWidget(icon, 0, Qt::AlignTop);
    m_bellText = Style::label(QString(), Style::TextStyle::body, m_bell);
    m_bellText->setObjectName(QStringLiteral("reminderMessage"));
    Style::setTextColor(m_bellText, Style::orange());
    bellRow->addWidget(m_bellText, 1);
    readingColumn->addWidget(m_bell);

    QPushButton* save = Style::button(QStringLiteral("Einstellungen und Erinnerung speichern"),
                                      QStringLiteral("saveOperation"), reading);
    save->setAccessibleName(save->text());
    readingColumn->addWidget(save, 0, Qt::AlignLeft);
    column->addWidget(reading);

    // Fills the controls by hand once, since the connections below only bring later changes.
    showLive();
    showConfig();
    showReminderMessage();

    // Stored at the moment of the click; this switch does not wait for the save button.
    connect(m_live, &QCheckBox::toggled, this,
            [](bool on) { ObservedSettings::shared().setValue(liveKey, on); });
    // Picks up changes of the key made elsewhere. showLive blocks the switch's signal, so a change
    // arriving here is not written a second time.
    ObservedSettings::shared().watch(this, {liveKey}, [this] { showLive(); });
    // Only the user's changes reach the login service; the initial value was set above.
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) { m_store.setLogin(on); });
    connect(folder, &QPushButton::clicked, this, [] {
        // The folder may not exist yet, and the desktop cannot open a missing one. mkpath also
        // succeeds when it is already there.
        QDir().mkpath(Autostart::folder());
        QDesktopServices::openUrl(QUrl::fromLocalFile(Autostart::folder()));
    });
    // Each of these three handlers takes the new value from its signal and the other two from the
    // widgets. Moving the hour from 18 to 19 with the minute at 30 passes 19 and 30.
    connect(m_reminder, &QCheckBox::toggled, this,
            [this](bool on) { editConfig(on, m_hour->value(), m_minute->value()); });
    connect(m_hour, &QSpinBox::valueChanged, this,
            [this](int hour) { editConfig(m_reminder->isChecked(), hour, m_minute->value()); });
    connect(m_minute, &QSpinBox::valueChanged, this,
            [this](int minute) { editConfig(m_reminder->isChecked(), m_hour->value(), minute); });
    connect(&store, &PlanningStore::configChanged, this, &OperationSettings::showConfig);
    connect(&store, &PlanningStore::reminderMessageChanged, this, &OperationSettings::showReminderMessage);
    // Nothing is collected from the widgets here, because each edit has already reached the
    // store's configuration through editConfig.
    connect(save, &QPushButton::clicked, this, [this] {
        // The store outlives the page; the page may go while the save runs.
        auto saving = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
            if (store)
                co_await store->save();
        };
        QCoro::connect(saving(QPointer<PlanningStore>(&m_store)), this, [] {});
    });
}

// Runs on each showing, not just once at construction, because the reminder status may have
// changed while the page was hidden. A changed message comes back through reminderMessageChanged.
// The coroutine holds only the guarded store, so the page may go before it finishes.
void OperationSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    auto refreshing = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
        if (store)
            co_await store->refreshReminderStatus();
    };
    QCoro::connect(refreshing(QPointer<PlanningStore>(&m_store)), this, [] {});
}

// With no stored value the switch shows on, the fallback passed to flag.
void OperationSettings::showLive()
{
    const QSignalBlocker quiet(m_live);
    m_live->setChecked(ObservedSettings::shared().flag(liveKey, true));
}

void OperationSettings::showConfig()
{
    const PlanningConfig& config = m_store.config();
    // All three blockers must be in place before the first setter. Otherwise, with 19:30 stored
    // and the boxes still at 0:00, checking the reminder would call editConfig with 0 and 0 and
    // overwrite the stored time before it was shown.
    const QSignalBlocker quietReminder(m_reminder);
    const QSignalBlocker quietHour(m_hour);
    const QSignalBlocker quietMinute(m_minute);
    m_reminder->setChecked(config.reminderEnabled);
    m_hour->setValue(config.reminderHour);
    m_minute->setValue(config.reminderMinute);
}

// An empty message means there is nothing to report and hides the whole row.
void OperationSettings::showReminderMessage()
{
    const QString& text = m_store.reminderMessage();
    m_bellText->setText(text);
    m_bell->setVisible(!text.isEmpty());
}

// Changes only the reminder fields in a copy of the current configuration, so settings edited on
// other pages, such as the monthly report switch, are carried over. The store holds the result
// until a save is requested.
void OperationSettings::editConfig(bool enabled, int hour, int minute)
{
    PlanningConfig config = m_store.config();
    config.reminderEnabled = enabled;
    config.reminderHour = hour;
    config.reminderMinute = minute;
    m_store.setConfig(config);
}
