/*
 * Shows the personal tariff cards held by the store as editable rows and writes each accepted
 * input straight back to it. Data runs in a circle: an input handler calls edit(), which changes a
 * copy of the store's list and hands it to setPersonal(); the store's personalChanged then brings
 * showCards(), which refreshes the rows. The store's list is the only source of truth, while the
 * rows merely mirror it in the same order. The annual model feeds a separate path, filling the
 * period chooser from which appendDraft() takes the dates of a new card.
 */
#include "PersonalPVTariffsEditor.h"

#include "PVFields.h"
#include "economics/PVInvestmentStore.h"
#include "economics/PVPersonalTariff.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

// Pointers to the widgets of one row, plus the id that ties the row to its card. The widgets
// belong to their Qt parents, so deleting a Card frees only this record. It must therefore be
// dropped whenever its widgets are, or the pointers dangle.
struct PersonalPVTariffsEditor::Card
{
    QUuid id;
    QGroupBox* box = nullptr;
    QLineEdit* from = nullptr;
    QLineEdit* until = nullptr;
    QLineEdit* source = nullptr;
    QCheckBox* indexed = nullptr;
    // Exactly one of formulaRow and fixedRow is shown at a time, chosen by the card's indexed flag
    // in fill().
    QWidget* formulaRow = nullptr;
    QWidget* fixedRow = nullptr;
    QLineEdit* coefficient = nullptr;
    QLineEdit* constant = nullptr;
    QLineEdit* vat = nullptr;
    QLineEdit* fixed = nullptr;
    QLineEdit* renewable = nullptr;
    // Cap and floor may be absent in the card, unlike the other numbers; an empty field stands for
    // that.
    QLineEdit* cap = nullptr;
    QLineEdit* floor = nullptr;
    QCheckBox* confirmed = nullptr;
};

namespace {

// The dates are joined as typed, with no parsing, so a half-typed date appears in the title too. A
// card from 2025-01-01 until 2026-01-01 reads "2025-01-01 – 2026-01-01".
QString cardTitle(const PVPersonalTariff& card)
{
    return card.from + QStringLiteral(" – ") + card.until;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    QLabel* label = Style::label(text, TextStyle::body, parent);
    label->setWordWrap(false);
    return label;
}

} // namespace

