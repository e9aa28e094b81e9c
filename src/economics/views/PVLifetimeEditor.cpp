/*
 * Edits the lifetime assumptions of one plant in six number fields and shows the depreciation,
 * annuity and cost per kWh that follow from them. Typed text is parsed, handed to write() with the
 * member it belongs to, and stored through the plant binding; refresh() then reads the plant back,
 * fills the fields and has showResult() calculate anew. The binding is the only source of truth,
 * and the widgets hold no values of their own. A plant without assumptions is displayed with the
 * defaults, but nothing is stored until an edit.
 */
#include "PVLifetimeEditor.h"

#include "PVFields.h"
#include "core/NumberText.h"
#include "economics/PVInvestmentStore.h"
#include "economics/PVLifetimeMath.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

// The delegated constructor has already built and filled the editor when the connection is made;
// the connection brings in later changes made elsewhere, such as in the plant's other settings.
PVLifetimeEditor::PVLifetimeEditor(PVInvestmentStore& store, const QString& plantID, QWidget* parent)
    : PVLifetimeEditor(PVPlantBinding::inStore(store, plantID), parent)
{
    connect(&store, &PVInvestmentStore::plantsChanged, this, &PVLifetimeEditor::refresh);
}

// With a bare binding nothing here listens for outside changes: after construction only the
// editor's own edits lead to refresh(), and edited() tells the owner about them.
PVLifetimeEditor::PVLifetimeEditor(PVPlantBinding plant, QWidget* parent)
    : QWidget(parent), m_plant(std::move(plant))
{
    setObjectName(QStringLiteral("lifetimeEditor"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);

    column->addWidget(
        named(Style::label(QStringLiteral("Separate Lebensdauer-Modellrechnung je Anlage. Die "
                                          "historische Amortisation zieht die Anschaffung bereits "
                                          "einmal ab; Abschreibung wird dort nicht nochmals abgezogen."),
                           TextStyle::callout, content),
              QStringLiteral("lifetimeIntro")));

    // The fields start as children of the editor because their rows do not exist yet; labelled()
    // moves each into its pair below. The member pointer decides which assumption a field writes,
    // so it must match the one refresh() shows in that field.
    m_years = integerField(QStringLiteral("20"), QStringLiteral("lifetimeYears"), 70,
                           &PVLifetimeAssumptions::years);
    m_discount = realField(QStringLiteral("0"), QStringLiteral("lifetimeDiscount"), 90,
                           &PVLifetimeAssumptions::discountPercent);
    // The only assumption that may be missing; without it there is a hint instead of a cost per
    // kWh.
    m_firstYear = optionalField(QStringLiteral("Bitte angeben"), QStringLiteral("lifetimeFirstYear"), 150,
                                &PVLifetimeAssumptions::firstYearKWh);
    m_degradation = realField(QStringLiteral("0,5"), QStringLiteral("lifetimeDegradation"), 80,
                              &PVLifetimeAssumptions::degradationPercent);
    m_replacementCost = realField(QStringLiteral("0"), QStringLiteral("lifetimeReplacementCost"), 120,
                                  &PVLifetimeAssumptions::replacementCost);
    m_replacementYear = integerField(QStringLiteral("12"), QStringLiteral("lifetimeReplacementYear"), 70,
                                     &PVLifetimeAssumptions::replacementYear);
    // Copies the field pointers, so it has to come after all six fields are created.
    const struct
    {
        QString first;
        QLineEdit* firstField;
        QString second;
        QLineEdit* secondField;
    } rows[] = {
        {QStringLiteral("Lebensdauer (Jahre)"), m_years, QStringLiteral("Kalkulatorischer Realzins (%)"),
         m_discount},
        {QStringLiteral("Erwarteter Ertrag im ersten Betriebsjahr (kWh)"), m_firstYear,
         QStringLiteral("Degradation (%/Jahr)"), m_degradation},
        {QStringLiteral("Wechselrichter-Ersatz (€)"), m_replacementCost,
         QStringLiteral("am Ende von Betriebsjahr"), m_replacementYear},
    };
    for (const auto& row : rows) {
        auto* line = new AdaptiveRow(content);
        line->addWidget(PVFields::labelled(row.first, row.firstField, line));
        line->addWidget(PVFields::labelled(row.second, row.secondField, line));
        column->addWidget(line);
    }

    column->addWidget(named(
        Style::secondaryLabel(
            QStringLiteral(
                "Vorgaben sind Annahmen: 20 Jahre, 0 % Realzins, 0,5 % Degradation. Ertrag ist bewusst "
                "nicht aus einem unvollständigen Jahr hochgerechnet. Alle Beträge in heutigen Euro, ohne "
                "Inflation und ohne Restwert. Laufende Kosten aus dem Feld oben; Ersatzkosten nicht "
                "zusätzlich darin als Rücklage erfassen."),
            TextStyle::caption, content),
        QStringLiteral("lifetimeAssumptionsCaption")));

    // The limits are only quoted here. Whether the input is valid is decided by
    // PVLifetimeMath::calculate(), so a change of the limits there needs this text changed too.
    m_invalid =
        named(Style::label(QStringLiteral("Bitte Eingaben prüfen: positive Erzeugung, Lebensdauer 1–60 "
                                          "Jahre, Ersatzjahr innerhalb der Lebensdauer."),
                           TextStyle::body, content),
              QStringLiteral("lifetimeInvalid"));
    Style::setTextColor(m_invalid, Style::orange());
    column->addWidget(m_invalid);

    // Groups the results under one widget, so that showResult() can swap them all for the invalid
    // notice with a single call.
    m_figures = new QWidget(content);
    auto* figures = new QVBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(10);
    m_depreciation =
        named(Style::label(QString(), TextStyle::body, m_figures), QStringLiteral("lifetimeDepreciation"));
    m_annuity = named(Style::label(QString(), TextStyle::body, m_figures), QStringLiteral("lifetimeAnnuity"));
    figures->addWidget(m_depreciation);
    figures->addWidget(m_annuity);
    figures->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Die Kapitalannuität ist eine alternative "
                                                   "Verteilung der Anfangsinvestition – kein "
                                                   "zusätzlicher Kostenposten zur Abschreibung."),
                                    TextStyle::caption, m_figures),
              QStringLiteral("lifetimeAnnuityCaption")));
    m_hint =
        named(Style::secondaryLabel(QStringLiteral("Für Stromgestehungskosten bitte den erwarteten Ertrag im "
                                                   "ersten Betriebsjahr eingeben."),
                                    TextStyle::body, m_figures),
              QStringLiteral("lifetimeHint"));
    m_lcoe = named(Style::label(QString(), TextStyle::headline, m_figures), QStringLiteral("lifetimeLCOE"));
    m_present =
        named(Style::label(QString(), TextStyle::caption, m_figures), QStringLiteral("lifetimePresent"));
    figures->addWidget(m_hint);
    figures->addWidget(m_lcoe);
    figures->addWidget(m_present);
    column->addWidget(m_figures);

    column->addWidget(named(
        Style::label(
            QStringLiteral("LCOE = (Anfangsinvestition + abgezinste Betriebskosten + einmaliger abgezinster "
                           "Ersatz) / abgezinste Lebensdauer-Erzeugung. Ausgaben und Energie jeweils am "
                           "Jahresende; keine zusätzliche Abschreibung oder Rücklage im Zähler. Keine "
                           "Steuerberechnung und keine zukünftige Tarif- oder Renditeprognose."),
            TextStyle::caption, content),
        QStringLiteral("lifetimeFormula")));
    column->addWidget(PVFields::link(QStringLiteral("Methodik: NREL / System Advisor Model"), methodAddress,
                                     QStringLiteral("lifetimeMethodLink"), content));
    column->addWidget(named(Style::label(QStringLiteral("Mit „Speichern und berechnen“ werden diese Annahmen "
                                                        "zusammen mit der Anlage lokal gesichert."),
                                         TextStyle::caption, content),
                            QStringLiteral("lifetimeClosing")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(
        Style::disclosureGroup(QStringLiteral("Kalkulatorische Abschreibung & Stromgestehungskosten"),
                               QStringLiteral("lifetimeToggle"), content, this));
    outer->addStretch(1);
    // Comes last because it touches every field and result label created above.
    refresh();
}

// Listens to textEdited, which fires for typing but not for setText(), so filling the field in
// refresh() does not write back. Text that is no whole number, such as "20,5" or an empty field,
// is ignored and the stored value stays; the next refresh without focus puts that value back into
// the field.
QLineEdit* PVLifetimeEditor::integerField(const QString& placeholder, const QString& name, int width,
                                          int PVLifetimeAssumptions::*member)
{
    QLineEdit* field = Style::field(placeholder, name, this);
    field->setFixedWidth(width);
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        if (const std::optional<int> value = PVFields::parsedInteger(text))
            write([&](PVLifetimeAssumptions& assumptions) { assumptions.*member = *value; });
    });
    return field;
}

