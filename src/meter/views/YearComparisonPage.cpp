/*
 * Turns stored meter readings or feed rows into month values for one metric and shows them as a
 * chart over a table. A picker and a checkbox only write settings; the settings watcher and the
 * stores' change signals lead back to refresh(), which recomputes the values, fills the table at
 * once and puts off the drawing by one turn of the event loop. The deferred drawChart() works from
 * the points and years that refresh() left in the members, so the two must be set together. A new
 * metric gets a new chart, while other changes redraw the existing one.
 */
#include "YearComparisonPage.h"

#include "YearComparisonTable.h"
#include "core/Dates.h"
#include "feeds/FeedStore.h"
#include "meter/MeterStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/NiceAxis.h"
#include "ui/views/Style.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using Style::TextStyle;

namespace {

// Shared by bars, line stretches and cross marks, so incomplete months look equally pale in both
// chart styles.
constexpr double partialOpacity = 0.4;

// The colour comes in by value, so the caller's full-strength colour stays as it was.
QColor faded(QColor color)
{
    color.setAlphaF(float(partialOpacity));
    return color;
}

// Qt draws no cross marker of its own: a small image of one stands in.
QImage crossImage(const QColor& color, int size)
{
    // A new QImage holds undefined pixels, so it has to be filled with transparency before
    // painting.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    // The strokes end one pixel inside the image: the pen is 2 wide and would be cut off at the
    // very edge.
    painter.drawLine(QPointF(1, 1), QPointF(size - 1, size - 1));
    painter.drawLine(QPointF(1, size - 1), QPointF(size - 1, 1));
    return image;
}

// A filled disc that touches the sides of its image. Without NoPen the default outline would be
// drawn on the border and clipped.
QImage circleImage(const QColor& color, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return image;
}

// Call this after the series has been added to the chart: the legend makes its markers then, and
// before that the loop finds nothing to hide.
void hideInLegend(QChart* chart, QAbstractSeries* series)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

} // namespace

// Builds the widgets once, from top to bottom, and leaves their contents to refresh(). Both
// callbacks may be empty: a missing last day is replaced here, a missing commissioning callback is
// handled where it is used.
YearComparisonPage::YearComparisonPage(FeedStore& feeds, MeterStore& meter,
                                       StudioCommissioned studioCommissioned, QWidget* parent,
                                       LastDay lastDay)
    : QScrollArea(parent), m_feeds(feeds), m_meter(meter),
      m_studioCommissioned(std::move(studioCommissioned)), m_lastDay(std::move(lastDay))
{
    // The default is a function rather than a date, so a page left open over midnight counts one
    // day further at its next refresh.
    if (!m_lastDay)
        m_lastDay = [] { return Dates::day(QDateTime::currentDateTimeUtc()).addDays(-1); };
    setObjectName(QStringLiteral("yearComparisonPage"));
    QVBoxLayout* column = Style::scrollPage(this, 20);
    QWidget* content = column->parentWidget();
    column->addWidget(Style::label(QStringLiteral("Jahresvergleich"), TextStyle::largeTitle, content));
    column->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Jedes Jahr als eigene Linie oder Balkengruppe über den zwölf Kalendermonaten. PV-Monate "
            "gelten als vollständig, wenn jeder Tag einen Messwert hat; der Netzsaldo braucht "
            "Zählerstände am 1. des Monats und am 1. des Folgemonats ohne Zählerwechsel dazwischen. "
            "Fehlende Monate werden nicht geschätzt."),
        TextStyle::callout, content));

    auto* controls = new AdaptiveRow(content);
    auto* picker = new QWidget(controls);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->addWidget(new QLabel(QStringLiteral("Kennzahl"), picker));
    m_metricPicker = new QComboBox(picker);
    m_metricPicker->setObjectName(QStringLiteral("yearComparisonMetric"));
    m_metricPicker->setFixedWidth(260);
    m_metricPicker->setAccessibleName(QStringLiteral("Kennzahl"));
    // The raw value is both the text and the item data. The data is what gets stored, and
    // refresh() finds the entry again by it.
    for (YearComparisonMetric metric : YearComparisonMetric::allCases())
        m_metricPicker->addItem(metric.rawValue(), metric.rawValue());
    pickerRow->addWidget(m_metricPicker);
    controls->addWidget(picker);
    // Unlike currentIndexChanged, activated fires for the user's choice and not for
    // setCurrentIndex(). The handler draws nothing itself: the changed setting leads to refresh()
    // through the watcher below.
    connect(m_metricPicker, &QComboBox::activated, this, [this](int index) {
        ObservedSettings::shared().setValue(metricKey, m_metricPicker->itemData(index).toString());
    });
    m_partialToggle =
        new QCheckBox(QStringLiteral("Angefangene und lückenhafte Monate blass zeigen"), controls);
    m_partialToggle->setObjectName(QStringLiteral("yearComparisonPartial"));
    // The toggled signal also fires for setChecked() from code, which is why refresh() blocks it
    // while it copies the setting into the box.
    connect(m_partialToggle, &QCheckBox::toggled, this,
            [](bool on) { ObservedSettings::shared().setValue(partialKey, on); });
    controls->addWidget(m_partialToggle);
    column->addWidget(controls);

    m_empty = Style::secondaryLabel(QString(), TextStyle::body, content);
    m_empty->setObjectName(QStringLiteral("yearComparisonEmpty"));
    column->addWidget(m_empty);

    m_results = new QWidget(content);
    auto* results = new QVBoxLayout(m_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(20);
    // Kept so that makeChart() can later put the chart in at the top of this column.
    m_resultsColumn = results;
    m_saldoCaption = Style::secondaryLabel(
        QStringLiteral(
            "Positiv: Netzbezug, negativ: Einspeisungsüberschuss (Ferraris-Kompensation). Monate ohne "
            "beide Randablesungen fehlen."),
        TextStyle::caption, m_results);
    results->addWidget(m_saldoCaption);
    m_table = new QGroupBox(m_results);
    m_table->setObjectName(QStringLiteral("yearComparisonTable"));
    auto* tableColumn = new QVBoxLayout(m_table);
    m_grid = new YearComparisonTable(m_table);
    tableColumn->addWidget(m_grid);
    tableColumn->addWidget(Style::secondaryLabel(
        QStringLiteral(
            "Teilsummen in Klammern: bekannte/erwartete Tage. Die Jahreszeile summiert nur vollständige "
            "Monate und ist kein Jahresertrag."),
        TextStyle::caption, m_table));
    results->addWidget(m_table);
    column->addWidget(m_results);
    column->addStretch(1);

    connect(&m_feeds, &FeedStore::rowsChanged, this, &YearComparisonPage::refresh);
    connect(&m_meter, &MeterStore::readingsChanged, this, &YearComparisonPage::refresh);
    // The general chart settings are watched too, because drawChart() reads the chart style, bar
    // width and line width from them.
    ObservedSettings::shared().watch(this, ChartSettings::keys() + QStringList{metricKey, partialKey},
                                     [this] { refresh(); });
    // Comes last because it uses the labels, the table and the results column made above, none of
    // which may be missing.
    refresh();
}

