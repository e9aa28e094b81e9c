/*
 * Shows two things: past PV yields by year as chart, table and yield per kWp, and scenarios for
 * the meter balance at the next reading. refresh() computes the comparison once, passes it to
 * showComparison() and showRatings(), then lets showBalance() prepare the scenarios. These methods
 * build the first rows at once and leave the rest in m_years and m_scenarios, with m_nextYear and
 * m_nextScenario marking the progress. The single-shot timer m_slices then calls buildSlice()
 * until both lists are used up. A changed planning configuration refreshes only the ratings, and
 * changed chart settings redraw only the chart.
 */
#include "SeasonalView.h"

#include "PlantRatingsEditor.h"
#include "core/Dates.h"
#include "feeds/FeedStore.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningStore.h"
#include "planning/PlanningText.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <qcoro/qcorotask.h>

using Style::TextStyle;

namespace {

constexpr double paleOpacity = 0.45;
// Rows built at once; the rest follow a few milliseconds a turn so the window
// paints in between.
constexpr int firstRows = 6;
constexpr qint64 sliceBudgetMs = 3;

// Marks incomplete data by transparency alone, so a pale mark keeps the colour of its plant and
// still matches the legend.
QColor shade(QColor color, bool complete)
{
    color.setAlphaF(complete ? 1.0f : float(paleOpacity));
    return color;
}

// The base of the labels here. Plain text keeps characters such as < or & in the content literal,
// and the object name makes the label findable.
QLabel* text(const QString& content, TextStyle style, const QString& name, QWidget* parent,
             bool secondary = false)
{
    QLabel* label =
        secondary ? Style::secondaryLabel(content, style, parent) : Style::label(content, style, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A table cell: a line of its own, so the table's layout need not measure
// each of its many labels for every width it tries.
QLabel* cellText(const QString& content, TextStyle style, const QString& name, QWidget* parent,
                 bool secondary = false)
{
    QLabel* label = text(content, style, name, parent, secondary);
    label->setWordWrap(false);
    return label;
}

// Hands back two things: the framed card as the result, and its layout through column, which must
// not be null. The caller fills the layout and places the card.
QFrame* box(const QString& name, QWidget* parent, QVBoxLayout** column)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    Style::makeCard(frame);
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(12, 12, 12, 12);
    (*column)->setSpacing(16);
    return frame;
}

QWidget* boxTitle(const QString& title, const QString& symbol, const QString& name, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    row->setAccessibleName(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::symbol(symbol).pixmap(20, 20));
    layout->addWidget(icon);
    QLabel* label = text(title, TextStyle::title2, name + QStringLiteral("Text"), row);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label, 1);
    return row;
}

// The small square is a pixmap filled with the same palette colour the chart uses, so the
// hand-made legend can stand in for the chart's own, which is hidden.
QWidget* legendEntry(const QString& title, const QColor& color, QWidget* parent)
{
    auto* entry = new QWidget(parent);
    entry->setAccessibleName(title);
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QPixmap square(10, 10);
    square.fill(color);
    auto* icon = new QLabel(entry);
    icon->setPixmap(square);
    layout->addWidget(icon);
    layout->addWidget(Style::label(title, TextStyle::caption, entry));
    return entry;
}

// The yield of one plant in one year, over its day count.
QWidget* yieldCell(double value, int days, int expected, const QString& name, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setObjectName(name);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QString first;
    QString second;
    // No recorded day is shown as missing data, not as 0 kWh, because a zero would read as a
    // measured yield. With 60 of 75 days the second line says "60/75 Tage · Teilwert"; with 75 of
    // 75 it says "vollständig".
    if (days < 1) {
        first = QStringLiteral("— · keine Messdaten");
        second = QStringLiteral("0/%1 Tage erfasst").arg(expected);
    } else {
        first = PlanningText::n(value) + QStringLiteral(" kWh");
        second = QStringLiteral("%1/%2 Tage · ").arg(days).arg(expected) +
                 (days == expected ? QStringLiteral("vollständig") : QStringLiteral("Teilwert"));
    }
    column->addWidget(cellText(first, TextStyle::body, QStringLiteral("value"), cell));
    column->addWidget(cellText(second, TextStyle::caption, QStringLiteral("days"), cell, true));
    // Joins both lines, so the cell is announced with its value and its day count together.
    cell->setAccessibleName(first + QStringLiteral(", ") + second);
    return cell;
}

// An id without an array gives 0, which ratio() treats as no rating.
double kWpOf(const QList<SolarArray>& arrays, const QString& id)
{
    for (const SolarArray& array : arrays)
        if (array.id == id)
            return array.kWp;
    return 0;
}

// Needs at least one measured day and a positive rating, which also rules out a division by zero.
// 4500 kWh on 9 kWp give 500 kWh/kWp; the same yield with a rating of 0 gives no value.
std::optional<double> ratio(double kWh, int days, double kWp)
{
    if (days > 0 && kWp > 0)
        return kWh / kWp;
    return std::nullopt;
}

} // namespace

