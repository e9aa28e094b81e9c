/*
 * Builds the PV monitoring page and keeps it in step with the monitor store. Controls write
 * changed settings to the store, and the store's signals lead back to the show and draw methods,
 * which read the store afresh rather than the controls. Settings, state and findings are filled in
 * the constructor, while charts and table are left to buildLower(); until that has run, their
 * methods return early. Each showing of the page loads the forecast and then has the monitor
 * evaluate. Findings and table remember what they last showed and are rebuilt only when that
 * differs.
 */
#include "PVMonitorView.h"

#include "DayChart.h"
#include "DeferredParts.h"
#include "core/Dates.h"
#include "core/NumberText.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "insights/InsightsStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartAccessibility.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/ChartTools.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/SidewaysScrollArea.h"
#include "ui/views/Style.h"

#include <QChartView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int sliderLow = 2;   // 0.10 in steps of 0.05
constexpr int sliderHigh = 12; // 0.60
const QList<int> windowChoices{30, 60, 90, 180};

// These names are both the text shown for a series and the key that ties a point to it: the point
// methods store them and chartSeries() compares them, so both sides must use the same constant.
const QString houseName = QStringLiteral("Haus");
const QString studioName = QStringLiteral("Atelier");
const QString studioDeviationName = QStringLiteral("Atelier zu Erwartung");
const QString houseDeviationName = QStringLiteral("Haus zu Fusion-Prognose");

// Whole percent of a setting, half away from zero, plain digits.
QString wholePercent(double fraction)
{
    // Rounding is needed because a fraction times 100 can land just below the whole number: 0.29
    // gives 28.999…, which truncation would show as 28.
    return QString::number(std::llround(fraction * 100));
}

// The accessible name is a copy of the text at this moment. A label that starts empty or changes
// later has to go through setText(), or a screen reader would keep the old text.
QLabel* named(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    label->setAccessibleName(label->text());
    return label;
}

void setText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

// The pointers are taken by value so that they live in the coroutine and turn null when a store is
// destroyed. Each is checked right before its use, since a store may go away while the step before
// it is awaited.
QCoro::Task<void> enableThenEvaluate(QPointer<InsightsStore> insights, QPointer<PVMonitorStore> monitor)
{
    if (insights)
        co_await insights->enableNotifications();
    if (monitor)
        co_await monitor->evaluate(true);
}

// Evaluation starts only after the load has finished, and it still runs when there is no forecast
// store. The page is checked after the wait, because it may have been closed meanwhile.
QCoro::Task<void> loadThenEvaluate(QPointer<FusionForecastStore> fusion, QPointer<PVMonitorStore> monitor,
                                   QPointer<QWidget> page)
{
    if (fusion)
        co_await fusion->load();
    // The showing's task ends with its page.
    if (page && monitor)
        co_await monitor->evaluate(false);
}

// Gives one series per name, in the order of the names, with its points in the order they came in.
// A name without points still yields an empty series, and a point whose name is not listed is
// dropped.
QList<DayChart::Series> chartSeries(const QList<PVMonitorView::Point>& points,
                                    const QList<std::pair<QString, QColor>>& names)
{
    QList<DayChart::Series> result;
    for (const auto& [name, color] : names) {
        DayChart::Series series{name, color, {}};
        for (const PVMonitorView::Point& point : points)
            if (point.series == name)
                series.values.append({point.day, point.value, 1});
        result.append(series);
    }
    return result;
}

// The shown range of days: the evaluated ones, or the 30 up to yesterday.
std::pair<QDate, QDate> dayRange(const QList<PVMonitorDay>& days)
{
    // Both ends are set together, so testing the first is enough later. Taking minimum and maximum
    // makes the order of the days irrelevant, and a day key that cannot be parsed is passed over.
    std::optional<QDate> first, last;
    for (const PVMonitorDay& day : days) {
        if (const std::optional<QDate> date = Dates::parse(day.day)) {
            first = first ? std::min(*first, *date) : *date;
            last = last ? std::max(*last, *date) : *date;
        }
    }
    if (first)
        return {*first, *last};
    const QDate yesterday = Dates::day(QDateTime::currentDateTimeUtc()).addDays(-1);
    // Both ends count, so 29 days back make 30: with 30 June as yesterday the range starts on 1
    // June.
    return {yesterday.addDays(-29), yesterday};
}

