#include "ChartSurface.h"

#include "DayAxis.h"
#include "core/Dates.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QMap>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace ChartSurface {

namespace {

constexpr int margin = 4;
// What a chart's text item adds around its text.
constexpr double textRoom = 4;

// What the y title was set to and in which font, before it was fitted.
const char wholeTitle[] = "enlumoWholeTitle";
const char titleFont[] = "enlumoTitleFont";
// What a title's text item adds around its text.
constexpr double titleRoom = 6;

QFont scaled(const QFont& font, int percent)
{
    QFont result = font;
    if (font.pointSizeF() > 0)
        result.setPointSizeF(font.pointSizeF() * percent / 100);
    else
        result.setPixelSize(std::max(1, font.pixelSize() * percent / 100));
    return result;
}

// The title on two lines, broken at the blank nearest its middle.
QStringList twoLines(const QString& title)
{
    qsizetype best = -1;
    for (qsizetype at = title.indexOf(QLatin1Char(' ')); at >= 0;
         at = title.indexOf(QLatin1Char(' '), at + 1)) {
        if (best < 0 || std::abs(at - title.size() / 2) < std::abs(best - title.size() / 2))
            best = at;
    }
    if (best < 0)
        return {title};
    return {title.left(best), title.mid(best + 1)};
}

void fitValueTitle(QChart* chart)
{
    QAbstractAxis* y = chart->axes(Qt::Vertical).value(0);
    const double height = chart->plotArea().height();
    if (!y || height <= 0 || !y->property(wholeTitle).isValid())
        return;
    const QString whole = y->property(wholeTitle).toString();
    const QFont base = y->property(titleFont).value<QFont>();
    const auto fits = [height](const QStringList& lines, const QFont& font) {
        const QFontMetricsF metrics(font);
        double widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest + titleRoom <= height;
    };
    // Past two lines in the smallest type the ellipsis stays.
    QStringList lines = twoLines(whole);
    QFont font = scaled(base, 70);
    bool found = false;
    for (const QStringList& candidate : {QStringList{whole}, twoLines(whole)}) {
        for (int percent = 100; percent >= 70 && !found; percent -= 5) {
            if (fits(candidate, scaled(base, percent))) {
                lines = candidate;
                font = scaled(base, percent);
                found = true;
            }
        }
    }
    QStringList escaped;
    for (const QString& line : lines)
        escaped << line.toHtmlEscaped();
    const QString text = lines.size() == 1 ? whole : escaped.join(QStringLiteral("<br>"));
    if (y->titleFont() != font)
        y->setTitleFont(font);
    if (y->titleText() != text)
        y->setTitleText(text);
}

// What the x axis's labels were drawn in before they were fitted.
const char labelsFont[] = "enlumoLabelsFont";
// What Qt Charts' label item adds around a category's text before it cuts
// the text short with "...".
constexpr double labelRoom = 18;
// The margins a chart had before its edge labels widened them.
const char ownMargins[] = "enlumoOwnMargins";

QMargins marginsOf(const QChart* chart)
{
    const QVariant own = chart->property(ownMargins);
    return own.isValid() ? own.value<QMargins>() : chart->margins();
}

// Where the plot would lie with the chart's own right margin, the one
// margin the fitting widens.
QRectF plotWithOwnMargin(const QChart* chart)
{
    QRectF plot = chart->plotArea();
    plot.setRight(plot.right() + std::max(0, chart->margins().right() - marginsOf(chart).right()));
    return plot;
}

// How much the plot (as with the chart's own margins) has to narrow on the
// right so that no label of the axis, in `metrics`, runs past the chart's
// right edge: Qt Charts centres a label on its mark and leaves no margin
// for it. Past the left edge it hides a label itself.
int edgeRoom(const QChart* chart, QAbstractAxis* x, const QRectF& plot, const QFontMetricsF& metrics,
             bool upright)
{
    auto* axis = qobject_cast<QCategoryAxis*>(x);
    if (!axis || axis->labelsPosition() != QCategoryAxis::AxisLabelsPositionOnValue ||
        axis->max() <= axis->min())
        return 0;
    const double edge = chart->size().width() - margin;
    double extra = 0;
    for (const QString& label : axis->categoriesLabels()) {
        const double share =
            std::clamp((axis->endValue(label) - axis->min()) / (axis->max() - axis->min()), 0.0, 1.0);
        if (share <= 0)
            continue;
        // A label standing upright is as wide as a line is high.
        const double half = ((upright ? metrics.height() : metrics.horizontalAdvance(label)) + textRoom) / 2;
        // The narrower plot takes the label along by its share of the width.
        extra = std::max(extra, (plot.left() + share * plot.width() + half - edge) / share);
    }
    return int(std::ceil(extra));
}

// The narrowest room the plot gives one of the axis's labels, in pixels;
// `width` is what the chart gives its axes in all, which Qt Charts shares
// out among a category axis's marks and its start before it cuts a label.
double labelSlot(QAbstractAxis* axis, const QRectF& plot, double width)
{
    if (auto* bars = qobject_cast<QBarCategoryAxis*>(axis))
        return bars->count() > 0 ? plot.width() / bars->count() : plot.width();
    auto* categories = qobject_cast<QCategoryAxis*>(axis);
    if (!categories || categories->max() <= categories->min())
        return plot.width();
    const double scale = plot.width() / (categories->max() - categories->min());
    const QStringList labels = categories->categoriesLabels();
    double slot = std::min(plot.width(), width / double(labels.size() + 1));
    if (categories->labelsPosition() == QCategoryAxis::AxisLabelsPositionOnValue) {
        QList<double> marks;
        for (const QString& label : labels)
            marks.append(categories->endValue(label));
        std::sort(marks.begin(), marks.end());
        for (qsizetype i = 1; i < marks.size(); ++i)
            slot = std::min(slot, (marks[i] - marks[i - 1]) * scale);
    } else {
        for (const QString& label : labels)
            slot = std::min(slot, (categories->endValue(label) - categories->startValue(label)) * scale);
    }
    return slot;
}

QStringList labelsOf(QAbstractAxis* axis)
{
    if (auto* bars = qobject_cast<QBarCategoryAxis*>(axis))
        return bars->categories();
    if (auto* categories = qobject_cast<QCategoryAxis*>(axis))
        return categories->categoriesLabels();
    return {};
}

// Everything is reckoned from the chart as it would be with its own
// margins, so the margin made for the outer label never feeds back into
// the choice of marks and type.
void fitCategoryLabels(QChart* chart)
{
    QAbstractAxis* x = chart->axes(Qt::Horizontal).value(0);
    const QRectF own = plotWithOwnMargin(chart);
    if (!x || own.width() <= 0 || !x->property(labelsFont).isValid())
        return;
    const QFont base = x->property(labelsFont).value<QFont>();
    // A date axis first takes the marks that fit the width.
    if (auto* days = qobject_cast<DayAxis*>(x))
        days->mark(own.width(), base, labelRoom);
    const QStringList labels = labelsOf(x);
    const double axisWidth = chart->size().width() - chart->margins().left() - marginsOf(chart).right();
    const auto fits = [&](const QFont& font) {
        const QFontMetricsF metrics(font);
        const int extra = edgeRoom(chart, x, own, metrics, false);
        const double slot = labelSlot(x, own.adjusted(0, 0, -extra, 0), axisWidth - extra);
        return std::all_of(labels.cbegin(), labels.cend(), [&](const QString& label) {
            return metrics.horizontalAdvance(label) + labelRoom <= slot;
        });
    };
    // Upright, in the axis's own type, where even smaller type would be cut.
    QFont font = base;
    int angle = -90;
    for (int percent = 100; percent >= 80; percent -= 5) {
        if (fits(scaled(base, percent))) {
            font = scaled(base, percent);
            angle = 0;
            break;
        }
    }
    if (x->labelsFont() != font)
        x->setLabelsFont(font);
    if (x->labelsAngle() != angle)
        x->setLabelsAngle(angle);
    const QMargins now = chart->margins();
    const int right =
        marginsOf(chart).right() + std::max(0, edgeRoom(chart, x, own, QFontMetricsF(font), angle != 0));
    if (right != now.right())
        chart->setMargins(QMargins(now.left(), now.top(), right, now.bottom()));
}

// Runs the fitting again whenever the plot area moves; connected once per
// chart and kind of fitting.
void refitOnPlotChange(QChart* chart, const char* watched, void (*fit)(QChart*))
{
    if (chart->property(watched).toBool())
        return;
    chart->setProperty(watched, true);
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart, fit] { fit(chart); });
}

} // namespace

