/*
 * Builds the form for one plant, found by its index in the store's list, and keeps form and result
 * in step with the store. User input goes out either through edit(), which hands the whole changed
 * list to setPlants(), or through m_calculation for the comparison, the Ferraris correction and
 * the removal of the fallback price. Changes come back as signals: plantsChanged runs showPlant()
 * and showResult(), configChanged runs showPath(), and the calculation's changed runs showResult()
 * one event loop turn later. The show methods use the widgets unchecked, so the constructor calls
 * them only once the whole form stands.
 */
#include "PVPlantBlock.h"

#include "PVEconomicsCalculation.h"
#include "PVFields.h"
#include "PVResultPanel.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "core/NumberText.h"
#include "economics/PVInvestmentStore.h"
#include "supply/SupplyStore.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

using Style::named;
using Style::TextStyle;

namespace {

constexpr int sliderSteps = 10000; // a slider without steps, as near as an int slider gets

// Hands back two things: the widget, which goes into the column, and through `line` its layout,
// which takes the fields. The widget owns that layout.
QWidget* row(QWidget* parent, QHBoxLayout** line)
{
    auto* widget = new QWidget(parent);
    *line = new QHBoxLayout(widget);
    (*line)->setContentsMargins(0, 0, 0, 0);
    (*line)->setSpacing(8);
    return widget;
}

// Sets a field's text from the store unless the user is typing in it.
void showText(QLineEdit* field, const QString& text)
{
    // An equal text is not set again, because setText() moves the cursor to the end and drops the
    // selection and the undo history.
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

} // namespace

PVPlantBlock::PVPlantBlock(PVInvestmentStore& investments, SupplyStore& supply,
                           PVEconomicsCalculation& calculation, qsizetype index, QWidget* parent)
    : QGroupBox(parent), m_investments(investments), m_supply(supply), m_calculation(calculation),
      m_index(index)
{
    // Read once, so the title stays as it is even if the list changes later. An id other than
    // "house" gets the second title.
    const bool house = plant() && plant()->id == QStringLiteral("house");
    const QString title = house ? QStringLiteral("PV Haus") : QStringLiteral("PV Atelier");
    setTitle(title);
    setAccessibleName(title);
    setObjectName(QStringLiteral("pvPlant"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);

    const QString start =
        Dates::locale().toString(Household::cociterContractStart, QStringLiteral("MMMM yyyy"));
    m_comparison = Style::toggle(QStringLiteral("COCITER-Vertragsmodell ab ") + start +
                                     QStringLiteral(" verwenden · nur Energieanteil"),
                                 QStringLiteral("pvComparison"), this);
    // Showing the stored value sets this box too. showPlant() blocks its signals while doing so,
    // so this runs for the user's clicks and not for a refresh.
    connect(m_comparison, &QCheckBox::toggled, this,
            [this](bool on) { m_calculation.setComparison(m_index, on); });
    column->addWidget(m_comparison);
    m_modelCaption =
        named(Style::secondaryLabel(
                  QStringLiteral("Formel der zugeordneten Juni-Karte bleibt für die gesamte Vertragslaufzeit "
                                 "bestehen. Bei variablen Verträgen ändert sich monatlich nur BELIX; MwSt. "
                                 "und Erneuerbarenquote folgen dem Lieferzeitraum. Festpreisverträge "
                                 "benötigen keinen BELIX. Zuordnung ist eine Annahme, kein "
                                 "Rechnungsnachweis."),
                  TextStyle::caption, this),
              QStringLiteral("pvModelCaption"));
    column->addWidget(m_modelCaption);
    // Caption, warning and fallback group are built whatever the plant's settings are; showPath()
    // alone decides which of them are seen.
    m_noContract =
        named(Style::label(QStringLiteral("Kein aktiver Vertrag. Unter Tarife & Zahlungen prüfen oder einen "
                                          "Ersatzpreis eintragen."),
                           TextStyle::body, this),
              QStringLiteral("pvNoContract"));
    Style::setTextColor(m_noContract, Style::orange());
    column->addWidget(m_noContract);

    m_configured = Style::toggle(QStringLiteral("Angaben geprüft · Berechnung aktiv"),
                                 QStringLiteral("pvConfigured"), this);
    connect(m_configured, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](PVInvestment& p) { p.configured = on; }); });
    column->addWidget(m_configured);

    // One pointer serves all rows: each call of row() points it at the new row's layout, so a
    // field must be added to `line` before the next row is begun.
    QHBoxLayout* line = nullptr;
    QWidget* commissionedRow = row(this, &line);
    m_commissioned =
        Style::field(QStringLiteral("YYYY-MM-DD"), QStringLiteral("pvCommissioned"), commissionedRow);
    line->addWidget(Style::fieldLabel(QStringLiteral("Inbetriebnahme"), m_commissioned, commissionedRow));
    m_commissioned->setFixedWidth(130);
    // The text is stored as typed, even half a date, since the record holds a string. showResult()
    // parses it when it needs a day and copes with text that is no date. textEdited fires for
    // typing but not for setText(), so showing a value does not write it back.
    connect(m_commissioned, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([text](PVInvestment& p) { p.commissioned = text; }); });
    line->addWidget(m_commissioned);
    line->addStretch();
    column->addWidget(commissionedRow);

    QWidget* costRow = row(this, &line);
    m_investment = Style::field(QStringLiteral("Investition"), QStringLiteral("pvInvestment"), costRow);
    line->addWidget(Style::fieldLabel(QStringLiteral("Investition €"), m_investment, costRow));
    // Text that does not parse is not written: the plant keeps its last readable value while the
    // user is still typing, and leaving the field brings that value back.
    connect(m_investment, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<double> value = PVFields::parsed(text))
            edit([value](PVInvestment& p) { p.investment = *value; });
    });
    line->addWidget(m_investment);
    m_annualCost = Style::field(QStringLiteral("Kosten"), QStringLiteral("pvAnnualCost"), costRow);
    line->addWidget(Style::fieldLabel(QStringLiteral("Laufende Kosten €/Jahr"), m_annualCost, costRow));
    connect(m_annualCost, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<double> value = PVFields::parsed(text))
            edit([value](PVInvestment& p) { p.annualCost = *value; });
    });
    line->addWidget(m_annualCost);
    column->addWidget(costRow);
    // Leaving a field shows what the plant holds.
    for (QLineEdit* field : {m_investment, m_annualCost, m_commissioned})
        connect(field, &QLineEdit::editingFinished, this, [this] { showPlant(); });

    QWidget* selfUseRow = row(this, &line);
    line->addWidget(Style::label(QStringLiteral("Anteil der PV-Erzeugung, der Strombezug ersetzt"),
                                 TextStyle::body, selfUseRow));
    m_selfUse = named(new QSlider(Qt::Horizontal, selfUseRow), QStringLiteral("pvSelfUse"));
    m_selfUse->setAccessibleName(QStringLiteral("Anteil der PV-Erzeugung, der Strombezug ersetzt"));
    m_selfUse->setRange(0, sliderSteps);
    // Position 3500 of 10000 is stored as 0.35. The cast to double comes before the division;
    // between two ints the share would be 0 for every position below the last.
    connect(m_selfUse, &QSlider::valueChanged, this, [this](int value) {
        edit([value](PVInvestment& p) { p.selfUse = double(value) / sliderSteps; });
    });
    line->addWidget(m_selfUse, 1);
    m_selfUseText =
        named(Style::label(QString(), TextStyle::body, selfUseRow), QStringLiteral("pvSelfUseText"));
    line->addWidget(m_selfUseText);
    column->addWidget(selfUseRow);

    auto* fallbackContent = new QWidget;
    auto* fallbackColumn = new QVBoxLayout(fallbackContent);
    fallbackColumn->setContentsMargins(8, 8, 8, 8);
    fallbackColumn->setSpacing(8);
    QWidget* priceRow = row(fallbackContent, &line);
    line->addWidget(Style::label(QStringLiteral("Ersatzpreis €/kWh"), TextStyle::body, priceRow));
    m_fallbackPrice =
        Style::field(QStringLiteral("Nicht festgelegt"), QStringLiteral("pvFallbackPrice"), priceRow);
    m_fallbackPrice->setFixedWidth(150);
    // Three cases: an empty or blank field takes the price away, a readable number sets it, and
    // anything else leaves the plant as it was. Empty has to be told apart from unreadable,
    // because no price and a price of 0 are different states of the optional.
    connect(m_fallbackPrice, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.trimmed().isEmpty())
            m_calculation.removeFallbackPrice(m_index);
        else if (const std::optional<double> value = PVFields::parsed(text))
            edit([value](PVInvestment& p) { p.fallbackPrice = *value; });
    });
    connect(m_fallbackPrice, &QLineEdit::editingFinished, this, [this] { showPlant(); });
    line->addWidget(m_fallbackPrice);
    m_removeFallback =
        Style::button(QStringLiteral("Entfernen"), QStringLiteral("pvRemoveFallback"), priceRow);
    // clear() does not emit textEdited, so the handler above does not run and the removal has to
    // be asked for here.
    connect(m_removeFallback, &QPushButton::clicked, this, [this] {
        m_fallbackPrice->clear();
        m_calculation.removeFallbackPrice(m_index);
    });
    line->addWidget(m_removeFallback);
    line->addStretch();
    fallbackColumn->addWidget(priceRow);
    fallbackColumn->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Nur für Tage ohne verwendbaren Vertragspreis. Beispiel: 0,30 bedeutet 30 Cent je kWh. Dies ist "
            "deine Annahme, kein recherchierter historischer Tarif. Vorhandene Vertragspreise haben "
            "Vorrang. Ohne Eingabe bleiben Tariflücken offen."),
        TextStyle::caption, fallbackContent));
    m_fallbackGroup = Style::disclosureGroup(QStringLiteral("Tariflücken mit einer Preisannahme bewerten"),
                                             QStringLiteral("pvFallbackToggle"), fallbackContent, this);
    column->addWidget(m_fallbackGroup);

    m_ferraris = Style::toggle(
        QStringLiteral("Ferraris-Jahresüberschuss in abgeschlossenen Ablesezeiträumen abziehen"),
        QStringLiteral("pvFerraris"), this);
    connect(m_ferraris, &QCheckBox::toggled, this,
            [this](bool on) { m_calculation.setFerrarisCorrection(m_index, on); });
    column->addWidget(m_ferraris);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Nur bei nicht vergütetem, verfallendem Überschuss. Unvollständige und laufende "
            "Ablesezeiträume bleiben mit dem eingestellten Anteil bewertet: vorläufig, keine gesicherte "
            "Gesamtersparnis. Aufteilung zwischen Anlagen und Tagen proportional zur Erzeugung; keine "
            "gemessene Eigenverbrauchsquote."),
        TextStyle::caption, this));

    // Left empty here: the host fills this column through editors(). It is placed now so that
    // those editors stand between the settings and the result.
    auto* editorsWidget = named(new QWidget(this), QStringLiteral("pvPlantEditors"));
    m_editors = new QVBoxLayout(editorsWidget);
    m_editors->setContentsMargins(0, 0, 0, 0);
    m_editors->setSpacing(10);
    column->addWidget(editorsWidget);

    // An area of its own for either the result panel or the hint, so showResult() can swap them
    // without touching the rows above.
    m_result = named(new QWidget(this), QStringLiteral("pvResultArea"));
    m_resultColumn = new QVBoxLayout(m_result);
    m_resultColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_result);

    connect(&m_investments, &PVInvestmentStore::plantsChanged, this, [this] {
        showPlant();
        showResult();
    });
    // The supply configuration affects only the visible parts of the form here, through its active
    // contracts, so the fields and the result are left alone.
    connect(&m_supply, &SupplyStore::configChanged, this, &PVPlantBlock::showPath);
    // Each block draws its new panel in a turn of its own, so the GUI thread
    // is never held for both plants at once.
    connect(&m_calculation, &PVEconomicsCalculation::changed, this, [this] {
        // Several changes within one turn lead to a single redraw. With `this` as context, Qt
        // drops the queued call if the block is destroyed first.
        if (m_resultQueued)
            return;
        m_resultQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before drawing, so a change arriving during showResult() queues another
                // turn instead of being lost.
                m_resultQueued = false;
                showResult();
            },
            Qt::QueuedConnection);
    });
    // The hint for a plant not yet in operation compares against the reporting end, so it can
    // change without a new result.
    connect(&m_calculation, &PVEconomicsCalculation::reportingEndChanged, this, &PVPlantBlock::showResult);
    showPlant();
    showResult();
}

