/*
 * Lays out the PV economics page once as a fixed column and then keeps it current from two
 * sources, the investment store and the calculation it owns. The constructor creates the widgets,
 * connects the signals and calls the four show methods once; after that a signal leads to the show
 * method that reads the affected values afresh. Content that depends on data sits in slot widgets,
 * so it can be emptied, refilled or hidden while its neighbours keep their order. Showing and
 * hiding the page switches the calculation's shown state, and the two buttons start runs by hand.
 */
#include "PVEconomicsView.h"

#include "AnnualCOCITERView.h"
#include "FerrarisPeriodsView.h"
#include "HistoricalCOCITERView.h"
#include "PVFields.h"
#include "PVLifetimeEditor.h"
#include "PVPlantBlock.h"
#include "PVScenariosEditor.h"
#include "PersonalPVTariffsEditor.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "economics/PVInvestmentStore.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

namespace {

// Installs the layout on the slot, which then owns it. Without margins or spacing the slot adds no
// gap of its own to the page column.
QVBoxLayout* slotColumn(QWidget* slot)
{
    auto* column = new QVBoxLayout(slot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

// The stores struct holds references, so the stores must outlive the page. The order of the body
// matters: the show methods use labels, slots and columns without null checks, so these exist
// before a signal is connected or the first fill runs. The calculation is a child of the page and
// is deleted with it.
PVEconomicsView::PVEconomicsView(PVEconomicsStores stores, QWidget* parent,
                                 PVEconomicsCalculation::Clock clock)
    : QScrollArea(parent), m_stores(stores),
      m_calculation(new PVEconomicsCalculation(stores, std::move(clock), this))
{
    setObjectName(QStringLiteral("pvEconomicsPage"));
    QVBoxLayout* column = Style::scrollPage(this, 20);
    QWidget* body = column->parentWidget();

    QLabel* title = named(Style::label(QStringLiteral("PV-Wirtschaftlichkeit"), TextStyle::largeTitle, body),
                          QStringLiteral("pvTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    m_stand = named(Style::label(QString(), TextStyle::headline, body), QStringLiteral("pvStand"));
    column->addWidget(m_stand);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Der laufende Monat bleibt vollständig außerhalb dieser Berechnung – einschließlich Erzeugung "
            "und laufender Kosten. Fehlende Daten aus abgeschlossenen Monaten werden weiterhin ausgewiesen."),
        TextStyle::callout, body));
    column->addWidget(Style::label(
        QStringLiteral(
            "Wähle je Anlage zwischen der vorläufigen COCITER-Jahresvertrags-Zuordnung und deinen "
            "bestätigten Verträgen. Die historische Vergleichsrechnung bewertet nur den Energieanteil "
            "einschließlich Erneuerbarenbeitrag und MwSt. Netz, weitere Steuern und Fixkosten sind nicht "
            "enthalten. Sie rekonstruiert keine persönliche Rechnung und ersetzt keinen Vertragsnachweis."),
        TextStyle::body, body));
    column->addWidget(named(
        Style::secondaryLabel(
            QStringLiteral("Bestätigter Beginn ") +
                Dates::locale().toString(Household::cociterContractStart, QStringLiteral("dd.MM.yyyy")) +
                QStringLiteral(
                    " und tatsächliche Verlängerungsdaten werden taggenau verwendet. Die Preise der "
                    "Juni-Karten bleiben eine Annahme. Der frühere Oktober-2026-Abrechnungsentwurf ist "
                    "davon getrennt und muss vor Aktivierung geprüft werden."),
            TextStyle::caption, body),
        QStringLiteral("pvStartCaption")));

    // Holds its editor from the start, unlike the annual and archive slots, which stay empty until
    // showReferences() finds a value.
    auto* personal = named(new QWidget(body), QStringLiteral("pvPersonalSlot"));
    m_personal = slotColumn(personal);
    m_personal->addWidget(new PersonalPVTariffsEditor(m_stores.investments, personal));
    column->addWidget(personal);
    // The annual contract model view, only with a model.
    m_annual = named(new QWidget(body), QStringLiteral("pvAnnualSlot"));
    m_annualColumn = slotColumn(m_annual);
    column->addWidget(m_annual);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Neue abgeschlossene BELIX-Monate werden innerhalb der vorhandenen Vertragslaufzeit automatisch "
            "ergänzt. MwSt. und Erneuerbarenbeitrag werden dabei als Annahme aus dem letzten Stand "
            "fortgeführt; keine automatische Vertragsverlängerung."),
        TextStyle::caption, body));
    m_ferraris = new FerrarisPeriodsView(body);
    column->addWidget(m_ferraris);
    // The tariff-card archive view, only with an archive.
    m_archive = named(new QWidget(body), QStringLiteral("pvArchiveSlot"));
    m_archiveColumn = slotColumn(m_archive);
    column->addWidget(m_archive);
    m_historyMessage =
        named(Style::label(QString(), TextStyle::body, body), QStringLiteral("pvHistoryMessage"));
    Style::setTextColor(m_historyMessage, Style::orange());
    column->addWidget(m_historyMessage);

    // The blocks have a column of their own, so showPlants() can replace them while the sections
    // above and below keep their places.
    m_plants = named(new QWidget(body), QStringLiteral("pvPlants"));
    m_plantsColumn = new QVBoxLayout(m_plants);
    m_plantsColumn->setContentsMargins(0, 0, 0, 0);
    m_plantsColumn->setSpacing(20);
    column->addWidget(m_plants);

    auto* buttons = new QWidget(body);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_save = Style::button(QStringLiteral("Speichern und berechnen"), QStringLiteral("pvSave"), buttons);
    m_recalculate = Style::button(QStringLiteral("Neu berechnen"), QStringLiteral("pvRecalculate"), buttons);
    buttonRow->addWidget(m_save);
    buttonRow->addWidget(m_recalculate);
    buttonRow->addStretch();
    column->addWidget(buttons);
    // The completion callback is empty because the outcome comes back through changed() and the
    // store's signals, which lead to showStatus().
    connect(m_save, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_calculation->saveAndCalculate(), this, [] {}); });
    // Unlike the save button, this leaves unsaved edits unsaved, and it stays enabled when the
    // store cannot be written.
    connect(m_recalculate, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_calculation->calculate(), this, [] {}); });

    m_message = named(Style::label(QString(), TextStyle::body, body), QStringLiteral("pvMessage"));
    column->addWidget(m_message);
    m_error = named(Style::label(QString(), TextStyle::body, body), QStringLiteral("pvError"));
    Style::setTextColor(m_error, Style::orange());
    column->addWidget(m_error);
    column->addWidget(Style::label(
        QStringLiteral(
            "Laufende Kosten werden bis Ende des Vormonats taggenau über 365/366 Tage verteilt, auch bei "
            "fehlender Erzeugung. Keine Hochrechnung zukünftiger Tarife, Erzeugung oder einer garantierten "
            "Amortisation."),
        TextStyle::caption, body));
    column->addStretch();

    PVInvestmentStore& investments = m_stores.investments;
    connect(m_calculation, &PVEconomicsCalculation::reportingEndChanged, this,
            &PVEconomicsView::showReportingEnd);
    connect(m_calculation, &PVEconomicsCalculation::changed, this, &PVEconomicsView::showStatus);
    connect(&investments, &PVInvestmentStore::plantsChanged, this, &PVEconomicsView::showPlants);
    connect(&investments, &PVInvestmentStore::annualChanged, this, &PVEconomicsView::showReferences);
    connect(&investments, &PVInvestmentStore::historicalChanged, this, &PVEconomicsView::showReferences);
    // The loop needs all four signals to have the same pointer type; one with other parameters
    // would need its own connect().
    for (auto signal : {&PVInvestmentStore::messageChanged, &PVInvestmentStore::historyMessageChanged,
                        &PVInvestmentStore::writableChanged, &PVInvestmentStore::loadedChanged})
        connect(&investments, signal, this, &PVEconomicsView::showStatus);

    // Signals report only later changes, so what the store and the calculation already hold is
    // shown here.
    showReportingEnd();
    showReferences();
    showPlants();
    showStatus();
}

void PVEconomicsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_calculation->setShown(true);
}

void PVEconomicsView::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    m_calculation->setShown(false);
}

void PVEconomicsView::showReportingEnd()
{
    m_stand->setText(QStringLiteral("Stand: ") + Dates::key(m_calculation->reportingEnd()) +
                     QStringLiteral(" · Ende des Vormonats"));
}

// m_shownAnnual and m_shownHistorical remember the values the current views were built from. An
// equal value leaves its view alone, a different one replaces it, and a value that has gone away
// only empties the slot.
void PVEconomicsView::showReferences()
{
    // Both are read-only views of a value: a new value builds them anew.
    const std::optional<AnnualCOCITER>& annual = m_stores.investments.annual();
    if (annual != m_shownAnnual) {
        m_shownAnnual = annual;
        PVFields::clear(m_annualColumn);
        if (annual)
            m_annualColumn->addWidget(new AnnualCOCITERView(*annual, m_annual));
    }
    // Runs even when nothing changed: on a first call without a model both optionals are empty and
    // the branch above is skipped, yet the empty slot must be hidden, or the column would keep
    // spacing for it.
    PVFields::setShown(m_annual, annual.has_value());
    const std::optional<HistoricalCOCITER>& historical = m_stores.investments.historical();
    if (historical != m_shownHistorical) {
        m_shownHistorical = historical;
        PVFields::clear(m_archiveColumn);
        if (historical)
            m_archiveColumn->addWidget(new HistoricalCOCITERView(*historical, m_archive));
    }
    PVFields::setShown(m_archive, historical.has_value());
}

