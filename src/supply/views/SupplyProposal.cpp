/*
 * Shows a proposed component beside the value now in the contract and lets the user confirm it
 * from a chosen day. The typed day selects the covering contract, redraw() takes the old value
 * from there, and the button passes component, day and contract id to the store. Showing the
 * widget and configuration changes both lead to a full redraw.
 */
#include "SupplyProposal.h"

#include "supply/SupplyNumber.h"
#include "supply/SupplyStore.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// Day keys in YYYY-MM-DD form sort as text in date order, so plain string comparison is enough.
// The end is exclusive: a contract until "2025-07-01" covers "2025-06-30" but not "2025-07-01".
// The first active match in list order wins.
const SupplyContract* coveringContract(const SupplyConfig& config, const QString& effective)
{
    if (effective.isEmpty())
        return nullptr;
    for (const SupplyContract& contract : config.contracts) {
        if (contract.active && contract.from <= effective && contract.until > effective)
            return &contract;
    }
    return nullptr;
}

} // namespace

SupplyProposal::SupplyProposal(SupplyStore& store, SupplyComponent component, QString month, QWidget* parent)
    : QWidget(parent), m_store(store), m_component(std::move(component)), m_month(std::move(month))
{
    setObjectName(QStringLiteral("supplyProposal"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_caption = Style::named(Style::label(QString(), Style::TextStyle::caption, this),
                             QStringLiteral("supplyProposalCaption"));
    column->addWidget(m_caption);
    m_confirmRow = new QWidget(this);
    auto* row = new FlowLayout(m_confirmRow);
    m_day = Style::field(QStringLiteral("Wirksam ab YYYY-MM-DD"), QStringLiteral("supplyProposalDay"),
                         m_confirmRow);
    m_day->setFixedWidth(200);
    // Typing updates the caption but never hides the field being typed in.
    connect(m_day, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_effective = text;
        redraw(false);
    });
    m_confirm = Style::button(QStringLiteral("Datum und Satz bestätigen"),
                              QStringLiteral("supplyProposalConfirm"), m_confirmRow);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Looked up again on the click, because typing leaves the button visible even when no
        // contract covers the day.
        const SupplyContract* contract = coveringContract(m_store.config(), m_effective);
        if (!contract)
            return;
        QCoro::connect(m_store.acceptStatutory(m_component, m_effective, contract->id), &m_store, [] {});
    });
    row->addWidget(m_day);
    row->addWidget(m_confirm);
    column->addWidget(m_confirmRow);
    m_effective = m_month + QStringLiteral("-01");
    m_day->setText(m_effective);
    connect(&store, &SupplyStore::configChanged, this, [this] { redraw(); });
    redraw();
}

// Each showing starts again from the first of the month, dropping a day typed earlier.
void SupplyProposal::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_effective = m_month + QStringLiteral("-01");
    m_day->setText(m_effective);
    redraw();
}

void SupplyProposal::redraw(bool rows)
{
    const SupplyContract* contract = coveringContract(m_store.config(), m_effective);
    std::optional<double> current;
    if (contract) {
        // Searched from the end, so of several entries with the same code the last one gives the
        // old value; with none, the caption says "offen".
        for (auto it = contract->components.crbegin(); it != contract->components.crend(); ++it) {
            if (it->code == m_component.code) {
                current = it->value;
                break;
            }
        }
    }
    m_caption->setText(m_component.name + QStringLiteral(": bisher ") + supplyNumber(current) +
                       QStringLiteral(" → neu ") + supplyNumber(m_component.value) + QLatin1Char(' ') +
                       SupplyKinds::rawValue(m_component.kind) + QStringLiteral(" · bekannt bis ") +
                       m_component.until);
    if (rows)
        m_confirmRow->setVisible(contract && SupplyStore::isStatutory(m_component));
}