// Points into the store's own list and is null when the index lies past its end. Fetch it anew in
// each method and do not keep it across setPlants(), which may replace that list.
const PVInvestment* PVPlantBlock::plant() const
{
    const QList<PVInvestment>& plants = m_investments.plants();
    return m_index < plants.size() ? &plants[m_index] : nullptr;
}

// Works on a fresh copy of the list, so the other plants go back as the store holds them now.
// Nothing is written when the index has no plant.
void PVPlantBlock::edit(const std::function<void(PVInvestment&)>& change)
{
    QList<PVInvestment> plants = m_investments.plants();
    if (m_index >= plants.size())
        return;
    change(plants[m_index]);
    m_investments.setPlants(plants);
}

void PVPlantBlock::showPlant()
{
    const PVInvestment* p = plant();
    if (!p)
        return;
    // Without the blockers, setting these widgets would run their handlers and write to the store
    // from a mere display. An unset option would be stored as on, and a share of 0.33333 would
    // come back from the slider as 0.3333. The line edits need none, as they listen to textEdited.
    const QSignalBlocker comparison(m_comparison), configured(m_configured), ferraris(m_ferraris),
        slider(m_selfUse);
    m_comparison->setChecked(p->historicalEnergyComparison.value_or(true));
    m_configured->setChecked(p->configured);
    m_ferraris->setChecked(p->ferrarisCorrection.value_or(true));
    showText(m_commissioned, p->commissioned);
    PVFields::show(m_investment, p->investment);
    PVFields::show(m_annualCost, p->annualCost);
    // A handle being dragged is left to the user, since each move comes back here through the
    // store. Otherwise 0.35 gives position 3500, and a share outside 0 to 1 rests at the nearer
    // end, while the text beside it shows the stored share unclamped.
    if (!m_selfUse->isSliderDown())
        m_selfUse->setValue(int(std::lround(std::clamp(p->selfUse, 0.0, 1.0) * sliderSteps)));
    m_selfUseText->setText(NumberText::german(p->selfUse * 100, 0) + QStringLiteral(" %"));
    PVFields::show(m_fallbackPrice, p->fallbackPrice);
    PVFields::setShown(m_removeFallback, p->fallbackPrice.has_value());
    showPath();
}

