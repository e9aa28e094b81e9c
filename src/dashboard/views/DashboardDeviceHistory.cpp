/*
 * Shows the energy of the selected devices over the last days as a chart with a table below it.
 * New data, a new clock or the passing of midnight leads to refresh(), which computes the day
 * summaries once into m_shown; chart and table both draw from that list and so agree. A change of
 * chart settings redraws the chart alone from the same summaries. Each refresh also sets the timer
 * for the next midnight, which keeps the window of days moving while no data arrives.
 */
#include "DashboardDeviceHistory.h"

#include "DashboardCharts.h"
#include "DashboardStyle.h"
#include "core/Dates.h"
#include "insights/DeviceHistory.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Style.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QGridLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// The heading and the chart's subtitle spell out the 7 themselves, so a change here needs both
// texts changed too.
constexpr int dayCount = 7;

// A measured zero prints as a number with three decimals; the dash is kept for a day without a
// value.
QString energyText(std::optional<double> kWh)
{
    return kWh ? Dates::locale().toString(*kWh, 'f', 3) : QStringLiteral("—");
}

// Coverage is a fraction, so 0.875 is shown as 87.5 percent in the locale's notation. The test is
// on the energy: a day without it gets a dash whatever its coverage says. The no-break space keeps
// number and sign together.
QString coverageText(const DeviceHistoryDay& day)
{
    if (!day.kWh)
        return QStringLiteral("—");
    return Dates::locale().toString(day.coverage * 100, 'f', 1) + QChar(0x00A0) + QLatin1Char('%');
}

} // namespace

DashboardDeviceHistory::DashboardDeviceHistory(const QList<DeviceDay>& days,
                                               const QList<DeviceProfile>& profiles,
                                               const QSet<QString>& selectedIDs, QWidget* parent, Clock clock)
    : QWidget(parent), m_days(days), m_profiles(profiles), m_selected(selectedIDs), m_clock(std::move(clock))
{
    // An empty clock means the system time; this must be settled before refresh() at the end of
    // the constructor calls it.
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    setObjectName(QStringLiteral("dashboardDeviceHistory"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QLabel* heading = Style::label(QStringLiteral("Beobachtete Geräteenergie · letzte 7 Tage"),
                                   Style::TextStyle::callout, this);
    heading->setObjectName(QStringLiteral("deviceHistoryHeading"));
    QFont medium = heading->font();
    medium.setWeight(QFont::Medium);
    heading->setFont(medium);
    column->addWidget(heading);

    m_devices = Style::secondaryLabel(QString(), Style::TextStyle::caption, this);
    m_devices->setObjectName(QStringLiteral("deviceHistoryDevices"));
    column->addWidget(m_devices);

    m_empty = Style::secondaryLabel(QStringLiteral("Keine Geräte für die Auswertung ausgewählt."),
                                    Style::TextStyle::body, this);
    m_empty->setObjectName(QStringLiteral("deviceHistoryEmpty"));
    column->addWidget(m_empty);

    m_view = DashboardCharts::makeView(this);
    m_view->setObjectName(QStringLiteral("deviceHistoryPlot"));
    m_view->setFixedHeight(170);
    m_view->chart()->legend()->setVisible(false);
    // The view is handed to the tools, and only the tools go into the column, so showing or hiding
    // the chart is done on m_tools.
    m_tools = new ChartTools(
        m_view, QStringLiteral("Beobachtete Geräteenergie"),
        QStringLiteral("Letzte 7 Tage · Summe der ausgewählten Geräte · Messlücken bleiben offen"), this);
    column->addWidget(m_tools);

    m_table = new QWidget(this);
    m_table->setObjectName(QStringLiteral("deviceHistoryTable"));
    m_grid = new QGridLayout(m_table);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(6);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_table);

    m_note = Style::secondaryLabel(
        QStringLiteral(
            "Summe der erfassten Teilverbräuche, kein Hausgesamtverbrauch. Abdeckung = beobachtete Zeit "
            "aller ausgewählten Geräte / mögliche Gerätezeit; heute nur bis jetzt. Fehlende "
            "Gerätezeiten werden nicht hochgerechnet. — bedeutet keine Messdaten, nicht Null."),
        Style::TextStyle::caption, this);
    m_note->setObjectName(QStringLiteral("deviceHistoryNote"));
    column->addWidget(m_note);

    m_midnight = new QTimer(this);
    // Fires once per start; refresh() starts it anew, since the time to the next midnight differs
    // each time.
    m_midnight->setSingleShot(true);
    connect(m_midnight, &QTimer::timeout, this, [this] { refresh(); });

    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { drawChart(); });
    refresh();
}