// Puts a plus before positive values, since the sign carries the meaning of a balance. Negative
// values get their minus from the number formatting. The comparison with zero also holds for -0.0,
// so passing the literal 0.0 avoids a stray minus sign.
QString SeasonalView::signedNumber(double value)
{
    if (value > 0)
        return QStringLiteral("+") + PlanningText::n(value);
    if (value == 0)
        return PlanningText::n(0.0);
    return PlanningText::n(value);
}

// Builds the frame of both boxes once; later updates replace only what hangs in the member columns
// and the texts of the member labels. An empty clock falls back to the current UTC time. A
// supplied one decides which day counts as today, in the comparison as well as in the texts.
SeasonalView::SeasonalView(FeedStore& feeds, MeterStore& meter, BillingStore& billing,
                           PlanningStore& planning, QWidget* parent, Clock clock)
    : QWidget(parent), m_feeds(feeds), m_meter(meter), m_billing(billing), m_planning(planning),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    setObjectName(QStringLiteral("seasonalView"));
    setAccessibleName(QStringLiteral("Erzeugung & Zählerszenarien"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    // Box 1: the years of PV generation.
    QVBoxLayout* first = nullptr;
    QFrame* comparison = box(QStringLiteral("seasonalComparison"), this, &first);
    first->addWidget(boxTitle(QStringLiteral("1 · Bisherige PV-Erzeugung vergleichen"),
                              QStringLiteral("sun.max.fill"), QStringLiteral("comparisonTitle"), comparison));
    m_window = text(QString(), TextStyle::body, QStringLiteral("comparisonWindow"), comparison);
    first->addWidget(m_window);

    auto* legend = new QWidget(comparison);
    legend->setObjectName(QStringLiteral("comparisonLegend"));
    auto* legendFlow = new FlowLayout(legend);
    legendFlow->setContentsMargins(0, 0, 0, 0);
    legendFlow->addWidget(legendEntry(QStringLiteral("Haus"), EnergyPalette::house(), legend));
    legendFlow->addWidget(legendEntry(QStringLiteral("Atelier"), EnergyPalette::studio(), legend));
    legendFlow->addWidget(Style::secondaryLabel(QStringLiteral("Blasse Darstellung = unvollständige Daten"),
                                                TextStyle::caption, legend));
    first->addWidget(legend);

    // The view takes ownership of the chart. The chart object stays the same for the life of the
    // page, and drawChart() exchanges only its series and axes.
    m_chart = new QChartView(new QChart);
    m_chart->setObjectName(QStringLiteral("comparisonChart"));
    m_chart->setAccessibleName(QStringLiteral("PV-Jahresvergleich"));
    ChartSurface::prepare(m_chart);
    m_chart->setFixedHeight(240);
    m_chart->chart()->legend()->hide();
    m_tools = new ChartTools(m_chart, QStringLiteral("PV-Jahresvergleich"), QString(), comparison);
    first->addWidget(m_tools);

    // An empty holder at first: showComparison() puts a new grid into it on each refresh.
    m_table = new QWidget(comparison);
    m_table->setObjectName(QStringLiteral("yieldTable"));
    m_tableColumn = new QVBoxLayout(m_table);
    m_tableColumn->setContentsMargins(0, 0, 0, 0);
    first->addWidget(m_table);

    first->addWidget(
        text(QStringLiteral("Fehlende Messwerte sind kein Nullertrag. Teilwerte werden nicht "
                            "hochgerechnet. Später installierte Anlagen und Jahre mit Messlücken "
                            "sind nur eingeschränkt vergleichbar."),
             TextStyle::callout, QStringLiteral("comparisonNote"), comparison, true));

    auto* ratings = new QWidget(comparison);
    auto* ratingsColumn = new QVBoxLayout(ratings);
    ratingsColumn->setContentsMargins(0, 8, 0, 0);
    ratingsColumn->setSpacing(10);
    ratingsColumn->addWidget(
        text(QStringLiteral("kWp = installierte Modulleistung. Diese Eingabe ändert nur den "
                            "Größenvergleich; sie ist nicht die abgerechnete "
                            "Wechselrichterleistung in kVA."),
             TextStyle::callout, QStringLiteral("ratingsIntro"), ratings));
    // A container of its own for the ratings editors, so showRatings() can empty its layout
    // without touching the texts and the button around it.
    auto* editors = new QWidget(ratings);
    m_editorsColumn = new QVBoxLayout(editors);
    m_editorsColumn->setContentsMargins(0, 0, 0, 0);
    m_editorsColumn->setSpacing(10);
    ratingsColumn->addWidget(editors);
    QPushButton* save =
        Style::button(QStringLiteral("Anlagengrößen speichern"), QStringLiteral("savePlantSizes"), ratings);
    // The editors have already written their values into the configuration in memory; the click
    // only saves it. The coroutine lambda captures nothing and takes the store as a parameter:
    // parameters are copied into the coroutine's frame, whereas captures would live in the lambda
    // object, which ends with this handler, possibly before the save does. The QPointer reads as
    // null if the store is gone.
    connect(save, &QPushButton::clicked, this, [this] {
        // The store reports success or failure itself.
        auto saving = [](QPointer<PlanningStore> store) -> QCoro::Task<void> {
            if (store)
                co_await store->save();
        };
        // Keeps this view as the context of the continuation. The continuation is empty because
        // nothing on this page depends on the end of the save.
        QCoro::connect(saving(QPointer<PlanningStore>(&m_planning)), this, [] {});
    });
    ratingsColumn->addWidget(save, 0, Qt::AlignLeft);
    m_perKWp = text(QString(), TextStyle::body, QStringLiteral("perKWp"), ratings);
    ratingsColumn->addWidget(m_perKWp);
    ratingsColumn->addWidget(
        text(QStringLiteral("Berechnung: bekannte kWh ÷ eingetragene kWp. Bei Umbauten "
                            "stimmt die heutige Anlagengröße nicht unbedingt für frühere "
                            "Jahre."),
             TextStyle::caption, QStringLiteral("perKWpCaption"), ratings, true));
    first->addWidget(Style::disclosureGroup(QStringLiteral("Anlagengröße und Ertrag je kWp"),
                                            QStringLiteral("ratingsDisclosure"), ratings, comparison));
    column->addWidget(comparison);

    // Box 2: the meter balance at the next reading.
    QVBoxLayout* second = nullptr;
    QFrame* balance = box(QStringLiteral("seasonalBalance"), this, &second);
    second->addWidget(boxTitle(QStringLiteral("2 · Möglicher Zählersaldo bei der nächsten Ablesung"),
                               QStringLiteral("gauge.with.needle"), QStringLiteral("balanceTitle"), balance));
    second->addWidget(
        text(QStringLiteral("Was wäre, wenn die verbleibenden Monate ähnlich verlaufen wie in einem "
                            "früheren Jahr? Hier geht es um deinen Stromzähler – Verbrauch und "
                            "Einspeisung zusammen, nicht um den PV-Ertrag allein."),
             TextStyle::body, QStringLiteral("balanceIntro"), balance));
    // Holds what depends on the billing period. The texts below it are fixed and stay when
    // showBalance() empties this part.
    m_period = new QWidget(balance);
    m_period->setObjectName(QStringLiteral("balancePeriod"));
    m_periodColumn = new QVBoxLayout(m_period);
    m_periodColumn->setContentsMargins(0, 0, 0, 0);
    m_periodColumn->setSpacing(8);
    second->addWidget(m_period);
    second->addWidget(text(QStringLiteral("Plus = Zähler steht über dem Startstand. Minus = verbleibender "
                                          "Einspeiseüberschuss. Die Datenabdeckung beschreibt vorhandene "
                                          "Messwerte, nicht die Sicherheit der Vorhersage."),
                           TextStyle::callout, QStringLiteral("balanceSigns"), balance));
    second->addWidget(text(QStringLiteral("Andere Heizgewohnheiten, Wallboxladungen, Wetter oder "
                                          "Anlagenänderungen können den tatsächlichen Verlauf verändern. Die "
                                          "Spannweite ist keine garantierte Vorhersage."),
                           TextStyle::body, QStringLiteral("balanceCaveat"), balance, true));
    QLabel* method =
        text(QStringLiteral("Ableseintervalle bis 14 Tage werden gleichmäßig auf die Tage verteilt. "
                            "Die entsprechenden Resttage früherer Jahre werden zum bisherigen Saldo "
                            "addiert. Mindestens 90 % Abdeckung sind nötig; verbleibende Lücken "
                            "werden proportional hochgerechnet. Der Vergleich kann über den "
                            "Jahreswechsel reichen. Es erfolgt keine automatische Bewertung als "
                            "Euro-Betrag."),
             TextStyle::caption, QStringLiteral("methodText"), balance);
    second->addWidget(Style::disclosureGroup(QStringLiteral("So werden die historischen Szenarien berechnet"),
                                             QStringLiteral("methodDisclosure"), method, balance));
    column->addWidget(balance);
    column->addStretch(1);

    // Single-shot, so a turn is queued only when refresh() or buildSlice() asks for one, and the
    // timer rests once the rows are built. Going back to the event loop between turns lets input
    // and painting through.
    m_slices = new QTimer(this);
    m_slices->setSingleShot(true);
    m_slices->setInterval(1);
    connect(m_slices, &QTimer::timeout, this, &SeasonalView::buildSlice);

    connect(&feeds, &FeedStore::rowsChanged, this, &SeasonalView::refresh);
    connect(&meter, &MeterStore::readingsChanged, this, &SeasonalView::refresh);
    connect(&billing, &BillingStore::startsChanged, this, &SeasonalView::refresh);
    // Ratings affect neither the yields nor the meter balance, so the table and the scenarios are
    // left standing while the user types. The lambda picks the overload without arguments, which
    // computes the comparison itself.
    connect(&planning, &PlanningStore::configChanged, this, [this] { showRatings(); });
    // Line or bar style, widths and the like change only the drawing. The comparison is computed
    // again here because the chart needs the full list with its day counts.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] {
        drawChart(PlanningMath::comparison(m_feeds.rows(), Dates::startOfDay(Dates::day(m_clock()))));
    });
    refresh();
}

