/*
 * Edits the surplus rules held in PlanningStore and shows, for a typed surplus, what each rule
 * would decide. The data runs in a circle: a field's handler copies the configuration, changes one
 * rule by its id and hands the copy to setConfig(); the store's configChanged then leads back to
 * showRules() and showSimulation(). Groups are rebuilt only when the list of ids differs or a
 * rebuild is forced, so typing does not destroy the field being typed in. Changes stay in memory
 * until the save button calls the store's save(). The simulation produces text only.
 */
#include "SurplusRulesView.h"

#include "PlanningRows.h"
#include "core/Dates.h"
#include "insights/InsightsStore.h"
#include "planning/PlanningStore.h"
#include "planning/PlanningText.h"
#include "planning/SolarInput.h"
#include "planning/SurplusMath.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

// A titled number field; the title is also its placeholder and accessible name.
QWidget* numberField(const QString& title, const QString& name, QLineEdit** edit, QWidget* parent)
{
    // The caller gets two things: the box to place in a layout, and through edit the line edit to
    // fill and connect. The box owns the edit, so both go together.
    auto* box = new QWidget(parent);
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(Style::label(title, TextStyle::body, box));
    *edit = Style::field(title, name, box);
    (*edit)->setFixedWidth(160);
    column->addWidget(*edit);
    return box;
}

} // namespace