YearComparisonMetric YearComparisonPage::shownMetric() const
{
    // An unset or unknown stored text yields no metric, and the fallback then applies, so callers
    // get a usable metric in either case.
    const QString raw = ObservedSettings::shared().value(metricKey).toString();
    return YearComparisonMetric::fromRawValue(raw).value_or(YearComparisonMetric::house);
}

bool YearComparisonPage::showPartial() const
{
    // Incomplete months show until the user has switched them off.
    return ObservedSettings::shared().flag(partialKey, true);
}

// The index is the position in the list of years shown, not the calendar year. If an earlier year
// joins the front of the list, the later ones move on by one colour.
QColor YearComparisonPage::yearColor(qsizetype index)
{
    return EnergyPalette::year(index);
}

// The single way in for a change of data or settings. It runs fully each time and keeps nothing
// from the previous run except the chart, which it reuses while the title stays the same.
void YearComparisonPage::refresh()
{
    const YearComparisonMetric shown = shownMetric();
    const bool partial = showPartial();
    {
        // Without the blockers, setChecked() could emit toggled and write the setting again from
        // within the refresh it caused.
        const QSignalBlocker quietPicker(m_metricPicker);
        const QSignalBlocker quietToggle(m_partialToggle);
        m_metricPicker->setCurrentIndex(m_metricPicker->findData(shown.rawValue()));
        m_partialToggle->setChecked(partial);
    }

    const QDate lastDay = m_lastDay();
    // The net balance is computed from meter readings, the other metrics from feed rows. An empty
    // callback and a callback that knows no day both pass on as "no commissioning day".
    const QList<YearMonthValue> values =
        shown == YearComparisonMetric::saldo
            ? YearComparisonMath::saldo(m_meter.readings(), lastDay)
            : YearComparisonMath::pv(m_feeds.rows(), shown, lastDay,
                                     m_studioCommissioned ? m_studioCommissioned() : std::nullopt);
    const QList<int> years = YearComparisonMath::years(values);
    m_points.clear();
    // A complete value wins over a partial sum. A month with neither gets no point, so it is
    // absent from the chart rather than zero; with the checkbox off, a merely partial month is
    // left out as well.
    for (const YearMonthValue& v : values) {
        if (v.value)
            m_points.append(Point{v.year, v.month, *v.value, true});
        else if (v.partial && partial)
            m_points.append(Point{v.year, v.month, *v.partial, false});
    }

    // This depends on the points, not on the values: if there are only partial months and they are
    // switched off, the page shows the empty text and hides the table too.
    const bool empty = m_points.isEmpty();
    m_empty->setVisible(empty);
    m_results->setVisible(!empty);
    m_empty->setText(shown == YearComparisonMetric::saldo
                         ? QStringLiteral("Keine Monate mit Zählerständen an beiden Monatsgrenzen.")
                         : QStringLiteral("Keine Monatswerte vorhanden."));
    // Past this return there is at least one point, hence at least one month value. The subtitle
    // below relies on that when it takes the first and last year.
    if (empty)
        return;

    const QString title = QStringLiteral("Jahresvergleich · ") + shown.rawValue();
    // The title contains the metric, so it differs exactly when the metric does. A change of data
    // or of the checkbox keeps the chart and its tools.
    if (!m_tools || m_tools->title() != title)
        makeChart(title);
    // The series follow a turn later, so that building the page and drawing a
    // long history's chart do not hold the window in one go.
    m_chartYears = years;
    // Several refreshes before the timer fires lead to one drawing, made from the newest points
    // and years. With this as context object the call is dropped if the page is destroyed first,
    // and the points are checked again because a later refresh may have emptied them.
    if (!m_chartPending) {
        m_chartPending = true;
        QTimer::singleShot(0, this, [this] {
            m_chartPending = false;
            if (!m_points.isEmpty())
                drawChart(m_chartYears);
        });
    }
    m_tools->setSubtitle(shown.rawValue() + QStringLiteral(" je Monat · ") +
                         QString::number(years.constFirst()) + QStringLiteral("–") +
                         QString::number(years.constLast()) +
                         (partial ? QStringLiteral(" · blass/hohl = angefangener oder lückenhafter Monat")
                                  : QStringLiteral(" · nur vollständige Monate")));
    m_saldoCaption->setVisible(shown == YearComparisonMetric::saldo);
    m_table->setTitle(QStringLiteral("Monatswerte · ") + shown.unit());
    // The table receives the values, not the chart's points, so it lists partial sums even while
    // the checkbox keeps them out of the chart.
    m_grid->setValues(values, years);
}