// The order matters: the queue is stopped first, then the show methods reset lists and positions,
// and only then is the timer started if something is left over. With up to six years and six
// scenarios it does not start at all.
void SeasonalView::refresh()
{
    // What is still queued belongs to the widgets about to be replaced.
    m_slices->stop();
    const QList<PVComparison> comparison =
        PlanningMath::comparison(m_feeds.rows(), Dates::startOfDay(Dates::day(m_clock())));
    showComparison(comparison);
    showRatings(comparison);
    showBalance();
    if (m_nextYear < m_years.size() || m_nextScenario < m_scenarios.size())
        m_slices->start();
}

// Builds one chunk per turn, the remaining years first and the scenarios once no year is left. It
// runs from the timer only and continues at the positions the show methods or the previous turn
// left behind.
void SeasonalView::buildSlice()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Asked between rows, not within one: a row that has been started is finished, so a turn can
    // last longer than the budget by part of a row.
    const auto more = [&elapsed] { return elapsed.elapsed() < sliceBudgetMs; };
    if (m_yieldGrid && m_nextYear < m_years.size()) {
        // Rows of a hidden chunk are shown with it, at once.
        auto* chunk = new QWidget(m_yieldGrid);
        QGridLayout* layout = yieldLayout(chunk);
        // The first row is built without asking the budget, so each turn moves forward even on a
        // slow machine. The position advances with each row, which is what brings the queue to its
        // end.
        for (int row = 0; m_nextYear < m_years.size() && (row == 0 || more()); ++row)
            addYieldRow(layout, row, m_years[m_nextYear++]);
        m_yieldGrid->layout()->addWidget(chunk);
        // Must come before the alignment, which measures the last layout in this list.
        m_yieldChunks.append(layout);
        alignYieldColumns();
        // Shown in this turn, not with the next chunk's queued show.
        chunk->show();
    } else if (m_nextScenario < m_scenarios.size()) {
        auto* chunk = new QWidget(m_period);
        auto* column = new QVBoxLayout(chunk);
        column->setContentsMargins(0, 0, 0, 0);
        // Takes over the spacing of the outer column, so the border between two chunks looks like
        // the gap between two blocks.
        column->setSpacing(m_periodColumn->spacing());
        for (int i = 0; m_nextScenario < m_scenarios.size() && (i == 0 || more()); ++i)
            column->addWidget(scenarioBlock(m_scenarios[m_nextScenario++], chunk));
        m_periodColumn->addWidget(chunk);
        chunk->show();
        // Does nothing until the last scenario has been placed, so it can be called after each
        // chunk.
        addRangeAfterTheLastBlock();
    }
    // Restarts the single-shot timer while either list has something left. This is how the work
    // passes from the last year to the first scenario.
    if (m_nextYear < m_years.size() || m_nextScenario < m_scenarios.size())
        m_slices->start();
}

