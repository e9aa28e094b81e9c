/*
 * Shows the prepared energy rows in a read-only table, with an order button above and a row count
 * and totals below. The button merely flips the order flag in the shared state; the state's
 * signals then lead back to showRows, which refills model, button text and footer together. Column
 * widths are worked out again whenever the viewport is resized, and the copy shortcut puts the
 * selected cells on the clipboard.
 */
#include "DataTablePage.h"

#include "OverviewNotice.h"
#include "overview/DataTable.h"
#include "overview/DataTableModel.h"
#include "overview/OverviewState.h"
#include "ui/views/Style.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <map>

using Style::TextStyle;

DataTablePage::DataTablePage(OverviewState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("dataTablePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new OverviewNotice(this));

    auto* header = new QHBoxLayout;
    QLabel* units = Style::secondaryLabel(QStringLiteral("Alle Energiewerte in kWh · * Teilwerte"),
                                          TextStyle::caption, this);
    units->setWordWrap(false);
    header->addWidget(units);
    header->addStretch();
    m_order = new QPushButton(this);
    m_order->setObjectName(QStringLiteral("orderButton"));
    connect(m_order, &QPushButton::clicked, this, [this] { m_state.setReverse(!m_state.reverse()); });
    header->addWidget(m_order);
    column->addLayout(header);

    m_model = new DataTableModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("dataTable"));
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->setSortingEnabled(false);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    // The columns share the width, none narrower than its ideal width; a
    // narrower table scrolls sideways rather than widen the window.
    m_table->viewport()->installEventFilter(this);
    // The model must be set before this, because the header has no sections to size without one.
    fitColumns();
    auto* copy = new QAction(m_table);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut acts only while the table itself has the focus, so copying in another widget is
    // left alone. It works only once the action is added to the table below.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    m_table->addAction(copy);
    column->addWidget(m_table, 1);

    auto* footer = new QHBoxLayout;
    m_count = Style::secondaryLabel(QString(), TextStyle::callout, this);
    m_count->setObjectName(QStringLiteral("rowCount"));
    footer->addWidget(m_count);
    footer->addStretch();
    m_totals = Style::label(QString(), TextStyle::callout, this);
    m_totals->setObjectName(QStringLiteral("totals"));
    m_totals->setWordWrap(false);
    footer->addWidget(m_totals);
    column->addLayout(footer);

    connect(&state, &OverviewState::prepared, this, [this] { showRows(); });
    connect(&state, &OverviewState::reverseChanged, this, [this] { showRows(); });
    showRows();
}

bool DataTablePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // The resize is passed on and not consumed, so the table still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void DataTablePage::fitColumns()
{
    int ideal = 0;
    for (const DataTable::Column& column : DataTable::columns())
        ideal += column.idealWidth;
    QHeaderView* columns = m_table->horizontalHeader();
    // With ideal widths adding up to 600, a viewport of 700 stretches the columns, while one of
    // 500 gives them their ideal widths and scrolls.
    const bool share = m_table->viewport()->width() >= ideal;
    // The mode is set before the widths because a stretched section ignores sizes set by the
    // program. In the narrow case the user can drag columns, but the next resize restores the
    // ideal widths.
    columns->setSectionResizeMode(share ? QHeaderView::Stretch : QHeaderView::Interactive);
    if (!share) {
        for (int i = 0; i < int(DataTable::columns().size()); ++i)
            columns->resizeSection(i, DataTable::columns()[i].idealWidth);
    }
}

void DataTablePage::showRows()
{
    // The order applies to the shown rows; the totals below are taken from the filtered rows and
    // do not depend on it.
    const QList<EnergyRow> shown = DataTable::displayed(m_state.buckets(), m_state.reverse());
    m_model->setRows(shown, m_state.resolution());
    m_order->setText(DataTable::orderTitle(m_state.reverse()));
    m_count->setText(DataTable::footerCount(shown.size()));
    m_totals->setText(DataTable::footerTotals(m_state.filtered()));
}

void DataTablePage::copySelection() const
{
    // Selected cells as tab-separated lines, as spreadsheets paste them.
    std::map<int, std::map<int, QString>> cells;
    // The nested maps sort by row and then by column, since the selection model promises no order.
    // Unselected cells leave no empty field: with columns 0 and 2 selected, a line holds two
    // fields.
    for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes())
        cells[index.row()][index.column()] = index.data().toString();
    QStringList lines;
    for (const auto& [row, columns] : cells) {
        QStringList fields;
        for (const auto& [column, text] : columns)
            fields << text;
        lines << fields.join(QLatin1Char('\t'));
    }
    // With nothing selected the clipboard keeps what it had.
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}