// Draws a level line across the chart. It reaches equally far beyond the first and the last day,
// so it keeps a length even when both are the same day. The chart owns the series once it is
// added.
QLineSeries* rule(QChart* chart, const QString& name, double value, QDate first, QDate last, const QPen& pen)
{
    auto* line = new QLineSeries;
    line->setName(name);
    line->append(DayChart::x(first) - 43200000.0, value);
    line->append(DayChart::x(last) + 43200000.0, value);
    line->setPen(pen);
    chart->addSeries(line);
    DayChart::hideFromLegend(chart, line);
    return line;
}

QChartView* chartView(const QString& name, int height)
{
    auto* view = new QChartView;
    view->setObjectName(name);
    ChartSurface::prepare(view);
    view->setFixedHeight(height);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

QWidget* chartTools(QChartView* view, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* tools = new ChartTools(view, title, subtitle, parent);
    // The name is derived from the view's, so the view must be named first: pvSpecificChart gives
    // pvSpecificChartTools.
    tools->setObjectName(view->objectName() + QStringLiteral("Tools"));
    return tools;
}

// Draws the chart anew in place: the view and its tools stay.
void draw(QChartView* view, const QList<PVMonitorView::Point>& points,
          const QList<std::pair<QString, QColor>>& names, const QList<PVMonitorDay>& days,
          const QString& unit, const QString& title, std::optional<double> threshold)
{
    QChart* plot = view->chart();
    // The same chart is reused for every redraw, so the old content has to go before new series
    // and axes are added.
    ChartSurface::clear(plot);
    const auto [first, last] = dayRange(days);
    // Starting both bounds at 0 keeps the zero level in view: values 3 and 5 give 0 to 5, values
    // -20 and -5 give -20 to 0. Values that are not finite are left out, as an infinite one would
    // ruin the range.
    double low = 0, high = 0;
    for (const PVMonitorView::Point& point : points) {
        if (std::isfinite(point.value)) {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
    }
    if (threshold) {
        QColor zero = EnergyPalette::neutral();
        zero.setAlphaF(0.5f);
        rule(plot, QStringLiteral("Null"), 0, first, last, QPen(zero, 1));
        QColor orange = Style::orange();
        orange.setAlphaF(0.6f);
        QPen dashed(orange, 1);
        dashed.setDashPattern({4, 4});
        // The threshold is a positive fraction and the plotted deviations are percent, with
        // shortfalls below zero, so 0.15 puts the line at -15.
        const double at = -*threshold * 100;
        rule(plot, QStringLiteral("Schwelle"), at, first, last, dashed);
        // Widens the range down to the threshold. With no value below -4 and a threshold of 0.15
        // the axis must still reach -15, or the dashed line would lie outside it.
        low = std::min(low, at);
    }
    const QList<DayChart::Series> series = chartSeries(points, names);
    DayChart::addMarks(plot, series, 18);
    DayChart::addAxes(plot, first, last, unit, low, high);
    // The spoken description is built from the same series as the marks, so both tell the same
    // values. The two rule lines are not among these series and are not described.
    EnergyChartAccessibility description{title, unit, {}};
    for (const DayChart::Series& entry : series) {
        EnergyChartAccessibility::Series described{entry.name, {}};
        for (const DayChart::Value& value : entry.values)
            described.points.append({DayChart::midnight(value.day), value.value});
        description.series.append(described);
    }
    ChartAccessibility::describe(view, description);
}

const QString specificTitle = QStringLiteral("PV-Ertrag je kWp");
const QString deviationTitle = QStringLiteral("PV-Abweichung vom Erwartungswert");

} // namespace

QString PVMonitorView::Point::id() const
{
    // Unique as long as a series has one point per day; the name is needed because two series can
    // share a day.
    return series + Dates::key(day);
}

// The three stores are held by reference and have to outlive the page. All upper widgets are made
// before the signals are connected and the first show calls run, as those write to the labels and
// controls without checking them.
PVMonitorView::PVMonitorView(PVMonitorStore& monitor, FusionForecastStore& fusion, InsightsStore& insights,
                             QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_fusion(fusion), m_insights(insights)
{
    setObjectName(QStringLiteral("pvMonitorView"));
    setAccessibleName(QStringLiteral("PV-Überwachung"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // A column that scrolls down; what is too wide scrolls on its own.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    QVBoxLayout* column = Style::scrollPage(scroll, 20);
    QWidget* body = scroll->widget();

    QLabel* title = Style::label(QStringLiteral("PV-Überwachung"), Style::TextStyle::largeTitle, body);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(named(title, QStringLiteral("pvMonitorTitle")));
    m_explanation = named(Style::secondaryLabel(QString(), Style::TextStyle::callout, body),
                          QStringLiteral("pvMonitorExplanation"));
    column->addWidget(m_explanation);

    QGroupBox* settings = Style::group(QStringLiteral("Schwellen und Mitteilungen"),
                                       QStringLiteral("pvMonitorSettings"), body, 10);
    // The cast is unchecked and rests on Style::group() giving its box a QVBoxLayout. The findings
    // box further down relies on the same.
    auto* settingsColumn = static_cast<QVBoxLayout*>(settings->layout());
    auto* first = new AdaptiveRow(settings);
    m_thresholdLabel =
        named(Style::label(QString(), Style::TextStyle::body, first), QStringLiteral("pvThresholdLabel"));
    m_thresholdLabel->setWordWrap(false);
    first->addWidget(m_thresholdLabel);
    m_threshold = new QSlider(Qt::Horizontal, first);
    m_threshold->setObjectName(QStringLiteral("pvThreshold"));
    m_threshold->setAccessibleName(QStringLiteral("Abweichungsschwelle"));
    m_threshold->setRange(sliderLow, sliderHigh);
    m_threshold->setSingleStep(1);
    m_threshold->setPageStep(1);
    m_threshold->setFixedWidth(180);
    first->addWidget(m_threshold);
    auto* windowRow = new QWidget(first);
    auto* windowLayout = new QHBoxLayout(windowRow);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    auto* windowLabel = new QLabel(QStringLiteral("Vergleichsfenster"), windowRow);
    windowLayout->addWidget(windowLabel);
    m_window = new QComboBox(windowRow);
    m_window->setObjectName(QStringLiteral("pvWindow"));
    m_window->setAccessibleName(QStringLiteral("Vergleichsfenster"));
    windowLabel->setBuddy(m_window);
    windowLayout->addWidget(m_window);
    windowRow->setFixedWidth(200);
    first->addWidget(windowRow);
    QPushButton* save =
        Style::button(QStringLiteral("Speichern und neu prüfen"), QStringLiteral("pvSave"), first);
    first->addWidget(save);
    settingsColumn->addWidget(first);

    auto* second = new AdaptiveRow(settings);
    QPushButton* check = Style::button(QStringLiteral("Jetzt prüfen"), QStringLiteral("pvCheck"), second);
    second->addWidget(check);
    QPushButton* notify = Style::button(QStringLiteral("Mitteilungen dieses Rechners aktivieren"),
                                        QStringLiteral("pvNotifications"), second);
    second->addWidget(notify);
    m_checked = named(Style::secondaryLabel(QString(), Style::TextStyle::caption, second),
                      QStringLiteral("pvChecked"));
    m_checked->setWordWrap(false);
    second->addWidget(m_checked);
    settingsColumn->addWidget(second);
    m_caption = named(Style::secondaryLabel(QString(), Style::TextStyle::caption, settings),
                      QStringLiteral("pvCaption"));
    settingsColumn->addWidget(m_caption);
    m_message =
        named(Style::label(QString(), Style::TextStyle::caption, settings), QStringLiteral("pvMessage"));
    Style::setTextColor(m_message, Style::orange());
    settingsColumn->addWidget(m_message);
    m_noForecast =
        named(Style::label(QStringLiteral("Fusion Forecast noch nicht geladen; der Hausvergleich gegen die "
                                          "Prognose entfällt, bis die Seite Fusion Forecast einmal geöffnet "
                                          "wurde oder Daten vorliegen."),
                           Style::TextStyle::caption, settings),
              QStringLiteral("pvNoForecast"));
    Style::setTextColor(m_noForecast, Style::orange());
    settingsColumn->addWidget(m_noForecast);
    column->addWidget(settings);

    QGroupBox* findings = Style::group(QStringLiteral("Befunde der letzten 30 Tage"),
                                       QStringLiteral("pvMonitorFindings"), body, 8);
    m_findingsColumn = static_cast<QVBoxLayout*>(findings->layout());
    column->addWidget(findings);

    QGroupBox* specific = Style::group(QStringLiteral("Ertrag je kWp · letzte 30 Tage"),
                                       QStringLiteral("pvMonitorSpecific"), body, 8);
    // The box is remembered because it stays empty for now; buildLower() puts the chart into it.
    // The deviation box is handled the same way.
    m_specificGroup = specific;
    column->addWidget(specific);

    QGroupBox* deviation =
        Style::group(QStringLiteral("Abweichung in Prozent"), QStringLiteral("pvMonitorDeviation"), body, 8);
    m_deviationGroup = deviation;
    column->addWidget(deviation);

    QGroupBox* table = Style::group(QStringLiteral("Tageswerte · letzte 14 Tage"),
                                    QStringLiteral("pvMonitorTable"), body, 0, 0);
    // As tall as its days: the page scrolls down to them, the table sideways.
    auto* tableScroll = new SidewaysScrollArea(table);
    tableScroll->setObjectName(QStringLiteral("pvTableScroll"));
    auto* tableHolder = new QWidget;
    // Holder and layout stay for the life of the page, while showTable() replaces the table inside
    // them.
    m_tableColumn = new QVBoxLayout(tableHolder);
    m_tableColumn->setContentsMargins(0, 0, 0, 0);
    tableScroll->setWidget(tableHolder);
    table->layout()->addWidget(tableScroll);
    column->addWidget(table);
    column->addStretch(1);

    // Tasks of the buttons belong to the stores, so they end even after the page.
    connect(save, &QPushButton::clicked, this, [this] {
        // Saving comes first, so the evaluation is started after the current settings were handed
        // over for storage.
        m_monitor.saveSettings();
        QCoro::connect(m_monitor.evaluate(false), &m_monitor, [] {});
    });
    connect(check, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_monitor.evaluate(false), &m_monitor, [] {}); });
    connect(notify, &QPushButton::clicked, this,
            [this] { QCoro::connect(enableThenEvaluate(&m_insights, &m_monitor), &m_monitor, [] {}); });
    // valueChanged also fires when code moves the slider, which is why showSettings() blocks its
    // signals. The combo box uses activated, which reports user choices only.
    connect(m_threshold, &QSlider::valueChanged, this, &PVMonitorView::moveThreshold);
    connect(m_window, &QComboBox::activated, this, &PVMonitorView::pickWindow);

    // The settings change the rule and the table's colours, nothing else drawn.
    connect(&m_monitor, &PVMonitorStore::settingsChanged, this, [this] {
        showSettings();
        drawDeviation();
        colourTable();
    });
    connect(&m_monitor, &PVMonitorStore::daysChanged, this, [this] {
        showFindings();
        showCharts();
        showTable();
    });
    connect(&m_monitor, &PVMonitorStore::findingsChanged, this, &PVMonitorView::showFindings);
    // One loop can connect all five because their signal pointers have the same type; a signal
    // with other parameters would need its own connect. Each of them refreshes the whole state
    // text, which is cheap.
    for (auto signal : {&PVMonitorStore::evaluatedAtChanged, &PVMonitorStore::messageChanged,
                        &PVMonitorStore::houseKWpChanged, &PVMonitorStore::studioKWpChanged,
                        &PVMonitorStore::forecastAvailableChanged})
        connect(&m_monitor, signal, this, &PVMonitorView::showState);
    // Changed chart settings call for redrawn charts only; table and findings do not depend on
    // them. A change that arrives before the charts exist is dropped by showCharts() and loses
    // nothing, since the first drawing comes later.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { showCharts(); });

    // The signals report later changes only, so what the stores already hold has to be shown once
    // by hand.
    showSettings();
    showState();
    showFindings();
    // Charts and table lie below the first screen.
    m_lower = new DeferredParts([this] { buildLower(); }, this);
    m_lower->request();
}

void PVMonitorView::buildLower()
{
    // A set chart pointer is what the other methods take as the sign that the lower part exists.
    // Store signals that came earlier were skipped there, so the charts and the table are filled
    // at the end of this method from the store's present days.
    m_specificChart = chartView(QStringLiteral("pvSpecificChart"), 240);
    m_specificGroup->layout()->addWidget(chartTools(
        m_specificChart, specificTitle,
        QStringLiteral("Haus und Atelier normiert · letzte 30 abgeschlossene Tage · Lücken bleiben "
                       "offen"),
        m_specificGroup));
    m_deviationChart = chartView(QStringLiteral("pvDeviationChart"), 220);
    m_deviationGroup->layout()->addWidget(
        chartTools(m_deviationChart, deviationTitle,
                   QStringLiteral("Atelier gegen vergleichbare Vortage · Haus "
                                  "gegen Fusion-Prognose · gestrichelt: "
                                  "Meldeschwelle"),
                   m_deviationGroup));
    // Under the chart, and made after it so that a reader meets it there too.
    m_deviationGroup->layout()->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Tage ohne Erwartungswert (zu dunkel oder "
                                                   "zu wenige Vergleichstage) fehlen bewusst."),
                                    Style::TextStyle::caption, m_deviationGroup),
              QStringLiteral("pvDeviationNote")));
    showCharts();
    showTable();
}