// Follows the same rule for decimals: clearing the field stores nothing, so the previous number,
// not zero, remains in force.
QLineEdit* PVLifetimeEditor::realField(const QString& placeholder, const QString& name, int width,
                                       double PVLifetimeAssumptions::*member)
{
    QLineEdit* field = Style::field(placeholder, name, this);
    field->setFixedWidth(width);
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        if (const std::optional<double> value = PVFields::parsed(text))
            write([&](PVLifetimeAssumptions& assumptions) { assumptions.*member = *value; });
    });
    return field;
}

// Here blank text is a value of its own. Clearing the field stores "no yield", "4500,5" stores
// 4500.5, and unreadable text such as "abc" leaves the stored yield as it was.
QLineEdit* PVLifetimeEditor::optionalField(const QString& placeholder, const QString& name, int width,
                                           std::optional<double> PVLifetimeAssumptions::*member)
{
    QLineEdit* field = Style::field(placeholder, name, this);
    field->setFixedWidth(width);
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        if (text.trimmed().isEmpty())
            write([&](PVLifetimeAssumptions& assumptions) { assumptions.*member = std::nullopt; });
        else if (const std::optional<double> value = PVFields::parsed(text))
            write([&](PVLifetimeAssumptions& assumptions) { assumptions.*member = *value; });
    });
    return field;
}

