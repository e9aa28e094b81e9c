/*
 * Compares meter, feed and device figures over a period between two chosen reading days. The
 * pickers and the exclusion toggles feed m_from, m_to and m_excluded; showResult() hands these
 * with the stores' current data to Reconciliation::between() and rebuilds the result block from
 * the answer. Store signals lead to the same place, but changed readings first refill the pickers
 * and a changed configuration first rebuilds the toggles. The choices are kept in the members, not
 * in the widgets, so they outlast those rebuilds.
 */
#include "ReconciliationView.h"

#include "SectionText.h"
#include "feeds/FeedStore.h"
#include "insights/InsightMath.h"
#include "insights/InsightsStore.h"
#include "meter/MeterStore.h"
#include "planning/PlanningText.h"
#include "planning/Reconciliation.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

using PlanningText::n;

using SectionText::line;
using SectionText::warning;

namespace {

const QString choose = QStringLiteral("Ablesung wählen");

// Returns the box with label and combo, and stores the combo through the reference in the caller's
// pointer. The constructor passes its members here, so both pickers must be built before anything
// fills or connects them.
QWidget* picker(const QString& title, const QString& name, QComboBox*& combo, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, box);
    combo = new QComboBox(box);
    combo->setObjectName(name);
    combo->setAccessibleName(title);
    // Ties the label to the combo, so assistive tools can relate the two.
    label->setBuddy(combo);
    row->addWidget(label);
    row->addWidget(combo);
    return box;
}

} // namespace

ReconciliationView::ReconciliationView(FeedStore& feeds, MeterStore& meter, InsightsStore& insights,
                                       StudioCommissioned studioCommissioned, QWidget* parent)
    : QWidget(parent), m_feeds(feeds), m_meter(meter), m_insights(insights),
      m_studioCommissioned(std::move(studioCommissioned))
{
    setObjectName(QStringLiteral("reconciliationView"));
    setAccessibleName(QStringLiteral("Bilanzvergleich"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    column->addWidget(SectionText::heading(QStringLiteral("Gleicher Zeitraum für alle Messungen"),
                                           QStringLiteral("reconciliationHeading"), this));

    auto* pickers = new QWidget(this);
    auto* flow = new FlowLayout(pickers);
    flow->addWidget(
        picker(QStringLiteral("Von"), QStringLiteral("reconciliationFrom"), m_fromPicker, pickers));
    flow->addWidget(
        picker(QStringLiteral("Bis (exklusiv)"), QStringLiteral("reconciliationTo"), m_toPicker, pickers));
    column->addWidget(pickers);

    column->addWidget(line(QStringLiteral("Morgendliche Ablesungen werden wie bisher dem Tagesbeginn "
                                          "zugeordnet. Die tatsächliche Uhrzeit ist nicht gespeichert; bei "
                                          "wechselnden Ablesezeiten entstehen Abweichungen."),
                           QStringLiteral("reconciliationCaption"), this, Style::TextStyle::caption));

    // The toggles and the result each get a column of their own, so either can be deleted and
    // built anew while its place on the page stays the same.
    m_toggleColumn = new QVBoxLayout;
    m_toggleColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_toggleColumn);
    m_resultColumn = new QVBoxLayout;
    m_resultColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_resultColumn);
    column->addStretch();

    // Keeps a reference to the member string, which is sound because the connection has this view
    // as its context and ends with it. The activated signal fires for the user's choice only, not
    // when fill() sets the index. Choosing the first entry stores its empty day and so takes the
    // choice back.
    const auto chosen = [this](QComboBox* combo, QString& value) {
        connect(combo, &QComboBox::activated, this, [this, combo, &value](int index) {
            value = combo->itemData(index).toString();
            showResult();
        });
    };
    chosen(m_fromPicker, m_from);
    chosen(m_toPicker, m_to);

    // The pickers are refilled before the result is computed, so both show the same set of
    // readings.
    connect(&meter, &MeterStore::readingsChanged, this, [this] {
        showReadings();
        showResult();
    });
    connect(&feeds, &FeedStore::rowsChanged, this, &ReconciliationView::showResult);
    connect(&insights, &InsightsStore::daysChanged, this, &ReconciliationView::showResult);
    // The configuration supplies the device profiles, so the toggles have to follow it before the
    // new result appears.
    connect(&insights, &InsightsStore::configChanged, this, [this] {
        showToggles();
        showResult();
    });
    showReadings();
    showToggles();
    showResult();
}

// Rebuilds the entries and selects the chosen day again by its data, not by its position, because
// added or removed readings shift the positions. Before a first choice the day is empty, which
// matches the leading prompt entry.
void ReconciliationView::fill(QComboBox* picker, const QStringList& days, const QString& chosen)
{
    const QSignalBlocker quiet(picker);
    picker->clear();
    picker->addItem(choose, QString());
    for (const QString& day : days)
        picker->addItem(day, day);
    // A removed reading has no entry: the picker shows none.
    picker->setCurrentIndex(picker->findData(chosen));
}

// The stored days are left alone even when their reading has gone. If a reading for such a day
// returns, the next refill selects it again.
void ReconciliationView::showReadings()
{
    QStringList days;
    for (const MeterReading& reading : m_meter.readings())
        days.append(reading.day);
    fill(m_fromPicker, days, m_from);
    fill(m_toPicker, days, m_to);
}