// Turns each day into up to two points, the house first. A missing value yields no point rather
// than a zero, which leaves the gap open in the chart, and a day whose key cannot be parsed is
// skipped with both its values.
QList<PVMonitorView::Point> PVMonitorView::specificPoints(const QList<PVMonitorDay>& days)
{
    QList<Point> result;
    for (const PVMonitorDay& entry : days) {
        const std::optional<QDate> day = Dates::parse(entry.day);
        if (!day)
            continue;
        if (entry.houseSpecific)
            result.append({*day, houseName, *entry.houseSpecific});
        if (entry.studioSpecific)
            result.append({*day, studioName, *entry.studioSpecific});
    }
    return result;
}

QList<PVMonitorView::Point> PVMonitorView::deviationPoints(const QList<PVMonitorDay>& days)
{
    QList<Point> result;
    for (const PVMonitorDay& entry : days) {
        const std::optional<QDate> day = Dates::parse(entry.day);
        if (!day)
            continue;
        if (entry.studioDeviation)
            result.append({*day, studioDeviationName, *entry.studioDeviation * 100});
        if (entry.houseDeviation)
            result.append({*day, houseDeviationName, *entry.houseDeviation * 100});
    }
    return result;
}

QString PVMonitorView::number(std::optional<double> value, int digits)
{
    return value ? NumberText::german(*value, digits) : QStringLiteral("—");
}