// Makes the grid of one chunk. It starts out with the column widths known so far, so a new chunk
// is already close to the others before alignYieldColumns() has measured it.
QGridLayout* SeasonalView::yieldLayout(QWidget* chunk) const
{
    auto* layout = new QGridLayout(chunk);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(24);
    layout->setVerticalSpacing(12);
    // The cells take up columns 0 to 3. The stretch on the empty column 4 swallows the spare
    // width, which keeps the cells together on the left.
    layout->setColumnStretch(4, 1);
    for (int c = 0; c < int(m_columnWidths.size()); ++c)
        layout->setColumnMinimumWidth(c, m_columnWidths[c]);
    return layout;
}

// Adds the cells of one year to the given row of a chunk. The parent of the cells is the chunk the
// layout was made on, so deleting the grid removes them too.
void SeasonalView::addYieldRow(QGridLayout* layout, int row, const PVComparison& year)
{
    QWidget* grid = layout->parentWidget();
    const QString y = QString::number(year.year);
    QLabel* yearLabel = cellText(y, TextStyle::headline, QStringLiteral("yieldYear.") + y, grid);
    layout->addWidget(yearLabel, row, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(
        yieldCell(year.house, year.houseDays, year.expected, QStringLiteral("yieldHouse.") + y, grid), row, 1,
        Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(
        yieldCell(year.studio, year.studioDays, year.expected, QStringLiteral("yieldStudio.") + y, grid), row,
        2, Qt::AlignLeft | Qt::AlignTop);
    // The sum appears only when both plants have all expected days: with 75 of 75 for the house
    // and 74 of 75 for the studio it is withheld. The test for more than 0 expected days is needed
    // because 0 of 0 would otherwise pass as complete.
    const bool complete =
        year.expected > 0 && year.houseDays == year.expected && year.studioDays == year.expected;
    layout->addWidget(cellText(complete ? PlanningText::n(year.house + year.studio) + QStringLiteral(" kWh")
                                        : QStringLiteral("— · unvollständig"),
                               TextStyle::body, QStringLiteral("yieldSum.") + y, grid, true),
                      row, 3, Qt::AlignLeft | Qt::AlignTop);
}

// Call it right after a chunk has been appended; the list must not be empty. Only the newest chunk
// is measured, since the widths of the earlier ones are already contained in m_columnWidths. The
// widths only grow here and are set back to 0 by showComparison().
void SeasonalView::alignYieldColumns()
{
    // The chunks line up as one table: each column as wide as its widest cell.
    bool wider = false;
    QGridLayout* newest = m_yieldChunks.constLast();
    // Positions without a cell give no item and are passed over, so a column a chunk does not use
    // leaves its width as it is.
    for (int row = 0; row < newest->rowCount(); ++row)
        for (int c = 0; c < int(m_columnWidths.size()); ++c)
            if (QLayoutItem* item = newest->itemAtPosition(row, c); item && item->widget()) {
                const int width = item->widget()->sizeHint().width();
                if (width > m_columnWidths[c]) {
                    m_columnWidths[c] = width;
                    wider = true;
                }
            }
    // If a column grew, all chunks get the new widths; otherwise only the newest one needs them.
    // Say the second column stood at 120 and the new chunk needs 130: the older chunks are widened
    // to 130 as well. If it needs 110, they are left alone and the new chunk takes the 120.
    for (QGridLayout* layout : m_yieldChunks)
        if (wider || layout == newest)
            for (int c = 0; c < int(m_columnWidths.size()); ++c)
                layout->setColumnMinimumWidth(c, m_columnWidths[c]);
}

// Renews the texts, the chart and the table from one comparison. The old grid is deleted along
// with its chunks, so the layout list, the widths and the position in the years have to be reset
// before new rows are added.
void SeasonalView::showComparison(const QList<PVComparison>& comparison)
{
    const QDate today = Dates::day(m_clock());
    const QDate yesterday = today.addDays(-1);
    const QLocale locale = Dates::locale();
    // On 1 January yesterday lies in the old year, and the sentence about the period from 1
    // January on would have no finished day to name.
    if (today.day() == 1 && today.month() == 1)
        m_window->setText(
            QStringLiteral("Das neue Kalenderjahr hat noch keinen abgeschlossenen Tag. Der Vergleich "
                           "beginnt ab morgen."));
    else
        m_window->setText(QStringLiteral("Jeweils 1. Januar bis %1. %2 · gemessene Erzeugung, kein "
                                         "hochgerechneter Jahresertrag.")
                              .arg(yesterday.day())
                              .arg(locale.monthName(yesterday.month(), QLocale::LongFormat)));
    m_tools->setSubtitle(
        QStringLiteral("Jeweils Jahresbeginn bis %1. %2 · Haus grün, Atelier hellgrün · blass = "
                       "unvollständig")
            .arg(yesterday.day())
            .arg(locale.monthName(yesterday.month(), QLocale::ShortFormat)));

    drawChart(comparison);

    // Taking the item out frees only the layout's entry, not the widget, which is deleted below as
    // a child of the table. On the first call there is no item, and deleting the null result has
    // no effect.
    delete m_tableColumn->takeAt(0);
    const QList<QWidget*> old = m_table->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(old);
    auto* grid = new QWidget(m_table);
    grid->setObjectName(QStringLiteral("yieldGrid"));
    auto* chunks = new QVBoxLayout(grid);
    chunks->setContentsMargins(0, 0, 0, 0);
    chunks->setSpacing(12);
    m_yieldGrid = grid;
    // The layouts in the list were deleted with the old grid, so the pointers must not be used any
    // more.
    m_yieldChunks.clear();
    m_columnWidths.fill(0);
    // A copy, because buildSlice() reads it in later turns, when the list passed in may be gone.
    m_years = comparison;
    m_nextYear = 0;
    // The header and the first years at once, the rest a chunk a turn.
    auto* first = new QWidget(grid);
    QGridLayout* layout = yieldLayout(first);
    const QStringList headers{QStringLiteral("Jahr"), QStringLiteral("PV Haus"), QStringLiteral("PV Atelier"),
                              QStringLiteral("Summe bei vollständigen Daten")};
    for (qsizetype c = 0; c < headers.size(); ++c)
        layout->addWidget(
            cellText(headers[c], TextStyle::headline, QStringLiteral("yieldHeader.%1").arg(c), first), 0,
            int(c), Qt::AlignLeft | Qt::AlignTop);
    // The header occupies row 0, so the years start at row 1 and the condition lets in six of
    // them. With ten years, four remain for the later turns.
    for (int row = 1; m_nextYear < m_years.size() && row <= firstRows; ++row)
        addYieldRow(layout, row, m_years[m_nextYear++]);
    chunks->addWidget(first);
    m_yieldChunks.append(layout);
    alignYieldColumns();
    m_tableColumn->addWidget(grid);
}

// Draws the comparison anew in the style chosen in the settings, either stacked bars or lines with
// points. The x value of a year is its position in the list, not its number, so the years are
// evenly spaced.
void SeasonalView::drawChart(const QList<PVComparison>& comparison)
{
    m_bars = ChartSettings::drawsBars();
    m_marks.clear();
    for (const PVComparison& year : comparison) {
        // A plant without a measured day in a year gets no mark at all, so the chart does not show
        // a yield of zero. A mark counts as complete when its days match the expected ones.
        if (year.houseDays >= 1)
            m_marks.append({year.year, true, year.house, year.houseDays == year.expected});
        if (year.studioDays >= 1)
            m_marks.append({year.year, false, year.studio, year.studioDays == year.expected});
    }

    // The spoken description contains all years, also those without a mark; a missing yield is
    // passed as no value, so a gap can be told from a zero.
    EnergyChartAccessibility description{QStringLiteral("PV-Jahresvergleich"), QStringLiteral("kWh"), {}};
    description.series = {{QStringLiteral("Haus"), {}}, {QStringLiteral("Atelier"), {}}};
    for (const PVComparison& year : comparison) {
        const QDateTime first = Dates::startOfDay(QDate(year.year, 1, 1));
        description.series[0].points.append(
            {first, year.houseDays >= 1 ? std::optional<double>(year.house) : std::nullopt});
        description.series[1].points.append(
            {first, year.studioDays >= 1 ? std::optional<double>(year.studio) : std::nullopt});
    }
    ChartAccessibility::describe(m_chart, description);

    QChart* chart = m_chart->chart();
    // Removes the previous drawing first, since this method adds to the same chart object each
    // time.
    ChartSurface::clear(chart);
    // Translates a year into its place on the axis. The marks come from the same list, so a year
    // asked for is found and the final 0 is only a formal fallback.
    const auto position = [&](int year) {
        for (qsizetype i = 0; i < comparison.size(); ++i)
            if (comparison[i].year == year)
                return double(i);
        return 0.0;
    };
    double high = 0;
    // Tracks the highest point drawn, which sets the range of the y axis further down.
    if (m_bars) {
        // Both plants of a year share its place: the studio stands on the house.
        const double half = ChartSettings::barWidth() / 2;
        for (const Mark& mark : m_marks) {
            // The studio bar starts where the house bar of the same year ends, or at 0 if the
            // house has no mark. With 4000 kWh for the house and 1500 kWh for the studio, the base
            // is 4000 and the highest point is 5500.
            double base = 0;
            if (!mark.house)
                for (const Mark& other : m_marks)
                    if (other.house && other.year == mark.year)
                        base = other.kWh;
            const double x = position(mark.year);
            QAreaSeries* bar = ChartSurface::bars(
                {{x - half, x + half, mark.kWh, base}},
                shade(mark.house ? EnergyPalette::house() : EnergyPalette::studio(), mark.complete));
            bar->setName(mark.house ? QStringLiteral("Haus") : QStringLiteral("Atelier"));
            chart->addSeries(bar);
            high = std::max(high, base + mark.kWh);
        }
    } else {
        for (const bool house : {true, false}) {
            const QColor color = house ? EnergyPalette::house() : EnergyPalette::studio();
            QList<Mark> own;
            for (const Mark& mark : m_marks)
                if (mark.house == house)
                    own.append(mark);
            // A line per run of neighbours of one shade, pale when either end of a
            // step is incomplete: a few series however many years.
            QLineSeries* run = nullptr;
            bool runPale = false;
            // Goes through the steps between neighbouring marks. When the shade changes, the
            // finished run is handed to the chart and the new one begins at the mark both share,
            // so the line has no gap. For marks that are complete, complete, incomplete, complete,
            // the steps are full, pale, pale: one run joins the first two marks, a second one the
            // last three. A single mark has no step and shows as a point only.
            for (qsizetype i = 0; i + 1 < own.size(); ++i) {
                const bool pale = !(own[i].complete && own[i + 1].complete);
                if (!run || pale != runPale) {
                    if (run)
                        chart->addSeries(run);
                    run = new QLineSeries;
                    runPale = pale;
                    run->setName(house ? QStringLiteral("Haus") : QStringLiteral("Atelier"));
                    run->setPen(QPen(shade(color, !pale), ChartSettings::lineWidth()));
                    run->append(position(own[i].year), own[i].kWh);
                }
                run->append(position(own[i + 1].year), own[i + 1].kWh);
            }
            // The last run is still open after the loop, because runs are handed over only when a
            // new one starts.
            if (run)
                chart->addSeries(run);
            // One point series per shade.
            for (const bool complete : {true, false}) {
                QList<QPointF> points;
                for (const Mark& mark : own)
                    if (mark.complete == complete) {
                        points.append({position(mark.year), mark.kWh});
                        // Taken from the points, not the lines: each mark has a point, even one
                        // without a neighbour.
                        high = std::max(high, mark.kWh);
                    }
                if (points.isEmpty())
                    continue;
                auto* point = new QScatterSeries;
                point->setName(house ? QStringLiteral("Haus") : QStringLiteral("Atelier"));
                point->setMarkerShape(QScatterSeries::MarkerShapeCircle);
                // The points grow with the line, at three times its width, but never get smaller
                // than 6: a width of 1.5 would give 4.5 and is raised to 6.
                point->setMarkerSize(std::max(6.0, ChartSettings::lineWidth() * 3));
                point->setColor(shade(color, complete));
                point->setBorderColor(shade(color, complete));
                point->append(points);
                chart->addSeries(point);
            }
        }
    }

    auto* x = new QCategoryAxis;
    x->setTitleText(QStringLiteral("Jahr"));
    // Puts each label on its value instead of between two limits, so the year stands right under
    // its mark.
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setStartValue(-0.5);
    for (qsizetype i = 0; i < comparison.size(); ++i)
        x->append(QString::number(comparison[i].year), double(i));
    // Leaves half a place free on both sides: three years sit at 0, 1 and 2 in a range from -0.5
    // to 2.5. With no years the maximum keeps the range at -0.5 to 0.5, so it does not collapse.
    x->setRange(-0.5, std::max<double>(0.5, double(comparison.size()) - 0.5));
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("Erzeugung in kWh"));
    // Adds 5 % of air above the highest point, 5500 becoming 5775, and uses 0 to 1 when nothing
    // was drawn. The rounding to nice numbers works on the current range and therefore comes after
    // it.
    y->setRange(0, high > 0 ? high * 1.05 : 1);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    ChartSurface::attachAxes(chart, x, y);
}

void SeasonalView::showRatings()
{
    showRatings(PlanningMath::comparison(m_feeds.rows(), Dates::startOfDay(Dates::day(m_clock()))));
}

// Brings the editors and the lines per kWp up to date. The lines use the ratings in memory, so
// they follow an edit before it has been saved.
void SeasonalView::showRatings(const QList<PVComparison>& comparison)
{
    const PlanningConfig& config = m_planning.config();
    QStringList ids;
    for (const SolarArray& array : config.arrays)
        ids.append(array.id);
    // The editors are rebuilt only when the ids or their order change. An edit changes the
    // configuration too, and a rebuild at that point would destroy the field the user is typing
    // in. Existing editors refresh themselves on configChanged. Since each one addresses its array
    // by position, a changed order requires new ones.
    if (ids != m_editorIds) {
        m_editorIds = ids;
        // The layout gives up only its item, so the editor and the item are deleted separately.
        while (QLayoutItem* item = m_editorsColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (qsizetype i = 0; i < ids.size(); ++i)
            m_editorsColumn->addWidget(
                new PlantRatingsEditor(m_planning, i, m_editorsColumn->parentWidget()));
    }

    const double houseKWp = kWpOf(config.arrays, QStringLiteral("Haus"));
    const double studioKWp = kWpOf(config.arrays, QStringLiteral("Atelier"));
    QStringList lines;
    for (const PVComparison& year : comparison) {
        // A plant without a measured day or without a rating passes no value to the formatter, so
        // the year keeps its line and the other plant is still shown.
        QString line =
            QString::number(year.year) + QStringLiteral(": Haus ") +
            PlanningText::n(ratio(year.house, year.houseDays, houseKWp)) + QStringLiteral(" · Atelier ") +
            PlanningText::n(ratio(year.studio, year.studioDays, studioKWp)) + QStringLiteral(" kWh/kWp");
        // One missing day at either plant is enough for the note, because the yield per kWp is
        // then too low to compare with a full period.
        if (year.houseDays < year.expected || year.studioDays < year.expected)
            line += QStringLiteral(" · nur bekannte Teilwerte");
        lines << line;
    }
    m_perKWp->setText(lines.join(QLatin1Char('\n')));
    m_perKWp->setVisible(!lines.isEmpty());
}

// Builds the texts for one scenario. It reads m_saldo, so showBalance() must have set that before
// the first block is made; the blocks built in later turns rely on the same value.
QWidget* SeasonalView::scenarioBlock(const SeasonalScenario& scenario, QWidget* parent) const
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("scenario.%1").arg(scenario.year));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    QLabel* head = text(
        QStringLiteral("Wenn die Restmonate wie im Vergleichsverlauf ab %1 verlaufen …").arg(scenario.year),
        TextStyle::body, QStringLiteral("scenarioTitle"), block);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    column->addWidget(head);
    // The coverage is a fraction and is shown in percent: 0.85 becomes 85.
    const QString coverage = PlanningText::n(scenario.coverage * 100);
    // Without an estimate the block still appears and states the coverage reached, so the user
    // sees why this year gives no result.
    if (!scenario.estimate) {
        column->addWidget(
            text(QStringLiteral("Nicht berechenbar: nur ") + coverage +
                     QStringLiteral(" % historische Datenabdeckung; mindestens 90 % erforderlich."),
                 TextStyle::body, QStringLiteral("scenarioEnd"), block, true));
        return block;
    }
    const double e = *scenario.estimate;
    QString where;
    // The words say on which side of the starting reading the result lies, so the number in them
    // goes without a sign. An estimate of -120 is shown as -120 kWh and then explained as 120 kWh
    // below the start.
    if (e > 0)
        where = PlanningText::n(e) + QStringLiteral(" kWh über dem Startstand.");
    else if (e < 0)
        where = PlanningText::n(-e) + QStringLiteral(" kWh unter dem Startstand (Einspeiseüberschuss).");
    else
        where = QStringLiteral("genau auf dem Startstand.");
    column->addWidget(text(QStringLiteral("… endet der Ablesezeitraum bei ") + signedNumber(e) +
                               QStringLiteral(" kWh: ") + where,
                           TextStyle::body, QStringLiteral("scenarioEnd"), block));
    // The estimate contains the balance so far, so the difference is the part taken from history:
    // with a balance of 300 and an estimate of -120 it is -420.
    column->addWidget(text(QStringLiteral("Historischer Restbeitrag: ") + signedNumber(e - m_saldo) +
                               QStringLiteral(" kWh · Datenabdeckung ") + coverage + QStringLiteral(" %"),
                           TextStyle::caption, QStringLiteral("scenarioCaption"), block, true));
    return block;
}

