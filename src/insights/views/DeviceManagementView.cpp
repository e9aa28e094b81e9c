/*
 * Turns the store's device profiles into editable cards and passes edits straight back to the
 * store. A control looks its profile up again by id, changes a copy and returns it through
 * setProfile. A config change normally rebuilds the cards, but not while such an edit is under
 * way, or the field being typed in would be destroyed. Busy state, message and errors flow the
 * other way, from store signals into the labels and the save button. The constructor creates the
 * containers, connects the signals and then fills everything once.
 */
#include "DeviceManagementView.h"

#include "core/Dates.h"
#include "insights/InsightsStore.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

namespace {

const QString guidance = QStringLiteral(
    "Für denselben Verbraucher bei allen Messpunkten exakt dieselbe Verbraucherkennung eintragen und genau "
    "einen Hauptmesspunkt auswählen. Bei mehreren Hauptmesspunkten wird die gesamte Gruppe aus Summen "
    "ausgeschlossen. Ausblenden betrifft das Dashboard; Stilllegen schließt das Gerät aus Summen und "
    "Hinweisen aus, die Historie bleibt erhalten.");

// These names are both the labels shown and the values stored as a profile's colour. Rewording one
// changes what is saved, and a profile holding the old word then shows no selection.
const QStringList colours{QStringLiteral("Rot"), QStringLiteral("Orange"), QStringLiteral("Violett"),
                          QStringLiteral("Blau")};

// The standard decimal format of the German locale: "2,5", "3000".
QString numberText(double value)
{
    // FloatingPointShortest picks the fewest digits that still read back as the same double, so
    // 2.5 appears as "2,5" without padding or rounding.
    return Dates::locale().toString(value, 'g', QLocale::FloatingPointShortest);
}

// Reads typed text in the same locale that numberText writes, ignoring spaces at both ends. Empty
// or unreadable text gives no value, so the caller can tell it apart from a typed 0.
std::optional<double> typedNumber(const QString& text)
{
    bool ok = false;
    const double value = Dates::locale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

DeviceManagementView::DeviceManagementView(InsightsStore& store, QWidget* parent)
    : QScrollArea(parent), m_store(store)
{
    setObjectName(QStringLiteral("deviceManagementPage"));
    setAccessibleName(QStringLiteral("Geräte verwalten"));
    QVBoxLayout* column = Style::scrollPage(this);
    // The widget carrying the column becomes the parent of the page's parts, so they scroll with
    // it and are deleted with it.
    QWidget* body = column->parentWidget();
    // A permanent scroll bar keeps the width for the wrapping rows the same, whether or not the
    // cards fit the page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QLabel* title = named(Style::label(QStringLiteral("Geräte verwalten"), TextStyle::largeTitle, body),
                          "deviceManagementTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(named(
        Style::secondaryLabel(
            QStringLiteral("Namen, Räume, Verbraucher und Messregeln · Änderungen mit Speichern übernehmen"),
            TextStyle::body, body),
        "deviceManagementSubtitle"));

    auto* buttons = new AdaptiveRow(body);
    m_reread =
        Style::button(QStringLiteral("Historien neu einlesen"), QStringLiteral("rereadHistories"), buttons);
    m_save =
        Style::button(QStringLiteral("Einstellungen speichern"), QStringLiteral("saveSettings"), buttons);
    m_busy = new QProgressBar(buttons);
    m_busy->setObjectName(QStringLiteral("deviceManagementBusy"));
    m_busy->setAccessibleName(QStringLiteral("Läuft"));
    // Equal minimum and maximum turn the bar into a moving busy indicator, since the store reports
    // only whether it is working, not how far it is.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(60);
    buttons->addWidget(m_reread);
    buttons->addWidget(m_save);
    buttons->addWidget(m_busy);
    column->addWidget(buttons);

    m_message = named(Style::label(QString(), TextStyle::body, body), "deviceManagementMessage");
    column->addWidget(m_message);
    column->addWidget(named(Style::label(guidance, TextStyle::callout, body), "deviceManagementGuidance"));

    // The cards have a container of their own, so rebuildCards can empty its layout without
    // touching the title, buttons or hints around it.
    m_cards = new QWidget(body);
    m_cards->setObjectName(QStringLiteral("deviceCards"));
    m_cardColumn = new QVBoxLayout(m_cards);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(18);
    column->addWidget(m_cards);

    m_empty = named(
        Style::label(QStringLiteral(
                         "Zuerst unter Tapo, Tuya oder Matter Messgeräte einrichten und Messwerte abrufen."),
                     TextStyle::body, body),
        "noDevicesHint");
    column->addWidget(m_empty);

    m_errors = new QWidget(body);
    m_errors->setObjectName(QStringLiteral("historyErrors"));
    m_errorColumn = new QVBoxLayout(m_errors);
    m_errorColumn->setContentsMargins(0, 0, 0, 0);
    m_errorColumn->setSpacing(4);
    column->addWidget(m_errors);
    column->addStretch(1);