QString PVMonitorView::percent(std::optional<double> fraction)
{
    if (!fraction)
        return QStringLiteral("—");
    // The sign is read from the finished text, so it fits the rounded number. 0.123 becomes +12 %,
    // -0.2 becomes -20 % and 0 becomes +0 %. This depends on the number text starting with a plain
    // hyphen when negative; another minus sign would get a plus in front.
    QString text = NumberText::german(*fraction * 100, 0);
    if (!text.startsWith(QLatin1Char('-')))
        text.prepend(QLatin1Char('+'));
    return text + QStringLiteral(" %");
}

bool PVMonitorView::studioAlert(const PVMonitorDay& day, double threshold)
{
    return day.studioDeviation && *day.studioDeviation <= -threshold;
}

// Takes two conditions at once: the day must be marked as below the band and its deviation must
// reach the threshold. At 0.15 a deviation of -0.20 inside the band stays without alert.
bool PVMonitorView::houseAlert(const PVMonitorDay& day, double threshold)
{
    return day.belowBand && day.houseDeviation && *day.houseDeviation <= -threshold;
}

QList<PVMonitorDay> PVMonitorView::tableDays(const QList<PVMonitorDay>& days)
{
    QList<PVMonitorDay> result;
    // Walks back from the end, so the last entry comes first: of 20 days it takes indices 19 down
    // to 6. The index is signed, so an empty list starts at -1 and the loop does not run.
    for (qsizetype i = days.size() - 1; i >= 0 && result.size() < 14; --i)
        result.append(days[i]);
    return result;
}