QString SurplusRulesView::numberText(double value)
{
    // The locale is fixed, so the system's language does not change the text: 1234.5 gives
    // "1234,5", with no dot after the 1. The shortest form keeps as many digits as are needed to
    // read the same double back.
    QLocale german(QLocale::German, QLocale::Germany);
    german.setNumberOptions(QLocale::OmitGroupSeparator);
    return german.toString(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> SurplusRulesView::readNumber(const QString& text)
{
    // The range runs over the finite doubles, negative ones included, so it adds no limit of its
    // own for a rule. Whether a value makes sense is left to the store's validation.
    const double most = std::numeric_limits<double>::max();
    return SolarInput::number(text, {-most, most}, false);
}

// The widgets are built from top to bottom first. The store signals are connected and the first
// fill is done last, because showRules() needs m_rulesColumn and showSimulation() needs
// m_simulation.
SurplusRulesView::SurplusRulesView(PlanningStore& planning, InsightsStore& insights, QWidget* parent)
    : QWidget(parent), m_planning(planning), m_insights(insights),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("surplusRulesView"));
    setAccessibleName(QStringLiteral("Überschussregeln"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* title = Style::label(QStringLiteral("Überschussregeln · Vorbereitung und Simulation"),
                                 TextStyle::largeTitle, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("surplusTitle"));
    column->addWidget(title);

    // This row is fixed: its text does not depend on a measurement, and nothing later in the view
    // hides or changes it.
    auto* locked = new QWidget(this);
    locked->setObjectName(QStringLiteral("surplusLocked"));
    auto* lockedRow = new QHBoxLayout(locked);
    lockedRow->setContentsMargins(0, 0, 0, 0);
    auto* lock = new QLabel(locked);
    lock->setPixmap(Icons::symbol(QStringLiteral("lock.fill")).pixmap(16, 16));
    lockedRow->addWidget(lock);
    const QString lockedText =
        QStringLiteral("Automatische Schaltung gesperrt: kein aktueller Netzzähler vorhanden");
    QLabel* lockedLabel = Style::label(lockedText, TextStyle::body, locked);
    lockedLabel->setObjectName(QStringLiteral("surplusLockedText"));
    Style::setTextColor(lockedLabel, Style::orange());
    locked->setAccessibleName(lockedText);
    lockedRow->addWidget(lockedLabel, 1);
    column->addWidget(locked);

    column->addWidget(Style::named(
        Style::label(QStringLiteral("Der Ferraris-Zähler liefert keinen Live-Netzsaldo. PV-Erzeugung allein "
                                    "reicht nicht. Die Regeln lassen sich vorbereiten und simulieren; diese "
                                    "Ansicht schaltet keine Steckdose."),
                     TextStyle::body, this),
        QStringLiteral("surplusIntro")));

    auto* rules = new QWidget(this);
    rules->setObjectName(QStringLiteral("surplusRules"));
    // The groups have a column of their own, so a rebuild can append them at its end and they
    // still stand between the introduction and the buttons.
    m_rulesColumn = new QVBoxLayout(rules);
    m_rulesColumn->setContentsMargins(0, 0, 0, 0);
    m_rulesColumn->setSpacing(12);
    column->addWidget(rules);

    QPushButton* add =
        Style::button(QStringLiteral("Regel hinzufügen"), QStringLiteral("addSurplusRule"), this);
    add->setAccessibleName(add->text());
    QPushButton* save =
        Style::button(QStringLiteral("Regeln speichern"), QStringLiteral("saveSurplusRules"), this);
    save->setAccessibleName(save->text());
    column->addWidget(adaptiveRow({add, save}, this));
    connect(add, &QPushButton::clicked, this, [this] {
        // Only the configuration changes here. The new group appears when configChanged reaches
        // showRules(), which finds one id more than it has shown.
        PlanningConfig config = m_planning.config();
        config.surplusRules.append(SurplusRule());
        m_planning.setConfig(config);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        // The store validates the whole configuration and reports.
        auto saving = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
            if (store)
                co_await store->save();
        };
        // The store is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, while captures would live in the lambda object, which is gone when this handler
        // returns. The QPointer turns null if the store is destroyed before the task uses it.
        QCoro::connect(saving(QPointer<PlanningStore>(&m_planning)), this, [] {});
    });

    QLineEdit* simulated = nullptr;
    column->addWidget(numberField(QStringLiteral("Simulierter Überschuss in W"),
                                  QStringLiteral("simulatedSurplus"), &simulated, this));
    simulated->setText(numberText(m_simulated));
    // textEdited fires for the user's typing but not for setText(), so the fill above starts no
    // handler. While the text is no number, the last readable value stays in force and the lines
    // below keep showing it.
    connect(simulated, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<double> value = readNumber(text)) {
            m_simulated = *value;
            showSimulation();
        }
    });

    auto* lines = new QWidget(this);
    lines->setObjectName(QStringLiteral("surplusSimulation"));
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    m_simulation = Style::label(QString(), TextStyle::body, lines);
    m_simulation->setObjectName(QStringLiteral("surplusSimulationLines"));
    // Rule names are typed by the user and become part of this text; as plain text, a name
    // containing "<b>" appears as written.
    m_simulation->setTextFormat(Qt::PlainText);
    linesColumn->addWidget(m_simulation);
    column->addWidget(lines);

    column->addWidget(Style::named(
        Style::label(
            QStringLiteral("Spätere Freigabe erfordert eine frische Netzleistungsmessung mit korrektem "
                           "Vorzeichen (Bezug positiv, Einspeisung negativ), ein bestätigtes "
                           "schaltbares Gerät und ausdrückliches Scharfschalten. Bei Messausfall oder "
                           "Laufzeitüberschreitung muss die Automatik ihre eigenen Schaltungen "
                           "beenden."),
            TextStyle::caption, this),
        QStringLiteral("surplusCaption")));
    column->addStretch(1);

    // A changed threshold leaves the ids as they are, so showRules() may return early, but the
    // simulated lines can still differ and are computed anew each time.
    connect(&planning, &PlanningStore::configChanged, this, [this] {
        showRules();
        showSimulation();
    });
    // The device pickers hold copies of the profile names and ids. A changed profile does not
    // alter the rule ids, so without force the old choices would stay.
    connect(&insights, &InsightsStore::configChanged, this, [this] { showRules(true); });
    showRules(true);
    showSimulation();
}

// The clock must be callable, since showSimulation() calls it at once; an empty std::function
// would throw there.
void SurplusRulesView::setClock(Clock clock)
{
    m_clock = std::move(clock);
    showSimulation();
}

