/*
 * Shows month values as a grid with one column per year, twelve month rows and a row of sums. The
 * model turns the values into finished texts when they are set, so painting and measuring merely
 * look them up. Setting values runs in a fixed order: fill the model, measure columns and rows,
 * then fit the widget's own size to them. The view is sized to show its rows without vertical
 * scrolling, and an event filter paints a caption into the corner between the headers.
 */
#include "YearComparisonTable.h"

#include "core/Dates.h"
#include "ui/views/Style.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cmath>

namespace {

// Rows 0 to 11 are the months, so this is both the index of the sums row and the number of months
// above it.
constexpr int totalsRow = 12;
constexpr int columnGap = 14;

// What a cell shows and whether it is dimmed: partial sums and gaps are.
struct Cell
{
    QString text;
    bool secondary = false;
};

// Keeps the cells row after row in one flat list whose width is the number of years. Years and
// cells must therefore change together, within one model reset.
class MonthValues : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setValues(const QList<YearMonthValue>& values, const QList<int>& years)
    {
        beginResetModel();
        m_years = years;
        // Finds a month's entry without searching the list for each cell. The pointers lead into
        // the caller's list and are not kept beyond this call. If a month occurs twice, its first
        // entry counts.
        QHash<std::pair<int, int>, const YearMonthValue*> first;
        first.reserve(values.size());
        for (const YearMonthValue& v : values)
            if (!first.contains(std::pair(v.year, v.month)))
                first.insert(std::pair(v.year, v.month), &v);
        m_cells.clear();
        // Thirteen rows for each year: three years make 39 cells. Clearing first makes the cells
        // start out blank.
        m_cells.resize((totalsRow + 1) * m_years.size());
        for (qsizetype column = 0; column < m_years.size(); ++column) {
            // Stays empty until a complete month is found, so a year without one reads "— (0)" and
            // cannot be mistaken for a sum of zero.
            std::optional<double> sum;
            int count = 0;
            for (int month = 1; month <= 12; ++month) {
                Cell& cell = at(month - 1, column);
                const YearMonthValue* entry = first.value(std::pair(m_years[column], month));
                if (entry && entry->value) {
                    cell = {YearComparisonTable::number(entry->value), false};
                    // Adds the unrounded value, so the sum can differ from that of the rounded
                    // texts: two months of 10.4 show 10 and 10, and their sum 20.8 shows 21.
                    sum = sum.value_or(0) + *entry->value;
                    ++count;
                } else if (entry && entry->partial) {
                    // A partial sum of 210 with 12 of 31 days known reads "210 (12/31)". It is
                    // dimmed and left out of the year's sum.
                    cell = {QStringLiteral("%1 (%2/%3)")
                                .arg(YearComparisonTable::number(entry->partial))
                                .arg(entry->knownDays)
                                .arg(entry->expectedDays),
                            true};
                } else {
                    cell = {QStringLiteral("—"), true};
                }
            }
            at(totalsRow,
               column) = {QStringLiteral("%1 (%2)").arg(YearComparisonTable::number(sum)).arg(count), false};
        }
        endResetModel();
    }

    // Tells the view nothing about the change, which suffices because the constructor calls it
    // before the model is set.
    void setColors(const QColor& primary, const QColor& secondary, const QFont& bold)
    {
        m_primary = primary;
        m_secondary = secondary;
        m_bold = bold;
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A table has no child rows, so a valid parent has none; the column count follows the same
        // rule.
        return parent.isValid() ? 0 : totalsRow + 1;
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_years.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // With three years, row 2 and column 1 lead to cell 2 * 3 + 1 = 7.
        const Cell& cell = m_cells[qsizetype(index.row()) * m_years.size() + index.column()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return cell.text;
        case Qt::TextAlignmentRole:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            return cell.secondary ? m_secondary : m_primary;
        // An empty answer lets the view use its own font, so just the sums row is bold.
        case Qt::FontRole:
            return index.row() == totalsRow ? QVariant(m_bold) : QVariant();
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        const bool years = orientation == Qt::Horizontal;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // A section past the last year gives an empty text, so the header can be asked even
            // while there are no years.
            if (years)
                return section < m_years.size() ? QString::number(m_years[section]) : QString();
            return section == totalsRow ? YearComparisonTable::totalsText
                                        : YearComparisonMath::monthNames().value(section);
        case Qt::TextAlignmentRole:
            return int((years ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // Years and the sums row have bold headers. measure() and the corner's painting fetch the
        // bold font through this role.
        case Qt::FontRole:
            return years || section == totalsRow ? QVariant(m_bold) : QVariant();
        default:
            return {};
        }
    }

private:
    Cell& at(int row, qsizetype column) { return m_cells[row * m_years.size() + column]; }

    QList<int> m_years;
    QList<Cell> m_cells;
    QColor m_primary;
    QColor m_secondary;
    QFont m_bold;
};

// The cast is unchecked and holds because the constructor sets a MonthValues. With another model,
// such as a sorting proxy, it would be undefined behaviour.
MonthValues* monthValues(const QTableView* view)
{
    return static_cast<MonthValues*>(view->model());
}

} // namespace

YearComparisonTable::YearComparisonTable(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("yearComparisonGrid"));
    setAccessibleName(QStringLiteral("Monatswerte"));
    auto* model = new MonthValues(this);
    // The dimmed colour is the text colour made translucent. Both are taken from the palette once,
    // here.
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.62f);
    model->setColors(palette().color(QPalette::Text), secondary,
                     Style::font(Style::TextStyle::headline, font()));
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // fit() makes the widget as high as its rows, so there is nothing to scroll vertically.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Fixed sections cannot be dragged by the user, so the sizes set by measure() stay in force.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setHighlightSections(false);

    // The corner stands above the month names: it names them.
    m_corner = findChild<QAbstractButton*>();
    // The corner is an internal child of QTableView and is looked up by type, so the code copes
    // with not finding one.
    if (m_corner) {
        m_corner->setAccessibleName(cornerText);
        m_corner->installEventFilter(this);
    }
}

// Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. A value of -0.4 rounds to
// negative zero, which compares equal to 0 and is replaced by a plain 0 before it is formatted.
QString YearComparisonTable::number(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("—");
    double rounded = std::round(*value);
    if (rounded == 0)
        rounded = 0; // never "-0"
    return Dates::locale().toString(rounded, 'f', 0);
}

// The order counts: measure() reads the new texts from the model, and fit() adds up the section
// sizes that measure() has set.
void YearComparisonTable::setValues(const QList<YearMonthValue>& values, const QList<int>& years)
{
    monthValues(this)->setValues(values, years);
    measure();
    fit();
}

void YearComparisonTable::measure()
{
    // Columns as wide as their widest text and 14 apart, rows as high as a
    // line. The texts are measured here, a cell of each kind through the
    // delegate and the headers for their margins: asking the view for every
    // cell's size hint took longer than the rest of the page for a long history.
    const MonthValues* values = monthValues(this);
    const int columns = values->columnCount();
    // Without years there is no cell to take as a sample, and the sizes stay as they are.
    if (columns == 0)
        return;
    const QFontMetrics plain(font());
    const QFontMetrics bold(values->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>());
    const auto text = [values](int row, int column) {
        return values->data(values->index(row, column), Qt::DisplayRole).toString();
    };
    const QModelIndex sample = values->index(0, 0);
    // What the delegate adds around a text: a size hint of 46 for a text 40 wide leaves 6. The
    // first cell stands for the others, as the margin does not depend on the text.
    const int cellMargin = sizeHintForIndex(sample).width() - plain.horizontalAdvance(text(0, 0));
    const int headerMargin =
        horizontalHeader()->sectionSizeHint(0) -
        bold.horizontalAdvance(values->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString());
    QHash<QString, int> advances; // many cells read alike, "—" most of all
    const auto plainAdvance = [&advances, &plain](const QString& shown) {
        auto known = advances.constFind(shown);
        if (known == advances.cend())
            known = advances.insert(shown, plain.horizontalAdvance(shown));
        return *known;
    };
    for (int column = 0; column < columns; ++column) {
        int widest =
            bold.horizontalAdvance(values->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
            headerMargin;
        // The month rows use the plain font and the cached widths. The sums row is bold and is
        // measured separately, since the cache holds plain widths.
        for (int row = 0; row < totalsRow; ++row)
            widest = std::max(widest, plainAdvance(text(row, column)) + cellMargin);
        widest = std::max(widest, bold.horizontalAdvance(text(totalsRow, column)) + cellMargin);
        setColumnWidth(column, widest + columnGap);
    }
    // One height for the whole grid: the largest among a plain cell, a bold cell and their two row
    // headers, so that no kind of row is clipped.
    const int line =
        std::max({sizeHintForIndex(sample).height(), sizeHintForIndex(values->index(totalsRow, 0)).height(),
                  verticalHeader()->sectionSizeHint(0), verticalHeader()->sectionSizeHint(totalsRow)});
    for (int row = 0; row <= totalsRow; ++row)
        verticalHeader()->resizeSection(row, line);
}

void YearComparisonTable::resizeEvent(QResizeEvent* event)
{
    // A new width can make the horizontal scroll bar necessary or superfluous, so the height is
    // worked out again. The height set there depends on the width and not on the old height, so
    // the resize it causes settles on the same result.
    QTableView::resizeEvent(event);
    fit();
}

void YearComparisonTable::fit()
{
    // Every row shows; a bar to scroll sideways only where the years need one.
    const int frame = 2 * frameWidth();
    const int rowHeaderWidth = verticalHeader()->sizeHint().width();
    const int contentWidth = frame + rowHeaderWidth + horizontalHeader()->length();
    // Keeps a wide page from stretching the grid beyond its columns.
    setMaximumWidth(contentWidth);
    // With 600 of content in a width of 480 the scroll bar appears, and its height is added so
    // that it does not cover the sums row.
    const int bar = contentWidth > width() ? horizontalScrollBar()->sizeHint().height() : 0;
    setFixedHeight(frame + horizontalHeader()->sizeHint().height() + verticalHeader()->length() + bar);
}

bool YearComparisonTable::eventFilter(QObject* watched, QEvent* event)
{
    // Takes over the corner's paint events alone; other events go on to the base class.
    if (watched != m_corner || event->type() != QEvent::Paint)
        return QTableView::eventFilter(watched, event);
    QStyleOptionHeader option;
    option.initFrom(m_corner);
    option.rect = m_corner->rect();
    option.text = cornerText;
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Lets the style draw the corner as a header section standing by itself, without neighbours to
    // join.
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Enabled;
    option.state &= ~QStyle::State_Sunken;
    QPainter painter(m_corner);
    painter.setFont(monthValues(this)->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>());
    // Has to follow setFont(), so that the style lays out the text with the bold font's measures.
    option.fontMetrics = painter.fontMetrics();
    m_corner->style()->drawControl(QStyle::CE_Header, &option, &painter, m_corner);
    // Reports the event as handled; otherwise the button would go on to paint itself over the
    // caption.
    return true;
}