bool PVMonitorView::pending() const
{
    return m_lower->pending();
}

// Runs at every show event, not just the first, so coming back to the page loads and evaluates
// again. The page goes along as a guarded pointer, and the finished task is tied to the monitor
// store, not to the page.
void PVMonitorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QCoro::connect(loadThenEvaluate(&m_fusion, &m_monitor, this), &m_monitor, [] {});
}

void PVMonitorView::moveThreshold(int steps)
{
    PVMonitorSettings settings = m_monitor.settings();
    // Multiplying whole steps before the one division gives the double closest to the decimal
    // value: step 3 becomes 15 / 100 = 0.15, whereas 3 * 0.05 would come out slightly above it and
    // could miss a deviation of exactly -0.15.
    settings.threshold = double(steps * 5) / 100;
    m_monitor.setSettings(settings);
}

void PVMonitorView::pickWindow(int index)
{
    const QVariant value = m_window->itemData(index);
    // The extra entry that showSettings() adds for an unusual window carries no data. Choosing it
    // leaves the stored window as it is.
    if (!value.isValid())
        return;
    PVMonitorSettings settings = m_monitor.settings();
    settings.window = value.toLongLong();
    m_monitor.setSettings(settings);
}

void PVMonitorView::showSettings()
{
    const PVMonitorSettings& settings = m_monitor.settings();
    setText(m_thresholdLabel, QStringLiteral("Meldung ab Abweichung: ") + wholePercent(settings.threshold) +
                                  QStringLiteral(" %"));
    {
        // Placing the controls on a stored value writes nothing back.
        const QSignalBlocker blockSlider(m_threshold);
        // The slider can only come near some stored values, while the label shows the real one. A
        // threshold of 0.12 gives 2.4 and so step 2; 0.70 gives 14 and is held at 12. Were the
        // signals not blocked, that move would overwrite 0.70 with 0.60.
        m_threshold->setValue(
            int(std::clamp<long>(std::lround(settings.threshold * 20), sliderLow, sliderHigh)));
        const QSignalBlocker blockWindow(m_window);
        // The list is refilled each time so that an extra entry from an earlier unusual window
        // does not stay behind.
        m_window->clear();
        for (int days : windowChoices)
            m_window->addItem(QString::number(days) + QStringLiteral(" Tage"), days);
        // Narrowing to int may turn a huge window into one of the choices, for instance 2^32 + 30
        // into 30. The value found is therefore compared with the unnarrowed setting before the
        // index is used.
        qsizetype index = windowChoices.indexOf(int(settings.window));
        if (index < 0 || settings.window != windowChoices[index]) {
            // A stored window outside the four choices stays in force and shown.
            m_window->addItem(QString::number(settings.window) + QStringLiteral(" Tage"), QVariant());
            index = m_window->count() - 1;
        }
        m_window->setCurrentIndex(int(index));
    }
    setText(m_caption,
            QStringLiteral("Mitteilungen gelten für den Vortag und werden je Befund genau einmal zugestellt; "
                           "Voraussetzung ist die Freigabe unter Verbrauchshinweise bzw. hier. "
                           "Mindestertrag des Hauses für eine Bewertung: ") +
                number(settings.minimumHouseSpecific, 1) + QStringLiteral(" kWh/kWp; Vergleichstage ±") +
                wholePercent(settings.similarity) + QStringLiteral(" % Hausertrag, mindestens ") +
                QString::number(settings.minimumReferenceDays) + QStringLiteral("."));
}