void prepare(QChartView* view)
{
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::NoBrush);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    QChart* chart = view->chart();
    chart->setBackgroundVisible(false);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(margin, margin, margin, margin));
    chart->setLocale(Dates::locale());
    chart->setLocalizeNumbers(true);
}

void clear(QChart* chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

void attachAxes(QChart* chart, QAbstractAxis* x, QAbstractAxis* y)
{
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    if (qobject_cast<QBarCategoryAxis*>(x) || qobject_cast<QCategoryAxis*>(x))
        keepCategoryLabelsWhole(chart);
}

void keepCategoryLabelsWhole(QChart* chart)
{
    refitOnPlotChange(chart, "enlumoCategoryLabelsWatched", fitCategoryLabels);
    if (!chart->property(ownMargins).isValid())
        chart->setProperty(ownMargins, QVariant::fromValue(chart->margins()));
    QAbstractAxis* x = chart->axes(Qt::Horizontal).value(0);
    if (!x)
        return;
    if (!x->property(labelsFont).isValid())
        x->setProperty(labelsFont, x->labelsFont());
    fitCategoryLabels(chart);
}

void keepValueTitleWhole(QChart* chart)
{
    refitOnPlotChange(chart, "enlumoValueTitleWatched", fitValueTitle);
    QAbstractAxis* y = chart->axes(Qt::Vertical).value(0);
    if (!y)
        return;
    if (!y->property(wholeTitle).isValid()) {
        y->setProperty(wholeTitle, y->titleText());
        y->setProperty(titleFont, y->titleFont());
    }
    fitValueTitle(chart);
}

QAreaSeries* bars(const QList<Bar>& bars, const QColor& color)
{
    QList<QPointF> outline;
    QList<QPointF> bases;
    outline.reserve(bars.size() * 4);
    bool stacked = false;
    for (const Bar& bar : bars) {
        const double top = bar.base + bar.value;
        outline << QPointF(bar.from, bar.base) << QPointF(bar.from, top) << QPointF(bar.to, top)
                << QPointF(bar.to, bar.base);
        bases << QPointF(bar.from, bar.base) << QPointF(bar.to, bar.base);
        stacked = stacked || bar.base != 0;
    }
    auto* upper = new QLineSeries;
    upper->replace(outline);
    // The bases close the outline: zero from the first bar to the last, or
    // each bar's own base in a stack.
    auto* lower = new QLineSeries;
    if (stacked) {
        lower->replace(bases);
    } else if (!outline.isEmpty()) {
        lower->append(outline.first().x(), 0);
        lower->append(outline.last().x(), 0);
    }
    auto* area = new QAreaSeries(upper, lower);
    upper->setParent(area); // the area does not own its edges
    lower->setParent(area);
    area->setColor(color);
    area->setPen(Qt::NoPen);
    return area;
}

QList<QLineSeries*> addSegmentedLines(QChart* chart, const QList<Vertex>& vertices, const QPen& pen,
                                      const QString& namePrefix)
{
    QMap<int, QList<QPointF>> segments;
    for (const Vertex& vertex : vertices)
        segments[vertex.segment].append(QPointF(vertex.x, vertex.y));
    QList<QLineSeries*> lines;
    for (auto segment = segments.cbegin(); segment != segments.cend(); ++segment) {
        auto* line = new QLineSeries;
        line->setName(namePrefix + QString::number(segment.key()));
        line->replace(segment.value());
        chart->addSeries(line);
        line->setPen(pen); // after adding: the chart's theme would otherwise colour it
        lines.append(line);
    }
    return lines;
}

} // namespace ChartSurface