// Makes an empty chart with its tools; the series and axes come from drawChart(). On the first
// call there are no tools yet, and deleting a null pointer does nothing.
void YearComparisonPage::makeChart(const QString& title)
{
    // The tools keep the title they were made with, so a new metric gets new tools.
    delete m_tools;
    m_chart = new QChartView(new QChart);
    m_chart->setObjectName(QStringLiteral("yearComparisonChart"));
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setFixedHeight(300);
    m_chart->chart()->setLocale(Dates::locale());
    m_chart->chart()->setLocalizeNumbers(true);
    m_chart->chart()->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setAccessibleName(title);
    m_tools = new ChartTools(m_chart, title, QString(), m_results);
    // Position 0 keeps the chart above the caption and the table, which were put into the column
    // earlier.
    m_resultsColumn->insertWidget(0, m_tools);
    // Made after what stands below it: a reader meets it first all the same.
    m_tools->stackUnder(m_saldoCaption);
}

// Needs a chart from makeChart() and starts by clearing it, since the same chart is drawn again
// after each change of data or settings.
void YearComparisonPage::drawChart(const QList<int>& years)
{
    QChart* chart = m_chart->chart();
    ChartSurface::clear(chart);
    const bool bars = ChartSettings::drawsBars();
    const YearComparisonMetric shown = shownMetric();

    // Starting both at zero keeps the zero line in the range: values from 200 to 400 give low 0
    // and high 400.
    double low = 0, high = 0;
    for (const Point& point : m_points) {
        low = std::min(low, point.value);
        high = std::max(high, point.value);
    }

    // Bars stand in slots 0 to 11; lines at the month numbers.
    const double offset = bars ? -1.0 : 0.0;
    if (bars) {
        auto* series = new QBarSeries;
        series->setBarWidth(ChartSettings::barWidth());
        for (qsizetype y = 0; y < years.size(); ++y) {
            auto* set = new QBarSet(QString::number(years[y]));
            const QColor color = yearColor(y);
            set->setColor(color);
            set->setBorderColor(color);
            // Qt colours bars within one set alike, except for selected ones. Selection is used
            // here to make single months pale.
            set->setSelectedColor(faded(color));
            // The set needs twelve entries before replace() can address a month. Months without a
            // point keep the zero and stand as bars without height.
            for (int month = 1; month <= 12; ++month)
                set->append(0);
            for (const Point& point : m_points) {
                if (point.year != years[y])
                    continue;
                // Months count from 1, bar positions from 0: March, month 3, goes to position 2.
                set->replace(point.month - 1, point.value);
                if (!point.complete)
                    set->selectBar(point.month - 1);
            }
            series->append(set);
        }
        chart->addSeries(series);
    } else {
        for (qsizetype y = 0; y < years.size(); ++y) {
            const QColor color = yearColor(y);
            const QString name = QString::number(years[y]);
            // Holds the year's points in the order of the month values. Stretches join neighbours
            // in this list, so the order matters.
            QList<Point> own;
            for (const Point& point : m_points)
                if (point.year == years[y])
                    own.append(point);
            // The line between neighbours is faded when either end is
            // incomplete; neighbouring stretches of the same look are one
            // series. The year's first full stretch carries its legend entry;
            // a year without one gets an empty series for it. Every series
            // costs the legend a marker, so a long history keeps them few.
            bool named = false;
            // The inner loop moves i on, and at least once, since the first pair matches its own
            // look. Example: with months 1 to 5 complete except month 4, pairs 1-2 and 2-3 form a
            // full stretch, pairs 3-4 and 4-5 a faded one. A year with a single point skips the
            // loop and is seen by its mark alone.
            for (qsizetype i = 0; i + 1 < own.size();) {
                const auto complete = [&own](qsizetype at) {
                    return own[at].complete && own[at + 1].complete;
                };
                const bool look = complete(i);
                auto* segment = new QLineSeries;
                segment->setPen(QPen(look ? color : faded(color), ChartSettings::lineWidth()));
                // Begins at the point where the previous stretch ended, so that full and faded
                // stretches meet without a gap.
                QList<QPointF> points{QPointF(own[i].month, own[i].value)};
                for (; i + 1 < own.size() && complete(i) == look; ++i)
                    points.append(QPointF(own[i + 1].month, own[i + 1].value));
                segment->append(points);
                const bool carriesName = look && !named;
                if (carriesName) {
                    segment->setName(name);
                    named = true;
                }
                chart->addSeries(segment);
                if (!carriesName)
                    hideInLegend(chart, segment);
            }
            // Reached by a year with one point, or one in which no two neighbouring points are
            // both complete.
            if (!named) {
                auto* legend = new QLineSeries;
                legend->setName(name);
                legend->setPen(QPen(color, ChartSettings::lineWidth()));
                chart->addSeries(legend);
            }
            QList<QPointF> whole, begun;
            for (const Point& point : own)
                (point.complete ? whole : begun).append(QPointF(point.month, point.value));
            // Marks are images on an invisible line: a scatter series makes a
            // graphics item of every point and rebuilds them at every resize.
            const auto addMarks = [&](const QList<QPointF>& at, const QImage& mark) {
                if (at.isEmpty())
                    return;
                auto* marks = new QLineSeries;
                marks->setPen(Qt::NoPen);
                marks->setPointsVisible(true);
                // The marker size equals the image width, so the mark keeps the size it was
                // painted at.
                marks->setMarkerSize(mark.width());
                marks->setLightMarker(mark);
                marks->append(at);
                chart->addSeries(marks);
                hideInLegend(chart, marks);
            };
            // The two kinds of month differ in shape as well as in strength: full discs for
            // complete ones, pale crosses for the others.
            addMarks(whole, circleImage(color, 7));
            addMarks(begun, crossImage(faded(color), 9));
        }
    }

    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The axis reaches half a month beyond the outer months. For lines January is at 1 and the
    // range is 0.5 to 12.5; for bars January is at 0 and the range is -0.5 to 11.5.
    x->setStartValue(0.5 + offset);
    for (int month = 1; month <= 12; ++month)
        x->append(YearComparisonMath::monthNames()[month - 1], month + offset);
    x->setRange(0.5 + offset, 12.5 + offset);
    auto* y = new QValueAxis;
    y->setTitleText(shown.unit());
    // Five percent of the span, but at least 0.5 so that a flat chart still gets a margin. From
    // -100 to 300 the room is 20 and the axis must cover -120 to 320. Without negative values the
    // lower end stays at zero, and bars stand on the edge.
    const double room = std::max((high - low) * 0.05, 0.5); // marks on the edge stay whole
    // Whole kWh as in the table: marks a kWh apart at the least.
    NiceAxis::fit(y, low < 0 ? low - room : low, high + room, 1);
    // Comes after the series have been added, because in Qt Charts a series follows an axis only
    // once it is attached to it.
    ChartSurface::attachAxes(chart, x, y);
}