// Equal data return without a look at the clock, so a change of day alone is left to the midnight
// timer.
void DashboardDeviceHistory::setData(const QList<DeviceDay>& days, const QList<DeviceProfile>& profiles,
                                     const QSet<QString>& selectedIDs)
{
    // The store hands out shared lists: equal ones are mostly the same list.
    if (days == m_days && profiles == m_profiles && selectedIDs == m_selected)
        return;
    m_days = days;
    m_profiles = profiles;
    m_selected = selectedIDs;
    refresh();
}

// The clock must be callable, as only the constructor replaces an empty one. The refresh also
// restarts the midnight timer by the new clock's time.
void DashboardDeviceHistory::setClock(Clock clock)
{
    m_clock = std::move(clock);
    refresh();
}

QString DashboardDeviceHistory::deviceLine(const QList<DeviceProfile>& profiles,
                                           const QSet<QString>& selectedIDs)
{
    // A QSet has no fixed order, so sorting the IDs keeps the line the same from one refresh to
    // the next. The order follows the IDs, not the names shown.
    QStringList ids(selectedIDs.begin(), selectedIDs.end());
    std::sort(ids.begin(), ids.end());
    QStringList names;
    for (const QString& id : ids) {
        const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                          [&](const DeviceProfile& candidate) { return candidate.id == id; });
        // A selected device without a profile appears under its ID: with "a" named "Lampe" and "b"
        // unknown, the line reads "Geräte: Lampe, b".
        names << (profile != profiles.end() ? profile->name : id);
    }
    return QStringLiteral("Geräte: ") + names.join(QStringLiteral(", "));
}

void DashboardDeviceHistory::refresh()
{
    const QDateTime now = m_clock();
    // Must come before the chart and the table, which read m_shown and never compute days
    // themselves.
    m_shown = DeviceHistory::summary(m_days, m_selected, now, dayCount);
    m_devices->setText(deviceLine(m_profiles, m_selected));

    const bool none = m_selected.isEmpty();
    DashboardStyle::setShown(m_empty, none);
    DashboardStyle::setShown(m_tools, !none);
    DashboardStyle::setShown(m_table, !none);
    DashboardStyle::setShown(m_note, !none);
    drawChart();
    fillTable();
    scheduleMidnight();
}

void DashboardDeviceHistory::scheduleMidnight()
{
    const QDateTime now = m_clock();
    // Goes by the calendar rather than adding 24 hours, because a day on which the clocks change
    // has 23 or 25.
    const QDateTime next = Dates::startOfDay(Dates::day(now).addDays(1));
    // A second late, so the new day has begun by the system clock too.
    m_midnight->start(std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(next)) + 1000));
}