    // Buttons start the store's work and return; it runs on when the page goes.
    connect(m_reread, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), &m_store, [] {}); });
    connect(m_save, &QPushButton::clicked, this, [this] { QCoro::connect(m_store.save(), &m_store, [] {}); });

    // Changes from elsewhere rebuild the cards. One caused by editProfile is skipped, because the
    // rebuild would delete the control whose signal is still being handled.
    connect(&m_store, &InsightsStore::configChanged, this, [this] {
        if (!m_editing)
            rebuildCards();
    });
    connect(&m_store, &InsightsStore::errorsChanged, this, &DeviceManagementView::showErrors);
    // The braced list needs both signals to have the same member pointer type, which is why
    // messageChanged has its own connection below.
    for (auto changed : {&InsightsStore::busyChanged, &InsightsStore::writableChanged})
        connect(&m_store, changed, this, &DeviceManagementView::showStore);
    connect(&m_store, &InsightsStore::messageChanged, this, &DeviceManagementView::showStore);

    // The signals report only later changes, so the state the store already has must be shown once
    // here.
    rebuildCards();
    showErrors();
    showStore();
}

// Reads everything from the store instead of from signal arguments, so one slot can serve three
// signals in whatever order they arrive. Saving is possible only while the store is writable and
// idle.
void DeviceManagementView::showStore()
{
    m_save->setEnabled(m_store.writable() && !m_store.busy());
    m_busy->setVisible(m_store.busy());
    m_message->setText(m_store.message());
}

// Replaces all error lines with the store's current list. The container is hidden when there are
// none, so it leaves no gap in the column.
void DeviceManagementView::showErrors()
{
    while (QLayoutItem* item = m_errorColumn->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both must go, and the widget has
        // to be fetched while the item still exists.
        delete item->widget();
        delete item;
    }
    for (const QString& error : m_store.errors()) {
        QLabel* line = named(Style::label(error, TextStyle::caption, m_errors), "historyError");
        Style::setTextColor(line, Style::orange());
        m_errorColumn->addWidget(line);
    }
    m_errors->setVisible(!m_store.errors().isEmpty());
}

// Throws all cards away and builds them again in the order of the profiles. Keyboard focus and
// half-typed numbers are lost, so this must not run during an edit made on the page. With no
// profiles, the setup hint takes the place of the cards.
void DeviceManagementView::rebuildCards()
{
    while (QLayoutItem* item = m_cardColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<DeviceProfile>& profiles = m_store.config().profiles;
    for (const DeviceProfile& profile : profiles)
        m_cardColumn->addWidget(card(profile, m_cards));
    m_cards->setVisible(!profiles.isEmpty());
    m_empty->setVisible(profiles.isEmpty());
}

// Searches by id on each edit because positions may have shifted since the card was built. An id
// that is no longer there changes nothing, and if two profiles shared one, only the first would be
// edited.
template <typename F> void DeviceManagementView::editProfile(const QString& id, F edit)
{
    const QList<DeviceProfile>& profiles = m_store.config().profiles;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (profiles[i].id != id)
            continue;
        // The edit works on a copy, so the store sees the change only through setProfile.
        DeviceProfile profile = profiles[i];
        edit(profile);
        // The flag covers just the setProfile call, so only a configChanged emitted during that
        // call is ignored.
        m_editing = true;
        m_store.setProfile(i, profile);
        m_editing = false;
        // Leaves at once, since setProfile may have altered the list that `profiles` refers to.
        return;
    }
}