void SurplusRulesView::showRules(bool force)
{
    // The order counts as well as the content: the same rules in another sequence give a different
    // list and are rebuilt in that sequence.
    QList<QUuid> ids;
    for (const SurplusRule& rule : m_planning.config().surplusRules)
        ids.append(rule.id);
    // Typing changes the configuration too: the groups stay, focus and all.
    if (!force && ids == m_shownRules)
        return;
    m_shownRules = ids;
    // The remove button of an old group may still be in its click.
    for (QWidget* group : std::as_const(m_groups)) {
        group->hide();
        // Without a parent the group leaves the column at once, though the object lives until
        // control is back in the event loop. A text that never reached the configuration, such as
        // an unreadable number, goes with it, as new fields are filled from the stored rules.
        group->setParent(nullptr);
        group->deleteLater();
    }
    m_groups.clear();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QWidget* group = ruleGroup(ids[i], i);
        m_rulesColumn->addWidget(group);
        m_groups.append(group);
    }
}

void SurplusRulesView::editRule(const QUuid& id, const std::function<void(SurplusRule&)>& change)
{
    // The change is made on a copy and handed over whole, so the store sees one complete
    // configuration per edit. An id that is no longer there ends the loop without a setConfig()
    // call, and so without a change.
    PlanningConfig config = m_planning.config();
    for (SurplusRule& rule : config.surplusRules) {
        if (rule.id == id) {
            change(rule);
            m_planning.setConfig(config);
            return;
        }
    }
}

QWidget* SurplusRulesView::ruleGroup(const QUuid& id, qsizetype index)
{
    // This copy only fills the widgets. The handlers keep the id instead and look the rule up
    // again on each edit, so they do not write back old values of other fields. The index must be
    // the rule's position in the current configuration; value() gives a default rule when it is
    // out of range.
    const SurplusRule rule = m_planning.config().surplusRules.value(index);
    QGroupBox* box = Style::group(QString(), QStringLiteral("surplusRule"), m_rulesColumn->parentWidget());
    box->setAccessibleName(QStringLiteral("Regel ") + rule.name);
    // The cast is not checked at run time, so Style::group() must give the box a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(box->layout());

    QLineEdit* name = Style::field(QStringLiteral("Regelname"), QStringLiteral("ruleName"), box);
    name->setText(rule.name);
    connect(name, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { editRule(id, [&](SurplusRule& r) { r.name = text; }); });
    column->addWidget(name);

    auto* devices = new QWidget(box);
    auto* devicesRow = new QHBoxLayout(devices);
    devicesRow->setContentsMargins(0, 0, 0, 0);
    devicesRow->addWidget(Style::label(QStringLiteral("Gerät"), TextStyle::body, devices));
    auto* picker = Style::named(new QComboBox(devices), QStringLiteral("ruleDevice"));
    picker->setAccessibleName(QStringLiteral("Gerät"));
    // The first entry carries an empty string, so choosing it clears the rule's device.
    picker->addItem(QStringLiteral("Wählen"), QString());
    for (const DeviceProfile& profile : m_insights.config().profiles)
        picker->addItem(profile.name, profile.id);
    // A device no profile names any more shows as no choice, and stays stored.
    picker->setCurrentIndex(picker->findData(rule.device));
    // activated reports only a choice by the user. The setCurrentIndex() above, which gets -1 for
    // an unknown device, therefore overwrites nothing.
    connect(picker, &QComboBox::activated, this, [this, id, picker](int at) {
        const QString device = picker->itemData(at).toString();
        editRule(id, [&](SurplusRule& r) { r.device = device; });
    });
    devicesRow->addWidget(picker);
    devicesRow->addStretch(1);
    column->addWidget(devices);

    struct Number
    {
        QString title;
        QString name;
        double SurplusRule::*member;
    };
    // The member pointer ties each field to its number, so one loop serves them all. Typing
    // "150,5" under "Aus unter W" stores 150.5 in offWatts, and a rebuild shows "150,5" again.
    const QList<Number> numbers{
        {QStringLiteral("Ein ab Überschuss W"), QStringLiteral("ruleOnWatts"), &SurplusRule::onWatts},
        {QStringLiteral("Aus unter W"), QStringLiteral("ruleOffWatts"), &SurplusRule::offWatts},
        {QStringLiteral("Stabil seit Sekunden"), QStringLiteral("ruleStableSeconds"),
         &SurplusRule::stableSeconds},
        {QStringLiteral("Maximale Laufzeit Minuten"), QStringLiteral("ruleMaxMinutes"),
         &SurplusRule::maxMinutes},
    };
    QList<QWidget*> fields;
    for (const Number& number : numbers) {
        QLineEdit* edit = nullptr;
        fields.append(numberField(number.title, number.name, &edit, box));
        edit->setText(numberText(rule.*number.member));
        // The handler outlives this loop and the list, so it captures a copy of the member pointer
        // and not the reference number.
        const auto member = number.member;
        // Only a number reaches the rule; any other text leaves it as it was.
        connect(edit, &QLineEdit::textEdited, this, [this, id, member](const QString& text) {
            if (const std::optional<double> value = readNumber(text))
                editRule(id, [&](SurplusRule& r) { r.*member = *value; });
        });
    }
    column->addWidget(adaptiveRow(fields, box));

    QCheckBox* enabled = Style::toggle(QStringLiteral("Regel für spätere Aktivierung vormerken"),
                                       QStringLiteral("ruleEnabled"), box);
    enabled->setAccessibleName(enabled->text());
    enabled->setChecked(rule.enabled);
    // toggled also fires for changes made by code, so it is connected after setChecked(); the
    // other order would write to the configuration while the group is being built.
    connect(enabled, &QCheckBox::toggled, this,
            [this, id](bool on) { editRule(id, [&](SurplusRule& r) { r.enabled = on; }); });
    column->addWidget(enabled);

    QPushButton* remove =
        Style::button(QStringLiteral("Regel entfernen"), QStringLiteral("removeSurplusRule"), box);
    remove->setAccessibleName(remove->text());
    connect(remove, &QPushButton::clicked, this, [this, id] {
        PlanningConfig config = m_planning.config();
        // Every rule with this id goes, whereas editRule() changes just the first match; the ids
        // are expected to be unique.
        config.surplusRules.removeIf([&](const SurplusRule& r) { return r.id == id; });
        m_planning.setConfig(config);
    });
    column->addWidget(remove, 0, Qt::AlignLeft);
    return box;
}