// Rebuilds series, axes and the spoken description from m_shown. The old content is cleared before
// the early return, so deselecting the last device leaves no stale curve behind.
void DashboardDeviceHistory::drawChart()
{
    QChart* chart = m_view->chart();
    ChartSurface::clear(chart);
    if (m_selected.isEmpty() || m_shown.isEmpty())
        return;

    const QColor color = EnergyPalette::consumption();
    double highest = 0;
    if (ChartSettings::drawsBars()) {
        auto* group = new QBarSeries;
        chart->addSeries(group);
        group->setBarWidth(ChartSettings::barWidth());
        auto* set = new QBarSet(QStringLiteral("Beobachtet"));
        set->setColor(color);
        set->setBorderColor(color);
        for (const DeviceHistoryDay& day : m_shown) {
            set->append(day.kWh.value_or(0)); // a day without data draws no bar
            highest = std::max(highest, day.kWh.value_or(0));
        }
        group->append(set);
    } else {
        // One line per run of days with data, so the line stops at a gap.
        auto* points = new QScatterSeries;
        chart->addSeries(points);
        points->setColor(color);
        points->setBorderColor(color);
        points->setMarkerSize(7);
        QList<ChartSurface::Vertex> vertices;
        QList<QPointF> marks;
        // The index in m_shown is the x position, and a skipped day keeps its place: with data on
        // days 0, 1 and 3 the marks stand at exactly 0, 1 and 3, above their own labels.
        for (qsizetype index = 0; index < m_shown.size(); ++index) {
            const DeviceHistoryDay& day = m_shown[index];
            if (!day.kWh)
                continue;
            vertices.append({double(index), *day.kWh, day.segment});
            marks.append({double(index), *day.kWh});
            highest = std::max(highest, *day.kWh);
        }
        // All at once: each single point would lay the series out anew.
        points->replace(marks);
        ChartSurface::addSegmentedLines(chart, vertices,
                                        DashboardCharts::linePen(color, ChartSettings::lineWidth()),
                                        QStringLiteral("Abschnitt "));
    }

    // Each label sits on its day's index. Half a slot is added at both ends, so seven days span
    // -0.5 to 6.5 and the first and last bars are not cut in half.
    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setStartValue(-0.5);
    for (qsizetype index = 0; index < m_shown.size(); ++index)
        x->append(DashboardCharts::dayLabel(m_shown[index].date), double(index));
    x->setRange(-0.5, double(m_shown.size()) - 0.5);
    x->setGridLineVisible(false);

    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh"));
    // With no data, or only zeros, the highest value is 0 and the axis would have no height, so it
    // runs to 1 instead.
    y->setRange(0, std::isfinite(highest) && highest > 0 ? highest : 1);
    y->applyNiceNumbers();
    // Read after applyNiceNumbers(), which may have raised the maximum. Up to 5 the ticks can fall
    // between whole numbers and need a decimal.
    y->setLabelFormat(y->max() <= 5 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));

    ChartSurface::attachAxes(chart, x, y);

    EnergyChartAccessibility description{
        QStringLiteral("Beobachtete Geräteenergie"), QStringLiteral("kWh"), {}};
    EnergyChartAccessibility::Series selected{QStringLiteral("Ausgewählte Geräte"), {}};
    // Missing days are passed on as missing, unlike in the bars, where they count as 0.
    for (const DeviceHistoryDay& day : m_shown)
        selected.points.append({day.date, day.kWh});
    description.series.append(selected);
    ChartAccessibility::describe(m_view, description);
}

void DashboardDeviceHistory::fillTable()
{
    // takeAt() only removes the item from the layout; the label still belongs to m_table and would
    // stay visible, so widget and item are both deleted.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_selected.isEmpty())
        return;

    // Adds one label to the grid: dates align left, the other columns right, and headers are set
    // in semi-bold.
    auto cell = [this](const QString& text, int row, int column, bool header) {
        QLabel* label = Style::label(text, Style::TextStyle::caption, m_table);
        label->setWordWrap(false);
        if (header) {
            QFont bold = label->font();
            bold.setWeight(QFont::DemiBold);
            label->setFont(bold);
        }
        m_grid->addWidget(label, row, column, column == 0 ? Qt::AlignLeft : Qt::AlignRight);
    };
    const QStringList headers{QStringLiteral("Datum"), QStringLiteral("kWh erfasst"),
                              QStringLiteral("Geräte"), QStringLiteral("Abdeckung")};
    for (int column = 0; column < headers.size(); ++column)
        cell(headers[column], 0, column, true);
    for (int index = 0; index < m_shown.size(); ++index) {
        const DeviceHistoryDay& day = m_shown[index];
        // Row 0 holds the headers, so the day at index 0 goes into row 1.
        const int row = index + 1;
        cell(DashboardCharts::dayLabel(day.date), row, 0, false);
        cell(energyText(day.kWh), row, 1, false);
        // Observed devices over selected ones, such as "2/3" when one of three gave no data.
        cell(QStringLiteral("%1/%2").arg(day.observedDevices).arg(day.selectedDevices), row, 2, false);
        cell(coverageText(day), row, 3, false);
    }
}

// Reads the texts back from the labels: row 0 gives the headers, the days follow from row 1. A
// cell without a label gives an empty string, which also covers a row past the end and a table
// that has been emptied, since the grid keeps its column count.
QStringList DashboardDeviceHistory::tableRow(int row) const
{
    QStringList texts;
    for (int column = 0; column < m_grid->columnCount(); ++column) {
        QLayoutItem* item = m_grid->itemAtPosition(row, column);
        const auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        texts << (label ? label->text() : QString());
    }
    return texts;
}