// Builds the controls for one profile. Initial values are set before the controls are connected or
// by calls that do not count as user input, so building a card never writes to the store.
QWidget* DeviceManagementView::card(const DeviceProfile& profile, QWidget* parent)
{
    QGroupBox* box = Style::group(profile.name, QStringLiteral("deviceCard"), parent, 10, 8);
    box->setAccessibleName(profile.name);
    // The cast is unchecked and relies on Style::group giving the box a vertical layout.
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    // The handlers keep this copy of the id, because the profile reference may no longer be valid
    // when they run.
    const QString id = profile.id;

    QLabel* idLabel = named(Style::secondaryLabel(id, TextStyle::caption, box), "deviceID");
    idLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(idLabel);

    // The helper itself runs only within card() and may capture by reference. The handler it
    // connects outlives the call, so it takes id and `assign` by value. `assign` is a plain
    // function pointer, which only lambdas without captures convert to.
    auto text = [&](AdaptiveRow* row, const QString& label, const QString& name, const QString& value,
                    void (*assign)(DeviceProfile&, const QString&)) {
        QLineEdit* field = Style::field(label, name, row);
        field->setText(value);
        row->addWidget(field);
        connect(field, &QLineEdit::textEdited, this, [this, id, assign](const QString& typed) {
            editProfile(id, [&](DeviceProfile& p) { assign(p, typed); });
        });
        return field;
    };
    auto* names = new AdaptiveRow(box);
    QLineEdit* nameField = text(names, QStringLiteral("Name"), QStringLiteral("deviceName"), profile.name,
                                [](DeviceProfile& p, const QString& v) { p.name = v; });
    // A second handler on the name field updates the heading directly, since the card is not
    // rebuilt after its own edits. With the box as context, the connection ends when the card is
    // deleted.
    connect(nameField, &QLineEdit::textEdited, box, [box](const QString& typed) {
        box->setTitle(Style::shownText(typed));
        box->setAccessibleName(typed);
    });
    text(names, QStringLiteral("Raum"), QStringLiteral("deviceRoom"), profile.room,
         [](DeviceProfile& p, const QString& v) { p.room = v; });
    text(names, QStringLiteral("Verbraucherkennung"), QStringLiteral("deviceConsumer"), profile.consumer,
         [](DeviceProfile& p, const QString& v) { p.consumer = v; });
    column->addWidget(names);

    auto* flags = new AdaptiveRow(box);
    auto toggle = [&](const QString& label, const QString& name, bool value,
                      void (*assign)(DeviceProfile&, bool)) {
        QCheckBox* check = Style::toggle(label, name, flags);
        // Set before the connection below, because toggled also fires for changes made in code and
        // would otherwise send an edit to the store while the card is being built.
        check->setChecked(value);
        flags->addWidget(check);
        connect(check, &QCheckBox::toggled, this,
                [this, id, assign](bool on) { editProfile(id, [&](DeviceProfile& p) { assign(p, on); }); });
    };
    toggle(QStringLiteral("Hauptmesspunkt"), QStringLiteral("devicePrimary"), profile.primary,
           [](DeviceProfile& p, bool v) { p.primary = v; });
    toggle(QStringLiteral("Im Dashboard ausblenden"), QStringLiteral("deviceHidden"), profile.hidden,
           [](DeviceProfile& p, bool v) { p.hidden = v; });
    toggle(QStringLiteral("Stillgelegt"), QStringLiteral("deviceRetired"), profile.retired,
           [](DeviceProfile& p, bool v) { p.retired = v; });
    auto* colourLabel = new QLabel(QStringLiteral("Farbe"), flags);
    auto* colour = named(new QComboBox(flags), "deviceColor");
    colour->setAccessibleName(QStringLiteral("Farbe"));
    // Filling an empty box selects its first entry, so the index must be set afterwards. For an
    // unknown colour indexOf gives -1, which clears the selection instead of showing "Rot".
    colour->addItems(colours);
    // A colour name the list does not know stays as stored until one is picked.
    colour->setCurrentIndex(int(colours.indexOf(profile.color)));
    colourLabel->setBuddy(colour);
    flags->addWidget(colourLabel);
    flags->addWidget(colour);
    // Activated fires only when the user picks an entry, so setting the index above does not
    // overwrite a stored colour.
    connect(colour, &QComboBox::activated, this, [this, id](int index) {
        editProfile(id, [&](DeviceProfile& p) { p.color = colours.value(index); });
    });
    column->addWidget(flags);

    auto number = [&](AdaptiveRow* row, const QString& label, const QString& name, double value,
                      void (*assign)(DeviceProfile&, double)) {
        // Label and field stay together when the row wraps.
        auto* holder = new QWidget(row);
        // The fixed policy keeps the pair at its natural size instead of letting it stretch across
        // the row.
        holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* pair = new QHBoxLayout(holder);
        pair->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QLabel(label, holder);
        QLineEdit* field = Style::field(label, name, holder);
        field->setText(numberText(value));
        field->setFixedWidth(90);
        caption->setBuddy(field);
        pair->addWidget(caption);
        pair->addWidget(field);
        row->addWidget(holder);
        connect(field, &QLineEdit::textEdited, this, [this, id, assign](const QString& typed) {
            // Text that is not a number leaves the profile as it was. If 2,5 is cleared and 30
            // typed, the store keeps 2.5 while the field is empty, then receives 3 and 30.
            if (const std::optional<double> read = typedNumber(typed))
                editProfile(id, [&](DeviceProfile& p) { assign(p, *read); });
        });
    };
    auto* runs = new AdaptiveRow(box);
    number(runs, QStringLiteral("Vorgang ab W"), QStringLiteral("deviceStartWatts"), profile.startWatts,
           [](DeviceProfile& p, double v) { p.startWatts = v; });
    number(runs, QStringLiteral("Ende nach Ruheminuten"), QStringLiteral("deviceQuietMinutes"),
           profile.quietMinutes, [](DeviceProfile& p, double v) { p.quietMinutes = v; });
    number(runs, QStringLiteral("Leistungswarnung W"), QStringLiteral("deviceWarningWatts"),
           profile.warningWatts, [](DeviceProfile& p, double v) { p.warningWatts = v; });
    column->addWidget(runs);
    auto* warnings = new AdaptiveRow(box);
    number(warnings, QStringLiteral("Laufzeitwarnung Stunden"), QStringLiteral("deviceWarningHours"),
           profile.warningHours, [](DeviceProfile& p, double v) { p.warningHours = v; });
    number(warnings, QStringLiteral("Nachtgrundlast W"), QStringLiteral("deviceBaseWatts"), profile.baseWatts,
           [](DeviceProfile& p, double v) { p.baseWatts = v; });
    column->addWidget(warnings);
    return box;
}