void SurplusRulesView::showSimulation()
{
    // The time is read once, so the sample, the start of the stable period and the decision refer
    // to the same moment for all rules.
    const QDateTime now = m_clock();
    QStringList lines;
    for (const SurplusRule& rule : m_planning.config().surplusRules) {
        // The grid counts import as positive and feed-in as negative, so a surplus of 2000 W
        // becomes a reading of -2000 W.
        const GridSample sample{now, -m_simulated};
        // An unusable duration cannot be stable; such a rule is invalid and
        // locked anyway.
        std::optional<QDateTime> stableSince;
        // The bound keeps the product within qint64: below 1e12 seconds it stays under 1e15
        // milliseconds. With 60 seconds the period starts 60000 ms before now, just long enough
        // for the rule; NaN and infinity leave it unset.
        if (std::isfinite(rule.stableSeconds) && std::abs(rule.stableSeconds) < 1e12)
            stableSince = now.addMSecs(-qint64(std::llround(rule.stableSeconds * 1000)));
        const SurplusDecision decision =
            SurplusMath::decide(rule, sample, now, true, std::nullopt, stableSince);
        lines << rule.name + QStringLiteral(": ") + text(decision) + QStringLiteral(" nach ") +
                     PlanningText::n(rule.stableSeconds) + QStringLiteral(" stabilen Sekunden – Simulation");
    }
    m_simulation->setText(lines.join(QLatin1Char('\n')));
    // Without rules the label is hidden, so no empty line takes up space.
    m_simulation->setVisible(!lines.isEmpty());
}