// Fills the part of box 2 that depends on the billing period. It stops early when there is no
// period or when the meter was changed, leaving only the notes added up to then.
void SeasonalView::showBalance()
{
    // Reset before any early return, so that refresh() finds no scenarios waiting and no range of
    // the previous period can be appended.
    m_scenarios.clear();
    m_nextScenario = 0;
    m_range.clear();
    // Clears the notes and blocks as well as the chunks added by buildSlice(), since all of them
    // hang in this one column.
    while (QLayoutItem* item = m_periodColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* parent = m_period;
    // Appends a line to the column and returns the label, which the meter change note needs for
    // its colour.
    const auto add = [&](const QString& content, TextStyle style, const QString& name,
                         bool secondary = false) {
        QLabel* label = text(content, style, name, parent, secondary);
        m_periodColumn->addWidget(label);
        return label;
    };

    const QList<BillingPeriodSummary> periods = BillingMath::periods(m_billing.starts(), m_meter.readings());
    if (periods.isEmpty()) {
        add(QStringLiteral("Zuerst unter Ablesezeiträume eine offizielle Startablesung festlegen."),
            TextStyle::body, QStringLiteral("noPeriod"));
        return;
    }
    const BillingPeriodSummary& period = periods.constFirst();
    add(QStringLiteral("Beginn des Ablesezeitraums: ") + period.start.day +
            QStringLiteral(" · letzter Zählerstand: ") + period.latest.day,
        TextStyle::callout, QStringLiteral("periodDays"));
    // A start day that cannot be parsed only costs this one line; the balance below does not need
    // it. If the day does not exist a year later, Qt takes the last valid one: 29 February 2024
    // leads to 28 February 2025.
    if (const std::optional<QDate> start = Dates::parse(period.start.day)) {
        const QDate next = start->addYears(1);
        if (next.isValid())
            add(QStringLiteral("Angenommene nächste Jahresablesung: ") + Dates::key(next) +
                    QStringLiteral(" (ein Jahr nach Beginn)"),
                TextStyle::callout, QStringLiteral("nextReading"));
    }
    // Readings of two meters do not continue each other, so neither a balance nor a scenario is
    // shown after this note.
    if (period.interrupted) {
        QLabel* changed =
            add(QStringLiteral("Zählerwechsel im Zeitraum: keine vergleichbare Saldo-Prognose möglich."),
                TextStyle::body, QStringLiteral("meterChanged"));
        Style::setTextColor(changed, Style::orange());
        return;
    }

    const double saldo = period.delta().value_or(0);
    add(QStringLiteral("Bisheriger Saldo: ") + signedNumber(saldo) + QStringLiteral(" kWh"),
        TextStyle::headline, QStringLiteral("saldo"));
    add(QStringLiteral(
            "Rechnung: bisheriger Saldo + historische Zähleränderung der noch verbleibenden Monate."),
        TextStyle::callout, QStringLiteral("saldoFormula"), true);

    const QList<SeasonalScenario> scenarios =
        PlanningMath::seasonal(period.start, period.latest, m_meter.readings());
    if (scenarios.isEmpty())
        add(QStringLiteral("Noch keine geeigneten historischen Zeiträume für einen Vergleich vorhanden."),
            TextStyle::body, QStringLiteral("noScenario"));
    // Scenarios without an estimate are left out. The first estimate seeds both ends, because
    // value_or() falls back to it: from 200, none and -50 the range runs from -50 to 200. A single
    // estimate gives the same number twice, and without any the range stays empty and gets no
    // line.
    std::optional<double> lowest;
    std::optional<double> highest;
    for (const SeasonalScenario& scenario : scenarios)
        if (const std::optional<double> e = scenario.estimate) {
            lowest = std::min(lowest.value_or(*e), *e);
            highest = std::max(highest.value_or(*e), *e);
        }
    m_range = lowest && highest
                  ? QStringLiteral("Spannweite dieser Vergleichsszenarien: ") + signedNumber(*lowest) +
                        QStringLiteral(" bis ") + signedNumber(*highest) + QStringLiteral(" kWh")
                  : QString();
    m_scenarios = scenarios;
    m_nextScenario = 0;
    // Must be set before the loop below, since the blocks subtract it.
    m_saldo = saldo;
    // The first blocks at once, the rest a chunk a turn.
    for (; m_nextScenario < m_scenarios.size() && m_nextScenario < firstRows; ++m_nextScenario)
        m_periodColumn->addWidget(scenarioBlock(m_scenarios[m_nextScenario], parent));
    // Adds the range right away when all scenarios fit into the first batch; otherwise
    // buildSlice() gets there later.
    addRangeAfterTheLastBlock();
}

// Called after each batch of blocks. The line is added only once per refresh, because the position
// reaches the end with just one batch and buildSlice() makes no further scenario chunk after that.
void SeasonalView::addRangeAfterTheLastBlock()
{
    // It sums the blocks up: made after the last of them, so that a reader
    // meets it last, as the screen shows it.
    if (m_nextScenario < m_scenarios.size() || m_range.isEmpty())
        return;
    m_periodColumn->addWidget(text(m_range, TextStyle::headline, QStringLiteral("scenarioRange"), m_period));
}