// Builds the chooser and an empty card column first, then connects the store and fills both once
// by hand, because the signals report only later changes. The two show calls must stay last: they
// use m_period, m_draft, m_toggle and m_cardColumn, which are set on the way.
PersonalPVTariffsEditor::PersonalPVTariffsEditor(PVInvestmentStore& store, QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("personalTariffs"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    column->addWidget(named(
        Style::label(
            QStringLiteral("Bestätigte Karten ersetzen die öffentliche Preisannahme taggenau. "
                           "Belegbezeichnung und Werte selbst aus dem persönlichen Vertrag übertragen. Nur "
                           "Energie plus Erneuerbarenbeitrag, keine Netzentgelte oder Fixkosten. Bei "
                           "Änderungen von MwSt. oder Beitrag getrennte Gültigkeitsabschnitte erfassen."),
            TextStyle::caption, content),
        QStringLiteral("personalTariffsIntro")));

    auto* chooser = new AdaptiveRow(content);
    chooser->addWidget(fieldLabel(QStringLiteral("Vertragsbeginn"), chooser));
    m_period = named(new QComboBox(chooser), QStringLiteral("personalTariffPeriod"));
    m_period->setAccessibleName(QStringLiteral("Vertragsbeginn"));
    chooser->addWidget(m_period);
    m_draft = Style::button(QStringLiteral("Leeren Entwurf zuordnen"), QStringLiteral("personalTariffDraft"),
                            chooser);
    chooser->addWidget(m_draft);
    column->addWidget(chooser);
    // The placeholder entry carries an empty string as its data, so the draft button is enabled
    // only while a real contract start is selected.
    connect(m_period, &QComboBox::currentIndexChanged, this,
            [this] { m_draft->setEnabled(!m_period->currentData().toString().isEmpty()); });
    connect(m_draft, &QPushButton::clicked, this, &PersonalPVTariffsEditor::appendDraft);

    auto* cards = named(new QWidget(content), QStringLiteral("personalTariffCards"));
    m_cardColumn = new QVBoxLayout(cards);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(10);
    column->addWidget(cards);

    column->addWidget(
        named(Style::label(QStringLiteral("Speichern über „Speichern und berechnen“ unten. Änderungen "
                                          "wirken zur Vorschau sofort; Entwürfe werden nicht zur "
                                          "Bewertung verwendet."),
                           TextStyle::caption, content),
              QStringLiteral("personalTariffsClosing")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* section = Style::disclosureGroup(QStringLiteral("Persönliche Tarifkarten"),
                                              QStringLiteral("personalTariffsToggle"), content, this);
    // The toggle button is created inside the disclosure group and can be reached only by its
    // object name. The name passed to disclosureGroup and the one searched here must stay
    // identical, since showTitle() uses the pointer without a check.
    m_toggle = section->findChild<QToolButton*>(QStringLiteral("personalTariffsToggle"));
    outer->addWidget(section);
    outer->addStretch(1);

    // The two signals are kept apart so that a new annual model rebuilds only the chooser and
    // leaves the cards, and any field being typed in, alone.
    connect(&m_store, &PVInvestmentStore::annualChanged, this, &PersonalPVTariffsEditor::showContracts);
    connect(&m_store, &PVInvestmentStore::personalChanged, this, &PersonalPVTariffsEditor::showCards);
    showContracts();
    showCards();
}

// Only the Card records need freeing here; the widgets go with the Qt parent chain. The body has
// to live where Card is a complete type, since the header only declares it.
PersonalPVTariffsEditor::~PersonalPVTariffsEditor()
{
    qDeleteAll(m_cards);
}

// Rebuilds the period list from the annual model and keeps the user's choice if that contract
// start still exists. Without a model only the placeholder remains.
void PersonalPVTariffsEditor::showContracts()
{
    const QString selected = m_period->currentData().toString();
    // Clearing and refilling would otherwise emit currentIndexChanged for passing states. The
    // price is that the connected handler does not run, so the button state is set by hand at the
    // end.
    const QSignalBlocker quiet(m_period);
    m_period->clear();
    m_period->addItem(QStringLiteral("Bitte wählen"), QString());
    if (const std::optional<AnnualCOCITER>& annual = m_store.annual()) {
        for (const AnnualCOCITER::Contract& contract : annual->contracts)
            m_period->addItem(contract.start, contract.start);
    }
    // findData() gives -1 when the earlier start is gone, and max() turns that into 0, the
    // placeholder. For example, if 2025-01-01 was selected and the new model starts with
    // 2026-01-01, the chooser falls back to "Bitte wählen" and the button is disabled.
    m_period->setCurrentIndex(std::max(0, m_period->findData(selected)));
    m_draft->setEnabled(!m_period->currentData().toString().isEmpty());
}

// Copies the start and end of the chosen contract into a new card and leaves its other values at
// the defaults of PVPersonalTariff. The contract is looked up again by its start, as the combo box
// holds only that text; the first match wins. Existing cards are not compared, so a second click
// adds a second card for the same period.
void PersonalPVTariffsEditor::appendDraft()
{
    const QString selected = m_period->currentData().toString();
    if (selected.isEmpty() || !m_store.annual())
        return;
    for (const AnnualCOCITER::Contract& contract : m_store.annual()->contracts) {
        if (contract.start != selected)
            continue;
        PVPersonalTariff draft;
        draft.from = contract.start;
        draft.until = contract.end;
        QList<PVPersonalTariff> cards = m_store.personal();
        cards.append(draft);
        // The row is not built here: the new id makes showCards() rebuild the column once the
        // store announces the change.
        m_store.setPersonal(cards);
        return;
    }
}

// The one route by which field handlers change a card. It works on a copy of the list and finds
// the card by id rather than by position, because the list may have changed since the row was
// built. An id that is no longer there changes nothing.
void PersonalPVTariffsEditor::edit(const QUuid& id, const std::function<void(PVPersonalTariff&)>& change)
{
    QList<PVPersonalTariff> cards = m_store.personal();
    bool changed = false;
    for (PVPersonalTariff& card : cards) {
        if (card.id != id)
            continue;
        const PVPersonalTariff before = card;
        change(card);
        // Comparing with the former card avoids a pointless write and the revaluation it triggers.
        // If the stored VAT share is 0.06 and the new text also parses to 0.06, setPersonal() is
        // not called.
        changed = changed || !(card == before);
    }
    if (changed)
        m_store.setPersonal(cards);
}

void PersonalPVTariffsEditor::remove(const QUuid& id)
{
    QList<PVPersonalTariff> cards = m_store.personal();
    // removeIf() returns the number of cards removed; with 0 the store is left untouched and no
    // change is announced.
    if (cards.removeIf([&id](const PVPersonalTariff& card) { return card.id == id; }) > 0)
        m_store.setPersonal(cards);
}

// Puts the number of confirmed cards into the section heading, so it can be read while the section
// is closed. With three cards, two of them confirmed, it ends in "2 bestätigt". The accessible
// name gets the plain title, while the visible text passes through shownText().
void PersonalPVTariffsEditor::showTitle()
{
    const QList<PVPersonalTariff>& cards = m_store.personal();
    const auto confirmed = std::count_if(cards.cbegin(), cards.cend(),
                                         [](const PVPersonalTariff& card) { return card.confirmed; });
    const QString title = QStringLiteral("Persönliche Tarifkarten · ") + QString::number(confirmed) +
                          QStringLiteral(" bestätigt");
    m_toggle->setText(Style::shownText(title));
    m_toggle->setAccessibleName(title);
}

void PersonalPVTariffsEditor::showCards()
{
    showTitle();
    const QList<PVPersonalTariff>& cards = m_store.personal();
    // Editing a value keeps the ids, so this branch refreshes the rows in place. That matters
    // because the refresh can arrive while a field is still handling its own textEdited; a rebuild
    // would take that field away from under the user. Row i is filled from card i, which relies on
    // both lists having the same order.
    if (PVFields::sameIds(cards, m_cards)) {
        for (qsizetype i = 0; i < cards.size(); ++i)
            fill(*m_cards[i], cards[i]);
        return;
    }
    // The layout and m_cards are emptied together, since the records point at the widgets in that
    // layout.
    PVFields::clear(m_cardColumn);
    qDeleteAll(m_cards);
    m_cards.clear();
    for (const PVPersonalTariff& card : cards)
        buildCard(card);
}

// Creates the widgets of one card, wires each to edit() through a pointer to the member it
// changes, and leaves the values to fill(). Cards must be built in list order, because the row is
// appended both to the layout and to m_cards.
void PersonalPVTariffsEditor::buildCard(const PVPersonalTariff& card)
{
    auto* row = new Card;
    row->id = card.id;
    QGroupBox* box =
        Style::group(cardTitle(card), QStringLiteral("personalTariffCard"), m_cardColumn->parentWidget());
    row->box = box;
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    // The handlers capture this copy of the id and not the card, whose reference points into a
    // list that the next setPersonal() may replace.
    const QUuid id = card.id;

    const auto textField = [this, box, id](const QString& placeholder, const QString& name,
                                           QString PVPersonalTariff::*member) {
        QLineEdit* field = Style::field(placeholder, name, box);
        // textEdited fires for user input only, not for setText(), so the refresh in fill() cannot
        // set off another edit.
        connect(field, &QLineEdit::textEdited, this, [this, id, member](const QString& text) {
            edit(id, [&](PVPersonalTariff& changed) { changed.*member = text; });
        });
        return field;
    };
    const auto numberField = [this, box, id](const QString& placeholder, const QString& name,
                                             double PVPersonalTariff::*member) {
        QLineEdit* field = Style::field(placeholder, name, box);
        connect(field, &QLineEdit::textEdited, this, [this, id, member](const QString& text) {
            // A text that does not parse is ignored and the card keeps its last valid number,
            // which lets the user pass through unfinished input.
            if (const std::optional<double> value = PVFields::parsed(text))
                edit(id, [&](PVPersonalTariff& changed) { changed.*member = *value; });
        });
        return field;
    };
    const auto optionalField = [this, box, id](const QString& placeholder, const QString& name,
                                               std::optional<double> PVPersonalTariff::*member) {
        QLineEdit* field = Style::field(placeholder, name, box);
        connect(field, &QLineEdit::textEdited, this, [this, id, member](const QString& text) {
            // Empty text has a meaning of its own here: it removes the limit. A cap of 0 is a
            // limit, an empty cap field is none, and unparsable text leaves the previous state.
            if (text.trimmed().isEmpty())
                edit(id, [&](PVPersonalTariff& changed) { changed.*member = std::nullopt; });
            else if (const std::optional<double> value = PVFields::parsed(text))
                edit(id, [&](PVPersonalTariff& changed) { changed.*member = *value; });
        });
        return field;
    };
    const auto toggle = [this, box, id](const QString& title, const QString& name,
                                        bool PVPersonalTariff::*member) {
        QCheckBox* check = Style::toggle(title, name, box);
        // clicked, unlike toggled, is not emitted by setChecked(), so filling the row does not
        // write back to the store.
        connect(check, &QCheckBox::clicked, this, [this, id, member](bool on) {
            edit(id, [&](PVPersonalTariff& changed) { changed.*member = on; });
        });
        return check;
    };

    auto* dates = new AdaptiveRow(box);
    row->from = textField(QStringLiteral("YYYY-MM-DD"), QStringLiteral("personalTariffFrom"),
                          &PVPersonalTariff::from);
    // The end date is exclusive, as its label says: until 2026-01-01 makes 2025-12-31 the last day
    // covered.
    row->until = textField(QStringLiteral("YYYY-MM-DD"), QStringLiteral("personalTariffUntil"),
                           &PVPersonalTariff::until);
    dates->addWidget(PVFields::labelled(QStringLiteral("Von"), row->from, dates));
    dates->addWidget(PVFields::labelled(QStringLiteral("Bis exklusiv"), row->until, dates));
    column->addWidget(dates);

    row->source = textField(QStringLiteral("Persönlicher Beleg / Dateiname / Vertragsnummer"),
                            QStringLiteral("personalTariffSource"), &PVPersonalTariff::source);
    column->addWidget(row->source);

    row->indexed = toggle(QStringLiteral("Indexierter Vertrag (BELIX)"),
                          QStringLiteral("personalTariffIndexed"), &PVPersonalTariff::indexed);
    column->addWidget(row->indexed);

    auto* formula = new AdaptiveRow(box);
    row->formulaRow = formula;
    row->coefficient =
        numberField(QString(), QStringLiteral("personalTariffCoefficient"), &PVPersonalTariff::coefficient);
    row->constant =
        numberField(QString(), QStringLiteral("personalTariffConstant"), &PVPersonalTariff::constantNetCT);
    // VAT is entered as a share, not a percentage: 6 % is 0,06.
    row->vat =
        numberField(QStringLiteral("0,06"), QStringLiteral("personalTariffVat"), &PVPersonalTariff::vat);
    formula->addWidget(PVFields::labelled(QStringLiteral("Koeffizient"), row->coefficient, formula));
    formula->addWidget(PVFields::labelled(QStringLiteral("Konstante netto ct/kWh"), row->constant, formula));
    formula->addWidget(PVFields::labelled(QStringLiteral("MwSt. Anteil"), row->vat, formula));
    column->addWidget(formula);

    auto* fixedRow = new AdaptiveRow(box);
    row->fixedRow = fixedRow;
    row->fixed =
        numberField(QString(), QStringLiteral("personalTariffFixed"), &PVPersonalTariff::fixedGrossCT);
    fixedRow->addWidget(PVFields::labelled(QStringLiteral("Energie brutto ct/kWh"), row->fixed, fixedRow));
    column->addWidget(fixedRow);

    auto* extras = new AdaptiveRow(box);
    row->renewable = numberField(QString(), QStringLiteral("personalTariffRenewable"),
                                 &PVPersonalTariff::renewableGrossCT);
    row->cap = optionalField(QStringLiteral("kein Deckel"), QStringLiteral("personalTariffCap"),
                             &PVPersonalTariff::capGrossCT);
    extras->addWidget(
        PVFields::labelled(QStringLiteral("Erneuerbare brutto ct/kWh"), row->renewable, extras));
    extras->addWidget(PVFields::labelled(QStringLiteral("Energiedeckel brutto ct/kWh"), row->cap, extras));
    column->addWidget(extras);

    auto* lower = new AdaptiveRow(box);
    row->floor = optionalField(QStringLiteral("keine Untergrenze"), QStringLiteral("personalTariffFloor"),
                               &PVPersonalTariff::floorGrossCT);
    lower->addWidget(
        PVFields::labelled(QStringLiteral("Energie-Untergrenze brutto ct/kWh"), row->floor, lower));
    column->addWidget(lower);

    column->addWidget(
        named(Style::secondaryLabel(
                  QStringLiteral(
                      "Vorbelegte Formelwerte sind nur Eingabehilfen und müssen am Beleg geprüft werden."),
                  TextStyle::caption, box),
              QStringLiteral("personalTariffHint")));

    row->confirmed = toggle(QStringLiteral("Werte und Zeitraum anhand meines Belegs geprüft"),
                            QStringLiteral("personalTariffConfirmed"), &PVPersonalTariff::confirmed);
    column->addWidget(row->confirmed);

    QPushButton* removal = Style::button(QStringLiteral("Entwurf / Zuordnung entfernen"),
                                         QStringLiteral("personalTariffRemove"), box);
    PVFields::markDestructive(removal);
    connect(removal, &QPushButton::clicked, this, [this, id] { remove(id); });
    column->addWidget(removal);

    // The new row gets its values through the same path as later refreshes, so both show a card
    // alike.
    fill(*row, card);
    m_cardColumn->addWidget(box);
    PVFields::setShown(box, true);
    m_cards.append(row);
}

// Brings one row in line with its card. It runs after edits as well as outside changes, so it must
// neither disturb typing nor cause new edits.
void PersonalPVTariffsEditor::fill(Card& row, const PVPersonalTariff& card)
{
    const QString title = cardTitle(card);
    row.box->setTitle(Style::shownText(title));
    row.box->setAccessibleName(title);
    for (const auto& [field, text] : {std::pair{row.from, card.from}, std::pair{row.until, card.until},
                                      std::pair{row.source, card.source}}) {
        // The focused field is skipped, and an equal text is not set again because setText() would
        // move the cursor.
        if (!field->hasFocus() && field->text() != text)
            field->setText(text);
    }
    row.indexed->setChecked(card.indexed);
    row.confirmed->setChecked(card.confirmed);
    // Switching the contract type only swaps the visible row. The values of the hidden one stay in
    // the card and are still filled in below, so switching back shows them again.
    PVFields::setShown(row.formulaRow, card.indexed);
    PVFields::setShown(row.fixedRow, !card.indexed);
    PVFields::show(row.coefficient, card.coefficient);
    PVFields::show(row.constant, card.constantNetCT);
    PVFields::show(row.vat, card.vat);
    PVFields::show(row.fixed, card.fixedGrossCT);
    PVFields::show(row.renewable, card.renewableGrossCT);
    PVFields::show(row.cap, card.capGrossCT);
    PVFields::show(row.floor, card.floorGrossCT);
}