// The first edit of a plant without assumptions stores the defaults with
// the edited value: the record is complete from then on.
void PVLifetimeEditor::write(const std::function<void(PVLifetimeAssumptions&)>& change)
{
    // Changes a local copy; the plant behind the binding is untouched until set().
    PVInvestment plant = m_plant.get();
    PVLifetimeAssumptions assumptions = plant.lifetime.value_or(PVLifetimeAssumptions{});
    change(assumptions);
    // Retyping "0,5" as "0,50" gives the same number and ends here, without a store write or a
    // signal. A plant without assumptions never equals a record, so even typing a default value
    // stores one.
    if (plant.lifetime == assumptions)
        return;
    plant.lifetime = assumptions;
    // Must precede refresh(), which reads the plant back through the binding and would otherwise
    // show the old values. The field being typed in has the focus and keeps its text, while the
    // results below it move with each valid edit.
    m_plant.set(plant);
    refresh();
    emit edited();
}

// Runs after construction, after an own edit and on plantsChanged. The result is calculated even
// if no field changes, because the calculation takes the whole plant and not just the assumptions
// edited here.
void PVLifetimeEditor::refresh()
{
    const PVLifetimeAssumptions shown = m_plant.get().lifetime.value_or(PVLifetimeAssumptions{});
    PVFields::showInteger(m_years, shown.years);
    PVFields::show(m_discount, shown.discountPercent);
    PVFields::show(m_firstYear, shown.firstYearKWh);
    PVFields::show(m_degradation, shown.degradationPercent);
    PVFields::show(m_replacementCost, shown.replacementCost);
    PVFields::showInteger(m_replacementYear, shown.replacementYear);
    showResult();
}

// Calculates from the plant as stored, not from the text in the fields: while a field holds
// something unreadable, the figures still belong to the last value that could be parsed.
void PVLifetimeEditor::showResult()
{
    PVLifetimeResult result;
    try {
        result = PVLifetimeMath::calculate(m_plant.get());
    } catch (const std::exception&) {
        // Any standard exception from the calculation counts as invalid input. The labels keep
        // their old texts but are hidden with m_figures, so no outdated figure stays visible.
        PVFields::setShown(m_invalid, true);
        PVFields::setShown(m_figures, false);
        return;
    }
    PVFields::setShown(m_invalid, false);
    PVFields::setShown(m_figures, true);
    m_depreciation->setText(QStringLiteral("Lineare kalkulatorische Abschreibung: ") +
                            NumberText::euro(result.depreciationPerYear) + QStringLiteral("/Jahr"));
    m_annuity->setText(QStringLiteral("Kapitalannuität inklusive kalkulatorischem Zins: ") +
                       NumberText::euro(result.capitalAnnuity) + QStringLiteral("/Jahr"));
    // The hint and the two cost lines exclude each other: exactly one side is shown, depending on
    // whether the result has an LCOE.
    PVFields::setShown(m_hint, !result.lcoe);
    PVFields::setShown(m_lcoe, result.lcoe.has_value());
    PVFields::setShown(m_present, result.lcoe.has_value());
    if (result.lcoe) {
        // The factor turns euros into cents: 0.1234 € per kWh becomes 12.34 ct/kWh.
        m_lcoe->setText(QStringLiteral("Stromgestehungskosten (LCOE): ") +
                        NumberText::german(*result.lcoe * 100, 2) + QStringLiteral(" ct/kWh"));
        m_present->setText(QStringLiteral("Barwert aller Kosten: ") + NumberText::euro(result.presentCosts) +
                           QStringLiteral(" · abgezinste Erzeugung: ") +
                           NumberText::german(result.presentEnergy, 0) + QStringLiteral(" kWh"));
    }
}
