/*
 * Lays out the contract model once, in the constructor, from a copy that cannot change afterwards;
 * there is no update path. From top to bottom come the assumption, a grid with one row per
 * contract, the notes, two source links and a closing remark. The widgets carry object names, by
 * which they can be found. The one conversion is lastDay, which turns a contract's exclusive end
 * into the inclusive date the heading promises.
 */
#include "AnnualCOCITERView.h"

#include "PVFields.h"
#include "core/Dates.h"
#include "ui/views/Style.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using Style::named;
using Style::TextStyle;

// The model is moved into the member, so the body must read m_history; the parameter is left
// without reliable content.
AnnualCOCITERView::AnnualCOCITERView(AnnualCOCITER history, QWidget* parent)
    : QGroupBox(Style::shownText(QStringLiteral("Vertragsverlauf · zunächst zwei Jahre, danach jährlich")),
                parent),
      m_history(std::move(history))
{
    setObjectName(QStringLiteral("annualModel"));
    setAccessibleName(QStringLiteral("Vertragsverlauf · zunächst zwei Jahre, danach jährlich"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    column->addWidget(named(Style::label(m_history.assumption, TextStyle::callout, this),
                            QStringLiteral("annualAssumption")));

    auto* table = named(new QWidget(this), QStringLiteral("annualContracts"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(8);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QStringList headers = {QStringLiteral("Von"), QStringLiteral("Bis einschließlich"),
                                 QStringLiteral("Zugeordnete Karte"), QStringLiteral("Vertragsart")};
    // Within this loop the name column is the grid index and hides the layout of the same name
    // outside.
    for (int column = 0; column < headers.size(); ++column) {
        QLabel* header =
            named(Style::label(headers[column], TextStyle::headline, table), QStringLiteral("annualHeader"));
        header->setWordWrap(false);
        grid->addWidget(header, 0, column);
    }
    // Row 0 holds the headings, so the contracts start at 1.
    int row = 1;
    for (const AnnualCOCITER::Contract& contract : m_history.contracts) {
        const auto cell = [table](const QString& text, const QString& name) {
            QLabel* label = named(new QLabel(text, table), name);
            // A QLabel guesses the format by default; plain text makes it show any markup in the
            // stored values literally.
            label->setTextFormat(Qt::PlainText);
            return label;
        };
        grid->addWidget(cell(contract.start, QStringLiteral("annualStart")), row, 0);
        grid->addWidget(cell(lastDay(contract.end), QStringLiteral("annualLastDay")), row, 1);
        grid->addWidget(
            PVFields::link(contract.cardMonth, contract.source, QStringLiteral("annualCard"), table), row, 2);
        grid->addWidget(cell(contract.kind, QStringLiteral("annualKind")), row, 3);
        ++row;
    }
    column->addWidget(table);

    column->addWidget(named(Style::secondaryLabel(m_history.notes, TextStyle::caption, this),
                            QStringLiteral("annualNotes")));
    column->addWidget(PVFields::link(QStringLiteral("Allgemeine Verlängerungsbedingungen: COCITER"),
                                     m_history.renewalSource, QStringLiteral("annualRenewalLink"), this));
    column->addWidget(PVFields::link(QStringLiteral("Erneuerbarenquoten ab 2025: SPW"), m_history.quotaSource,
                                     QStringLiteral("annualQuotaLink"), this));
    column->addWidget(named(Style::label(QStringLiteral("Nur die Modellrechnung wird umgestellt. "
                                                        "Abrechnungsverträge, Zahlungen und Investitionen "
                                                        "bleiben erhalten."),
                                         TextStyle::caption, this),
                            QStringLiteral("annualClosing")));
    column->addStretch(1);
}

// A period ending exclusively on 2027-01-01 is shown as lasting until 2026-12-31. Text that does
// not parse is shown unchanged, so the cell still tells what is stored.
QString AnnualCOCITERView::lastDay(const QString& end)
{
    const std::optional<QDate> day = Dates::parse(end);
    return day ? Dates::key(day->addDays(-1)) : end;
}