void PVPlantBlock::showPath()
{
    const PVInvestment* p = plant();
    if (!p)
        return;
    // An unset option counts as on. showPlant() and showResult() use the same default; change them
    // together, or the checkbox, the visible parts and the result would disagree.
    const bool model = p->historicalEnergyComparison.value_or(true);
    bool active = false;
    for (const SupplyContract& contract : m_supply.config().contracts)
        active = active || contract.active;
    PVFields::setShown(m_modelCaption, model);
    // The warning needs both: the model switched off and not one active contract. The fallback
    // price below depends on the switch alone, as single days can lack a price even with a
    // contract.
    PVFields::setShown(m_noContract, !model && !active);
    PVFields::setShown(m_fallbackGroup, !model);
}

void PVPlantBlock::showResult()
{
    const PVInvestment* p = plant();
    if (!p)
        return;
    const auto found = m_calculation.results().constFind(p->id);
    // A result without points counts as none, so the plant gets a hint or an empty area instead of
    // a panel.
    const bool hasResult = found != m_calculation.results().constEnd() && !found->points.isEmpty();
    QString hint;
    if (!hasResult) {
        // Being unconfigured comes first, then a start after the reporting day: with 2024-06-30 as
        // that day, 2024-07-01 gives the hint and 2024-06-30 does not. A date that cannot be
        // parsed leaves the hint empty.
        const std::optional<QDate> commissioned = Dates::parse(p->commissioned);
        if (!p->configured)
            hint = QStringLiteral("Bitte Angaben prüfen und Berechnung aktivieren.");
        else if (commissioned && *commissioned > Dates::day(m_calculation.reportingEnd()))
            hint = QStringLiteral("Für diese Anlage liegt noch kein abgeschlossener Betriebsmonat vor.");
    }
    // The panel changes only when what it shows changed, and then in place.
    std::optional<PVResult> result = hasResult ? std::optional<PVResult>(*found) : std::nullopt;
    const bool comparison = p->historicalEnergyComparison.value_or(true);
    // m_built lets the first call through, when the remembered values are still only defaults. The
    // comparison switch counts only while there is a result, since the hint does not depend on it.
    if (m_built && result == m_shownResult && hint == m_shownHint &&
        (!result || comparison == m_shownComparison))
        return;
    m_built = true;
    m_shownResult = std::move(result);
    m_shownHint = hint;
    m_shownComparison = comparison;
    // The widget leaves the layout and its parent at once, but is deleted only when control
    // returns to the event loop, so code still running in it can finish. Callers null their
    // pointer themselves, because a QPointer keeps pointing at the widget until then.
    const auto discard = [this](QWidget* widget) {
        if (!widget)
            return;
        m_resultColumn->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    if (m_shownResult) {
        discard(m_hint);
        m_hint = nullptr;
        if (m_panel) {
            m_panel->setResult(*m_shownResult, *p);
            return;
        }
        // Shown by the layout a turn later: building and laying out the
        // panel do not hold the GUI thread in one go.
        m_panel = new PVResultPanel(*m_shownResult, *p, m_result);
        m_resultColumn->addWidget(m_panel);
        return;
    }
    discard(m_panel);
    m_panel = nullptr;
    // Neither result nor hint: the area stays empty.
    if (hint.isEmpty()) {
        discard(m_hint);
        m_hint = nullptr;
        return;
    }
    if (!m_hint) {
        m_hint = named(Style::secondaryLabel(QString(), TextStyle::body, m_result),
                       QStringLiteral("pvResultHint"));
        m_resultColumn->addWidget(m_hint);
    }
    m_hint->setText(hint);
}