// Replaces the whole block of toggles. Ids in m_excluded are not dropped when their profile
// disappears from the selection, so a device that returns is still excluded.
void ReconciliationView::showToggles()
{
    // Deleting the widget also takes it out of its layout, so no empty item is left in the toggle
    // column.
    delete m_toggles;
    m_toggles = new QWidget(this);
    auto* column = new QVBoxLayout(m_toggles);
    column->setContentsMargins(0, 0, 0, 0);
    for (const DeviceProfile& profile : InsightMath::selected(m_insights.config().profiles)) {
        QCheckBox* toggle =
            Style::toggle(profile.name + QStringLiteral(" misst eine Wallbox / überlappt einen "
                                                        "anderen Messbereich – aus Gerätesumme "
                                                        "ausschließen"),
                          QStringLiteral("exclude.") + profile.id, m_toggles);
        // Set before the signal is connected, so restoring the state does not start a computation
        // for each toggle.
        toggle->setChecked(m_excluded.contains(profile.id));
        // The lambda needs its own copy of the id: the loop's profile is gone by the time the user
        // clicks.
        const QString id = profile.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                m_excluded.insert(id);
            else
                m_excluded.remove(id);
            showResult();
        });
        column->addWidget(toggle);
    }
    m_toggleColumn->addWidget(m_toggles);
}

// Builds the result block from scratch on each call. Without a period from
// Reconciliation::between() the page keeps its pickers and toggles and shows no result.
void ReconciliationView::showResult()
{
    delete m_result;
    // The early return below would otherwise leave a dangling pointer for the next call to delete.
    m_result = nullptr;
    // The commissioning day is fetched at this moment, so a changed answer counts from the next
    // computation on. Without a callback the balance is computed with no such day.
    const std::optional<Reconciliation> period = Reconciliation::between(
        m_from, m_to, m_meter.readings(), m_feeds.rows(), m_insights.config().profiles, m_insights.days(),
        m_excluded, m_studioCommissioned ? m_studioCommissioned() : std::nullopt);
    if (!period)
        return;

    m_result = new QWidget(this);
    m_result->setObjectName(QStringLiteral("reconciliationResult"));
    auto* column = new QVBoxLayout(m_result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const auto kWh = [](std::optional<double> value) { return n(value) + QStringLiteral(" kWh"); };

    column->addWidget(line(QStringLiteral("PV vollständig: ") + kWh(period->house.generation) +
                               QStringLiteral(" · Zählersaldo: ") + kWh(period->meterBalance),
                           QStringLiteral("reconciliationGeneration"), m_result));
    column->addWidget(
        line(QStringLiteral("Hausverbrauch einschließlich Wallboxen: ") + kWh(period->house.consumption),
             QStringLiteral("reconciliationConsumption"), m_result, Style::TextStyle::headline));
    column->addWidget(line(QStringLiteral("Dokumentierte Wallboxladungen: ") + kWh(period->wallbox) +
                               QStringLiteral(" · zusätzliche Gerätemessungen: ") + kWh(period->devices),
                           QStringLiteral("reconciliationMeasured"), m_result));
    // The remainder needs two things: a value, and a wallbox history that covers the period.
    // Otherwise unrecorded charging would appear as unexplained consumption.
    if (const std::optional<double> rest = period->remainder(); rest && period->wallboxComplete) {
        column->addWidget(line(QStringLiteral("Nicht durch diese Messungen erklärt: ") + kWh(rest),
                               QStringLiteral("reconciliationRemainder"), m_result,
                               Style::TextStyle::headline));
        // The remainder is what is left of the consumption after the measured parts, so below zero
        // more was measured than consumed. The number stays visible and the warning names possible
        // causes.
        if (*rest < 0)
            column->addWidget(warning(QStringLiteral("Negativer Rest: Überlappende Messbereiche, "
                                                     "Sitzungszuordnung und Ablesezeiten prüfen."),
                                      QStringLiteral("reconciliationNegative"), m_result));
    }
    // Tested apart from the remainder: with a complete wallbox history but no remainder value,
    // neither the number nor this warning appears.
    if (!period->wallboxComplete)
        column->addWidget(
            warning(QStringLiteral("Restbilanz unbekannt: Wallboxhistorie deckt diesen Zeitraum "
                                   "nicht vollständig ab."),
                    QStringLiteral("reconciliationUnknown"), m_result));
    // Lists the devices that entered the sum, each with its time coverage, so that a low figure
    // can be told from a poorly covered one.
    for (const Reconciliation::Device& device : period->included)
        column->addWidget(line(device.profile.name + QStringLiteral(": ") + kWh(device.kWh) +
                                   QStringLiteral(" · ") + n(device.coverage) +
                                   QStringLiteral(" % Zeitabdeckung"),
                               QStringLiteral("reconciliationDevice.") + device.profile.id, m_result));
    column->addWidget(line(QStringLiteral("Der Rest enthält ungemessene Verbraucher und Messlücken. "
                                          "Wallboxdaten sind Sitzungen nach Starttag, keine lückenlose "
                                          "Intervallmessung. Für einen exakten Rest müssen alle Messbereiche "
                                          "zeitlich vollständig und überschneidungsfrei sein."),
                           QStringLiteral("reconciliationNote"), m_result, Style::TextStyle::caption));
    m_resultColumn->addWidget(m_result);
}