void PVMonitorView::showState()
{
    setText(m_explanation,
            QStringLiteral("Haus (") + number(m_monitor.houseKWp(), 2) +
                QStringLiteral(" kWp) und Atelier (") + number(m_monitor.studioKWp(), 2) +
                QStringLiteral(
                    " kWp) werden je kWp verglichen. Erwartungswert für das Atelier ist der Median des "
                    "Verhältnisses Atelier/Haus an Vortagen mit ähnlichem Hausertrag; so bleiben Wetter und "
                    "Wechselrichterbegrenzung vergleichbar. Das Haus wird zusätzlich gegen die "
                    "Fusion-Prognose und ihr 95-%-Band geprüft. Nur abgeschlossene Tage; fehlende Werte "
                    "sind unbekannt, nicht null."));
    // Without an evaluation time the label is hidden and its old text left alone, as nobody sees
    // it.
    const std::optional<QDateTime>& evaluated = m_monitor.evaluatedAt();
    m_checked->setVisible(evaluated.has_value());
    if (evaluated)
        setText(m_checked,
                QStringLiteral("Geprüft: ") +
                    Dates::locale().toString(Dates::inZone(*evaluated).time(), QLocale::ShortFormat));
    setText(m_message, m_monitor.message());
    // A hidden label takes no room in the column, so an empty message leaves no blank line.
    m_message->setVisible(!m_monitor.message().isEmpty());
    m_noForecast->setVisible(!m_monitor.forecastAvailable());
}

