/*
 * Lists billing periods as rows of a read-only table and reports the one the user picks by its
 * start day. setPeriods() fills the rows, or leaves them alone when the data is unchanged, and
 * then lets select() match the highlight. A choice leaves as periodChosen with the key stored in
 * the row's first cell. Filling and highlighting run with the table's signals blocked, so updates
 * from outside are not reported as choices.
 */
#include "BillingHistoryTable.h"

#include "BillingText.h"
#include "ui/views/Style.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

using Style::TextStyle;

namespace {

// The header knows one minimum for all its sections, so only the smallest minimum in the list, 80,
// acts as the limit. The ideal is the width a column starts with.
struct Column
{
    const char* title;
    int minimum;
    int ideal;
};

// The order is binding: setPeriods() addresses the columns by index, 0 to 7, so moving or adding
// an entry needs the same change there.
constexpr Column columns[] = {
    {"Von", 90, 105},        {"Bis", 90, 105},
    {"Startstand", 90, 100}, {"End-/letzter Stand", 115, 130},
    {"Stand vom", 90, 105},  {"Zählerdifferenz", 105, 115},
    {"Puffer", 80, 90},      {"Status", 100, 115},
};

// Keeps the raw day key beside the formatted date, so a row can be identified without parsing its
// text.
constexpr int startDayRole = Qt::UserRole + 1;

QTableWidgetItem* textCell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem* numberCell(double value)
{
    return textCell(BillingText::number(value), Qt::AlignRight | Qt::AlignVCenter);
}

// A meter change outranks the end: a closed period with a change in it still shows the change.
QString status(const BillingPeriodSummary& period)
{
    if (period.interrupted)
        return QStringLiteral("Zählerwechsel");
    return period.end ? QStringLiteral("Abgeschlossen") : QStringLiteral("Laufend");
}

} // namespace

BillingHistoryTable::BillingHistoryTable(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("billingHistoryTable"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* heading = Style::label(QStringLiteral("Historische Ablesezeiträume"), TextStyle::title2, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Neueste zuerst · Alle Zählerstände und Differenzen in kWh · Eine Zeile auswählen, um "
                       "ihre Graphen oben anzuzeigen."),
        TextStyle::caption, this));

    m_table = new QTableWidget(0, int(std::size(columns)), this);
    m_table->setObjectName(QStringLiteral("billingHistory"));
    QStringList titles;
    for (const Column& c : columns)
        titles.append(QString::fromUtf8(c.title));
    m_table->setHorizontalHeaderLabels(titles);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    // The hidden vertical header still sets the row height. heightFor() counts with the same 30,
    // so the two must change together.
    m_table->verticalHeader()->setDefaultSectionSize(30);
    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(
        std::min_element(std::begin(columns), std::end(columns), [](auto& a, auto& b) {
            return a.minimum < b.minimum;
        })->minimum);
    for (int i = 0; i < int(std::size(columns)); ++i)
        header->resizeSection(i, columns[i].ideal);
    header->setStretchLastSection(true);
    column->addWidget(m_table);
    // Whole rows are selected, so the first selected item is enough to find the row. A cleared
    // selection is not reported.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> chosen = m_table->selectedItems();
        if (!chosen.isEmpty())
            emit periodChosen(m_table->item(chosen.first()->row(), 0)->data(startDayRole).toString());
    });

    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Abgeschlossene Zeiträume verwenden die offiziellen Ablesestände. Beim laufenden "
                       "Zeitraum gilt der "
                       "letzte gespeicherte Stand (Datum in „Stand vom“). Zählerdifferenz = Endstand − "
                       "Startstand: positiv "
                       "Netzbezug, negativ Einspeisung. Puffer hat das umgekehrte Vorzeichen. Bei "
                       "Zählerwechsel wird keine "
                       "Gesamtdifferenz berechnet; der angezeigte letzte Stand liegt vor dem Wechsel."),
        TextStyle::caption, this));
    setPeriods({}, std::nullopt);
}

// Three periods take 30 * 3 + 48 = 138.
int BillingHistoryTable::heightFor(qsizetype periods)
{
    // Without a cap: with a height of its own the table would be a second
    // scroller inside the page, which scrolls down to every period itself.
    return int(30 * periods + 48);
}

// The flag tells the colouring which sign is the good one. A start of 1000 and a latest value of
// 900 give a difference of -100 and a buffer of 100, the same result with opposite signs; hence
// false for the one column and true for the other.
QTableWidgetItem* BillingHistoryTable::signedCell(std::optional<double> value, bool positiveIsBuffer,
                                                  const QColor& secondary)
{
    if (!value) {
        QTableWidgetItem* item = textCell(QStringLiteral("—"), Qt::AlignRight | Qt::AlignVCenter);
        item->setForeground(secondary);
        return item;
    }
    QTableWidgetItem* item = numberCell(*value);
    item->setForeground(BillingText::signedColor(*value, positiveIsBuffer));
    return item;
}

void BillingHistoryTable::setPeriods(const QList<BillingPeriodSummary>& periods,
                                     const std::optional<QString>& selected)
{
    // A click on a row lands here while the table still handles it: keep its items.
    if (periods == m_periods && m_table->rowCount() == periods.size()) {
        select(selected);
        return;
    }
    // The copy serves the comparison on the next call, and select() finds the row of a day by its
    // index in it, so it has to be replaced before select() runs.
    m_periods = periods;
    // Replacing rows can change the selection, which would otherwise go out as periodChosen.
    const QSignalBlocker quiet(m_table);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);

    m_table->clearContents();
    m_table->setRowCount(int(periods.size()));
    for (int row = 0; row < int(periods.size()); ++row) {
        const BillingPeriodSummary& period = periods[row];
        QTableWidgetItem* from = textCell(BillingText::date(period.start.day));
        from->setData(startDayRole, period.start.day);
        m_table->setItem(row, 0, from);
        m_table->setItem(
            row, 1, textCell(period.end ? BillingText::date(period.end->day) : QStringLiteral("laufend")));
        m_table->setItem(row, 2, numberCell(period.start.value));
        m_table->setItem(row, 3, numberCell(period.latest.value));
        m_table->setItem(row, 4, textCell(BillingText::date(period.latest.day)));
        m_table->setItem(row, 5, signedCell(period.delta(), false, secondary));
        m_table->setItem(row, 6, signedCell(period.buffer(), true, secondary));
        m_table->setItem(row, 7, textCell(status(period)));
    }
    // The height follows the number of rows, so it is set again after each refill.
    m_table->setFixedHeight(heightFor(periods.size()));
    select(selected);
}

// With no day asked for, or one that no period starts on, the row stays -1 and the highlight is
// cleared.
void BillingHistoryTable::select(const std::optional<QString>& selected)
{
    const QSignalBlocker quiet(m_table);
    int selectedRow = -1;
    for (int row = 0; row < int(m_periods.size()); ++row) {
        if (selected && m_periods[row].start.day == *selected)
            selectedRow = row;
    }
    // A row that is already selected is not selected again. That is the case after a click that
    // comes back through the page, while the table is still handling it.
    const QModelIndexList current = m_table->selectionModel()->selectedRows();
    if (selectedRow < 0)
        m_table->clearSelection();
    else if (current.isEmpty() || current.first().row() != selectedRow)
        m_table->selectRow(selectedRow);
}