// Compares the ids including their order, because a block addresses its plant by index: a change
// from a, b to b, a rebuilds, while a new price in plant a does not, so the field being typed in
// stays alive.
void PVEconomicsView::showPlants()
{
    QStringList ids;
    for (const PVInvestment& plant : m_stores.investments.plants())
        ids.append(plant.id);
    // Edits keep the blocks; only another set of plants builds them anew.
    if (ids == m_shownIds && m_blocks.size() == ids.size())
        return;
    m_shownIds = ids;
    // A deleted block also takes its item out of m_plantsColumn, so the new blocks start in an
    // empty column. The list must be cleared as well, or it would keep dangling pointers.
    qDeleteAll(m_blocks);
    m_blocks.clear();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        auto* block = new PVPlantBlock(m_stores.investments, m_stores.supply, *m_calculation, i, m_plants);
        block->editors()->addWidget(new PVLifetimeEditor(m_stores.investments, ids[i], block));
        block->editors()->addWidget(new PVScenariosEditor(m_stores.investments, ids[i], block));
        m_plantsColumn->addWidget(block);
        m_blocks.append(block);
    }
}

// Serves signals of the store and of the calculation alike and sets every status widget each time,
// whichever of them changed.
void PVEconomicsView::showStatus()
{
    const PVInvestmentStore& investments = m_stores.investments;
    // An early press would write the seeds over the user's files.
    m_save->setEnabled(investments.writable() && investments.loaded());
    // An empty line is hidden as well as cleared, or the column would still keep spacing for it.
    m_message->setText(investments.message());
    PVFields::setShown(m_message, !investments.message().isEmpty());
    m_historyMessage->setText(investments.historyMessage());
    PVFields::setShown(m_historyMessage, !investments.historyMessage().isEmpty());
    // The error belongs to the calculation, the two messages above to the store, so they can show
    // at the same time.
    m_error->setText(m_calculation->error());
    PVFields::setShown(m_error, !m_calculation->error().isEmpty());
    m_ferraris->setPeriods(m_calculation->ferraris());
}