void PVMonitorView::showFindings()
{
    // New days mostly bring the same findings: the list is built again only
    // when what it says changed.
    const QList<PVMonitorFinding>& shown = m_monitor.findings();
    // Whether there are days at all is part of what is shown: with no findings the text differs
    // between nothing evaluated yet and nothing found. Comparing the findings alone would leave
    // the first text standing when days arrive without findings.
    const bool noDays = m_monitor.days().isEmpty();
    if (m_findings && shown == m_shownFindings && noDays == m_shownNoDays)
        return;
    m_shownFindings = shown;
    m_shownNoDays = noDays;
    // Deleting the list widget takes its rows along and removes it from the layout. On the first
    // call the pointer is null and nothing is deleted.
    delete m_findings;
    m_findings = new QWidget;
    m_findings->setObjectName(QStringLiteral("pvFindingsList"));
    auto* column = new QVBoxLayout(m_findings);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QList<PVMonitorFinding>& findings = m_monitor.findings();
    if (findings.isEmpty()) {
        const QString text =
            m_monitor.days().isEmpty()
                ? QStringLiteral("Noch keine Auswertung.")
                : QStringLiteral("Keine Abweichungen über der Schwelle und keine fehlenden Tageswerte.");
        column->addWidget(named(Style::secondaryLabel(text, Style::TextStyle::body, m_findings),
                                QStringLiteral("pvFindingsEmpty")));
    }
    for (qsizetype i = 0; i < findings.size(); ++i) {
        const PVMonitorFinding& finding = findings[i];
        auto* row = new QWidget(m_findings);
        // The names of a row's parts build on its position in the list, such as pvFinding.0.title,
        // so they move to another finding when the order changes.
        row->setObjectName(QStringLiteral("pvFinding.%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // This one kind is shown as neutral information. Every other kind, including one added
        // later, gets the orange warning triangle.
        const bool info = finding.kind == PVMonitorFinding::Kind::studioHigh;
        const QString symbol =
            info ? QStringLiteral("info.circle") : QStringLiteral("exclamationmark.triangle");
        const QColor color = info ? EnergyPalette::neutral() : Style::orange();
        auto* icon = new QLabel(row);
        icon->setObjectName(row->objectName() + QStringLiteral(".symbol"));
        // Symbol name and tint are kept as properties because they cannot be read back from the
        // finished pixmap.
        icon->setProperty("symbol", symbol);
        icon->setProperty("tint", color);
        icon->setPixmap(Icons::tinted(symbol, color, 18));
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = named(Style::label(finding.title, Style::TextStyle::headline, row),
                              row->objectName() + QStringLiteral(".title"));
        // A title is a few words: one line, measured once instead of at every width tried.
        title->setWordWrap(false);
        texts->addWidget(title);
        texts->addWidget(named(Style::label(finding.detail, Style::TextStyle::caption, row),
                               row->objectName() + QStringLiteral(".detail")));
        layout->addLayout(texts, 1);
        column->addWidget(row);
    }
    m_findingsColumn->addWidget(m_findings);
}

void PVMonitorView::showCharts()
{
    // Both charts are made before the first drawing, so checking one is enough here.
    if (!m_specificChart)
        return;
    drawSpecific();
    drawDeviation();
}

void PVMonitorView::drawSpecific()
{
    const QList<PVMonitorDay>& days = m_monitor.days();
    // Passes no threshold, so neither the zero line nor the dashed line is drawn: yields per kWp
    // have no alert level.
    draw(m_specificChart, specificPoints(days),
         {{houseName, EnergyPalette::house()}, {studioName, EnergyPalette::studio()}}, days,
         QStringLiteral("kWh/kWp"), specificTitle, std::nullopt);
}

void PVMonitorView::drawDeviation()
{
    // Needs its own check, because a settings change calls this method directly and may do so
    // before the charts are built.
    if (!m_deviationChart)
        return;
    const QList<PVMonitorDay>& days = m_monitor.days();
    // The threshold is read anew at each drawing, so the dashed line follows the slider. It goes
    // in as a fraction, and draw() turns it into percent.
    draw(m_deviationChart, deviationPoints(days),
         {{studioDeviationName, EnergyPalette::studio()}, {houseDeviationName, EnergyPalette::house()}}, days,
         QStringLiteral("%"), deviationTitle, m_monitor.settings().threshold);
}

void PVMonitorView::showTable()
{
    if (!m_specificChart)
        return;
    const QList<PVMonitorDay> shown = tableDays(m_monitor.days());
    // Only the rows on view are compared, so a change in an older day does not rebuild the table.
    // A changed threshold is no reason to rebuild either, as colourTable() handles it on the
    // existing cells.
    if (m_table && shown == m_shownDays)
        return;
    m_shownDays = shown;
    delete m_table;
    m_table = new QWidget;
    m_table->setObjectName(QStringLiteral("pvTable"));
    auto* grid = new QGridLayout(m_table);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    const QStringList headings{
        QStringLiteral("Tag"),          QStringLiteral("Haus kWh"),        QStringLiteral("Atelier kWh"),
        QStringLiteral("Haus kWh/kWp"), QStringLiteral("Atelier kWh/kWp"), QStringLiteral("Verhältnis"),
        QStringLiteral("Erwartet (n)"), QStringLiteral("Abw. Atelier"),    QStringLiteral("Fusion kWh"),
        QStringLiteral("Abw. Haus")};
    for (qsizetype c = 0; c < headings.size(); ++c) {
        QLabel* heading = named(Style::label(headings[c], Style::TextStyle::headline, m_table),
                                QStringLiteral("pvTable.0.%1").arg(c));
        // The table scrolls sideways; its headings stay on one line.
        heading->setWordWrap(false);
        grid->addWidget(heading, 0, int(c), Qt::AlignRight);
    }
    // The stored pointers belong to the table deleted above, so both lists are emptied before new
    // cells are added.
    m_studioCells.clear();
    m_houseCells.clear();
    QFont digits = font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    for (qsizetype r = 0; r < shown.size(); ++r) {
        const PVMonitorDay& day = shown[r];
        // The number of reference days stands in brackets behind the expected ratio, as in 0,85
        // (12). Without an expected ratio the count is left out too.
        const QString expected = day.expectedRatio
                                     ? number(day.expectedRatio, 2) + QStringLiteral(" (") +
                                           QString::number(day.referenceDays) + QStringLiteral(")")
                                     : QStringLiteral("—");
        // The order has to match the headings above, and the two deviation columns are picked out
        // by position below.
        const QStringList cells{day.day,
                                number(day.house, 1),
                                number(day.studio, 1),
                                number(day.houseSpecific, 2),
                                number(day.studioSpecific, 2),
                                number(day.ratio, 2),
                                expected,
                                percent(day.studioDeviation),
                                number(day.forecast, 1),
                                percent(day.houseDeviation)};
        for (qsizetype c = 0; c < cells.size(); ++c) {
            QLabel* cell =
                named(new QLabel(cells[c], m_table), QStringLiteral("pvTable.%1.%2").arg(r + 1).arg(c));
            cell->setFont(digits);
            // Starts each cell as not orange, matching its untouched palette, so colourTable() can
            // tell which cells need a change.
            cell->setProperty("orange", false);
            // Columns 7 and 9 hold the two deviations. Each row adds one cell to each list, so
            // entry r of both lists belongs to shown day r; moving a column means changing these
            // numbers as well.
            if (c == 7)
                m_studioCells.append(cell);
            else if (c == 9)
                m_houseCells.append(cell);
            grid->addWidget(cell, int(r + 1), int(c), Qt::AlignRight);
        }
    }
    colourTable();
    m_tableColumn->addWidget(m_table);
}

// Recolours the cells in place when the threshold or the table changes: a studio deviation of
// -0.12 is orange at 0.10 and plain at 0.15. Before the table is built there are no shown days, so
// the call does nothing.
void PVMonitorView::colourTable()
{
    const double threshold = m_monitor.settings().threshold;
    const QList<PVMonitorDay>& shown = m_shownDays;
    const auto colour = [](QLabel* cell, bool orange) {
        // Cells that already have the right colour are left alone, so dragging the slider touches
        // only those that cross the threshold.
        if (cell->property("orange").toBool() == orange)
            return;
        cell->setProperty("orange", orange);
        if (orange)
            Style::setTextColor(cell, Style::orange());
        else
            cell->setPalette(QPalette()); // the table's own colour again
    };
    for (qsizetype r = 0; r < shown.size() && r < m_studioCells.size(); ++r) {
        colour(m_studioCells[r], studioAlert(shown[r], threshold));
        colour(m_houseCells[r], houseAlert(shown[r], threshold));
    }
}
