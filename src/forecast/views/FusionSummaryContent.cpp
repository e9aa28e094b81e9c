/*
 * Shows one day of the fusion forecast as a column: heading, progress strip, a tile per model, a
 * comparison chart, the 95 % band and the model formula with its figures. The constructor and
 * setDay() keep the feed and the day's key; rebuild() derives the day's summary from them once and
 * builds the page from that one value, throwing the previous body away. Static helpers turn
 * optional numbers into text, colours and chart points, so that a missing value reads as a dash in
 * the text and leaves a gap in the chart. Strip and chart both scale by the summary's
 * chartMaximum(). A change of the chart settings takes the same path through rebuild().
 */
#include "FusionSummaryContent.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartSurface.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/NiceAxis.h"
#include "ui/views/Style.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChartView>
#include <QFrame>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

using Comparison = FusionForecast::Comparison;

namespace {

// The leading space belongs to the unit, so callers append it straight to a number or to the dash
// for a missing one.
const QString kWh = QStringLiteral(" kWh");

// The colour arrives by value, so the caller's own stays opaque; alpha runs from 0 to 1.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The accessible name is set from the content once and doesn't follow a later setText(); labels
// here are replaced by rebuild() rather than changed.
QLabel* text(const QString& content, Style::TextStyle style, const QString& name, QWidget* parent,
             bool secondary = false)
{
    QLabel* label =
        secondary ? Style::secondaryLabel(content, style, parent) : Style::label(content, style, parent);
    label->setObjectName(name);
    label->setAccessibleName(content);
    return label;
}

// Starts from the label's present font so that the size given by its text style survives; call it
// after the style has been applied.
void bold(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

// The track, the band, the measured yield and the forecast marker on one scale
// with the chart.
class ProgressStrip : public QWidget
{
public:
    // Keeps its own copy of the summary, as painting happens long after the constructor's argument
    // may be gone. The height of 20 is that of the marker; the track takes the middle 12 pixels, 4
    // from the top.
    ProgressStrip(const FusionForecast::Summary& summary, QWidget* parent)
        : QWidget(parent), m_summary(summary)
    {
        setObjectName(QStringLiteral("summaryStrip"));
        setFixedHeight(20);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Values become pixels as width * value / maximum. With a width of 400 and a maximum of
        // 40, a band from 20 to 30 kWh starts at x = 200 and is 100 wide. What is painted later
        // covers what came before: track, band, yield, marker.
        const double width = this->width();
        const double maximum = m_summary.chartMaximum();
        const QRectF track(0, 4, width, 12);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1f);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, 6, 6);
        // The band needs both limits; with one missing nothing is drawn for it.
        if (m_summary.lower95KWh && m_summary.upper95KWh) {
            painter.setBrush(withAlpha(EnergyPalette::summaryFusion(), 0.25));
            painter.drawRect(QRectF(width * *m_summary.lower95KWh / maximum, 4,
                                    width * (*m_summary.upper95KWh - *m_summary.lower95KWh) / maximum, 12));
        }
        // The yield starts at zero and may run across the band. At 65 % opacity the band still
        // shows through.
        if (m_summary.actualKWh) {
            painter.setBrush(withAlpha(palette().color(QPalette::WindowText), 0.65));
            painter.drawRoundedRect(QRectF(0, 4, width * *m_summary.actualKWh / maximum, 12), 6, 6);
        }
        // Painted last and over the full height, so the forecast stays visible even where the
        // yield has passed it.
        if (m_summary.fusionKWh) {
            painter.setBrush(EnergyPalette::summaryFusion());
            painter.drawRect(
                QRectF(FusionSummaryContent::markerLeft(width, *m_summary.fusionKWh, maximum), 0, 3, 20));
        }
    }

private:
    FusionForecast::Summary m_summary;
};

// A model's tile: a rounded rectangle in the model's colour at 7 % opacity.
// Painted rather than styled: a style sheet per tile costs its polish.
class ModelTile : public QFrame
{
public:
    // The fill is worked out once here; a different tint takes a new tile.
    ModelTile(const QColor& tint, QWidget* parent) : QFrame(parent), m_fill(withAlpha(tint, 0.07)) {}

protected:
    // QFrame's own painting isn't called, so no frame line appears, just the rounded fill.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    QColor m_fill;
};

// A label placed at the trailing end of a rule once the plot is laid out.
void ruleLabel(QChart* chart, const QString& content, double value, bool above)
{
    // The chart is the item's parent and also the context of the connection below, so item and
    // callback end with the chart and the captured pointers stay valid until then.
    auto* item = new QGraphicsSimpleTextItem(content, chart);
    QFont font = item->font();
    font.setPointSizeF(font.pointSizeF() * 0.75);
    item->setFont(font);
    item->setBrush(EnergyPalette::neutral());
    item->setData(0, content);
    // Captures by value because it runs again after this function has returned. The chart must
    // already have its series and axes, or the value can't be mapped to a height.
    const auto place = [chart, item, value, above] {
        const QRectF plot = chart->plotArea();
        // Just the height of this point is used; the horizontal place comes from the plot's right
        // edge, 2 pixels inside it.
        const QPointF at = chart->mapToPosition(QPointF(4.5, value));
        const QRectF box = item->boundingRect();
        // For a rule at y = 100 and a text 12 high, the text's top lands at 87 when above and at
        // 101 when below, one pixel clear of the rule either way.
        item->setPos(plot.right() - box.width() - 2, above ? at.y() - box.height() - 1 : at.y() + 1);
    };
    // The plot area moves whenever the chart is laid out or resized, and a graphics item doesn't
    // follow by itself. The direct call after it gives the label a place before the first such
    // change.
    QObject::connect(chart, &QChart::plotAreaChanged, chart, place);
    place();
}

} // namespace

FusionSummaryContent::FusionSummaryContent(const FusionForecast& feed, const QString& date, QWidget* parent)
    : QWidget(parent), m_feed(feed), m_date(date)
{
    setObjectName(QStringLiteral("summaryContent"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 8, 8, 8);
    // comparisonChart() reads bars or lines and their widths while it builds, so a changed setting
    // shows only after a rebuild. The column layout made above stays; rebuild() replaces just the
    // body in it.
    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { rebuild(); });
    rebuild();
}

// What is compared is what rebuild() reads: the day, the model, the calibration and the day's
// summary. The comparison has to come before the assignments, which overwrite the old side of it.
void FusionSummaryContent::setDay(const FusionForecast& feed, const QString& date)
{
    // Drawn anew only when what it shows changed: a new document mostly
    // brings the same day.
    const bool same = date == m_date && feed.model == m_feed.model &&
                      feed.calibration == m_feed.calibration && feed.summary(date) == m_feed.summary(m_date);
    // Stored even when nothing visible changed, since a later rebuild after a settings change
    // reads these members.
    m_feed = feed;
    m_date = date;
    if (!same)
        rebuild();
}

// A present zero is printed as a number; the dash stands for an absent value alone.
QString FusionSummaryContent::number(std::optional<double> value, int digits)
{
    return value ? NumberText::german(*value, digits) : QStringLiteral("—");
}

// Shared by tiles, bars and symbols, so a model has the same colour in each. The measured yield
// has no colour of its own and takes the application's text colour through the return at the end.
QColor FusionSummaryContent::color(Comparison model)
{
    switch (model) {
    case Comparison::fusion:
        return EnergyPalette::summaryFusion();
    case Comparison::ai:
        return EnergyPalette::summaryAI();
    case Comparison::gti:
        return EnergyPalette::summaryGTI();
    case Comparison::hybrid:
        return EnergyPalette::summaryHybrid();
    case Comparison::actual:
        break;
    }
    return QPalette().color(QPalette::WindowText);
}

// A point's segment is the number of models missing before it. If the second of five has no value,
// the other four get 0, 1, 1, 1, so the points on either side of the gap don't share a segment. A
// missing model yields no point, not a zero.
QList<FusionSummaryContent::Point> FusionSummaryContent::points(const FusionForecast::Summary& summary)
{
    QList<Point> result;
    int missing = 0;
    for (Comparison model : FusionForecast::allComparisons()) {
        if (const std::optional<double> value = summary[model])
            result.append({model, *value, missing});
        else
            ++missing;
    }
    return result;
}

QString FusionSummaryContent::formula(const FusionForecast::Summary& summary,
                                      const FusionForecast::Model& model)
{
    // All seven values are needed; a formula with dashes in it couldn't be followed, so one
    // sentence replaces it.
    if (!summary.aiKWh || !summary.gtiKWh || !summary.fusionKWh || !model.coefficientAI ||
        !model.coefficientGTI || !model.intercept || !model.scale)
        return QStringLiteral("Modellformel: erforderliche Werte fehlen.");
    // The sign is written as an operator and the amount goes through fabs below: an intercept of
    // -0.5 becomes a minus sign before 0.5, not a plus followed by a negative number. Zero gets a
    // plus. The result after ≈ is the forecast from the summary, not calculated here, and can
    // differ slightly from what the rounded factors give.
    const QString sign = *model.intercept < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    return QStringLiteral("(KI ") + number(summary.aiKWh, 1) + QStringLiteral(" × ") +
           number(model.coefficientAI, 2) + QStringLiteral(" + GTI ") + number(summary.gtiKWh, 1) +
           QStringLiteral(" × ") + number(model.coefficientGTI, 2) + QLatin1Char(' ') + sign +
           QLatin1Char(' ') + number(std::fabs(*model.intercept), 2) + QStringLiteral(") × ") +
           number(model.scale, 2) + QStringLiteral(" ≈ ") + number(summary.fusionKWh, 1) + kWh;
}

// The missing measurement is tested first, so a day marked final but without a value is still
// reported as unmeasured.
QString FusionSummaryContent::status(const FusionForecast::Summary& summary)
{
    if (!summary.actualKWh)
        return QStringLiteral("Für diesen Tag liegt noch kein Messwert vor.");
    if (summary.actualIsFinal)
        return QStringLiteral("Abgeschlossener Tageswert.");
    return QStringLiteral("Gemessener Ertrag ist vorläufig; die Prognosen gelten für den gesamten Tag.");
}

// A key that doesn't parse is shown as it stands, so the heading isn't left blank.
QString FusionSummaryContent::dayText(const QString& key, bool longMonth)
{
    const std::optional<QDate> day = Dates::parse(key);
    if (!day)
        return key;
    return Dates::locale().toString(*day, longMonth ? QStringLiteral("d. MMMM yyyy")
                                                    : QStringLiteral("d. MMM yyyy"));
}

// Subtracts half the marker's 3 pixels to centre it on the value: 20 of 40 kWh on a width of 300
// gives 148.5, covering 148.5 to 151.5. A forecast near zero would start left of the strip and is
// held at 0.
double FusionSummaryContent::markerLeft(double width, double fusion, double maximum)
{
    return std::max(width * fusion / maximum - 1.5, 0.0);
}

void FusionSummaryContent::rebuild()
{
    // Deletes at once, with the labels, tiles and chart inside, and thereby also leaves the column
    // layout, so the new body takes the old one's place. Pointers to widgets in the body don't
    // outlive a rebuild.
    delete m_body;
    m_body = new QWidget(this);
    m_column->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // Taken once, so that strip, tiles, chart and texts agree with each other.
    const FusionForecast::Summary summary = m_feed.summary(m_date);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    QLabel* glance = text(QStringLiteral("AUF EINEN BLICK"), Style::TextStyle::caption,
                          QStringLiteral("summaryGlance"), m_body);
    // Built on the label's own font to keep the caption size; the spacing is absolute, 2 pixels
    // between letters whatever that size is.
    QFont spaced = glance->font();
    spaced.setBold(true);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    glance->setFont(spaced);
    Style::setTextColor(glance, EnergyPalette::summaryAI());
    header->addWidget(glance);
    QLabel* title = text(QStringLiteral("Prognose-Zusammenfassung"), Style::TextStyle::title2,
                         QStringLiteral("summaryTitle"), m_body);
    bold(title);
    header->addWidget(title);
    header->addWidget(
        text(dayText(m_date, true), Style::TextStyle::body, QStringLiteral("summaryDay"), m_body, true));
    column->addLayout(header);

    auto* progress = new QVBoxLayout;
    progress->setSpacing(9);
    auto* row = new AdaptiveRow(m_body);
    // Either side may be missing: with no measurement and a forecast of 23.4 it reads "— von 23,4
    // kWh".
    QLabel* produced =
        text(number(summary.actualKWh, 1) + QStringLiteral(" von ") + number(summary.fusionKWh, 1) + kWh,
             Style::TextStyle::headline, QStringLiteral("summaryProgress"), row);
    row->addWidget(produced);
    // The progress is a fraction, 0.42 for 42 %. Without it the label is left out altogether
    // instead of showing a dash.
    if (summary.daylightProgress)
        row->addWidget(
            text(number(*summary.daylightProgress * 100, 0) + QStringLiteral(" % des Tageslichts vergangen"),
                 Style::TextStyle::callout, QStringLiteral("summaryDaylight"), row, true));
    progress->addWidget(row);
    progress->addWidget(new ProgressStrip(summary, m_body));
    progress->addWidget(
        text(QStringLiteral("Bisher erzeugt · getönter Bereich: 95-%-Band · orange Markierung: "
                            "Tagesprognose"),
             Style::TextStyle::caption, QStringLiteral("summaryStripLegend"), m_body, true));
    progress->addWidget(
        text(status(summary), Style::TextStyle::caption, QStringLiteral("summaryStatus"), m_body, true));
    column->addLayout(progress);

    auto* tiles = new AdaptiveRow(m_body, 10, Qt::AlignTop);
    tiles->setObjectName(QStringLiteral("summaryTiles"));
    // Tiles and chart walk the same list, so their order matches. A model without a value keeps
    // its tile, with a dash in it.
    for (Comparison model : FusionForecast::allComparisons()) {
        const QColor tint = color(model);
        auto* tile = new ModelTile(tint, tiles);
        // Serves both as the visible name and as part of the object names, such as "summaryTile."
        // followed by it and ".value"; changing it changes what such lookups must ask for.
        const QString raw = FusionForecast::rawValue(model);
        tile->setObjectName(QStringLiteral("summaryTile.") + raw);
        tile->setMinimumWidth(110);
        auto* lines = new QVBoxLayout(tile);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(6);
        auto* name = new QHBoxLayout;
        name->setSpacing(4);
        auto* dot = new QLabel(tile);
        dot->setPixmap(Icons::tinted(QStringLiteral("circle.fill"), tint, 10));
        name->addWidget(dot);
        QLabel* label =
            text(raw, Style::TextStyle::caption, tile->objectName() + QStringLiteral(".name"), tile);
        bold(label);
        Style::setTextColor(label, tint);
        name->addWidget(label);
        // Takes up the spare width so that dot and name stay together at the left.
        name->addStretch();
        lines->addLayout(name);
        QLabel* value = text(number(summary[model], 1) + kWh, Style::TextStyle::title3,
                             tile->objectName() + QStringLiteral(".value"), tile);
        bold(value);
        lines->addWidget(value);
        tiles->addWidget(tile);
    }
    column->addWidget(tiles);

    column->addWidget(comparisonChart(summary, m_body));

    auto* band = new QVBoxLayout;
    band->setSpacing(6);
    // Each limit is printed on its own, so one can be a number beside a dash, whereas strip and
    // chart draw the band just when both are there.
    band->addWidget(text(QStringLiteral("95-%-Band: ") + number(summary.lower95KWh, 1) +
                             QStringLiteral(" bis ") + number(summary.upper95KWh, 1) + kWh,
                         Style::TextStyle::callout, QStringLiteral("summaryBand"), m_body));
    band->addWidget(
        text(QStringLiteral("Vergleich der Modelle für denselben Tag; die Verbindungslinie zeigt keinen "
                            "zeitlichen Verlauf. Hybrid = 70 % KI + 30 % GTI. Fehlende Werte bleiben offen."),
             Style::TextStyle::caption, QStringLiteral("summaryBandNote"), m_body, true));
    band->addWidget(
        text(QStringLiteral("Der bisherige Ertrag ist noch kein Prognosefehler. Das Prognoseband ist "
                            "keine Ertragsgarantie."),
             Style::TextStyle::caption, QStringLiteral("summaryBandCaveat"), m_body, true));
    column->addLayout(band);

    auto* divider = new QFrame(m_body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* formulaBlock = new QVBoxLayout;
    formulaBlock->setSpacing(8);
    formulaBlock->addWidget(text(formula(summary, m_feed.model), Style::TextStyle::callout,
                                 QStringLiteral("summaryFormula"), m_body));
    auto* figures = new AdaptiveRow(m_body, 16);
    const std::optional<FusionForecast::Calibration>& calibration = m_feed.calibration;
    // Tests for presence, not for a nonzero count: zero training days would read 0.
    const QString training = m_feed.model.trainingSampleCount
                                 ? NumberText::german(double(*m_feed.model.trainingSampleCount), 0)
                                 : QStringLiteral("—");
    // Empty when either the calibration or its sigma is missing. The sigma is relative, so 0.12 is
    // shown as 12 %.
    const std::optional<double> spread = calibration && calibration->uncertaintyRelativeSigma
                                             ? std::optional(*calibration->uncertaintyRelativeSigma * 100)
                                             : std::nullopt;
    const QStringList figureTexts{
        QStringLiteral("Skalierung ") + number(m_feed.model.scale, 2),
        QStringLiteral("GTI-Faktor ") +
            number(calibration ? calibration->gtiCorrectionFactor : std::nullopt, 2),
        QStringLiteral("Trainingstage ") + training,
        QStringLiteral("Streuung ") + number(spread, 0) + QStringLiteral(" %"),
    };
    // The object names carry the position in the list, from 0; inserting a figure in the middle
    // renames those after it.
    for (qsizetype i = 0; i < figureTexts.size(); ++i)
        figures->addWidget(text(figureTexts[i], Style::TextStyle::caption,
                                QStringLiteral("summaryFigure.%1").arg(i), figures, true));
    formulaBlock->addWidget(figures);
    formulaBlock->addWidget(
        text(QStringLiteral("Formel mit gerundeten Werten laut aktuellem Modell. Streuung: "
                            "relative Modellstreuung, nicht die Breite des 95-%-Bands."),
             Style::TextStyle::caption, QStringLiteral("summaryFormulaNote"), m_body, true));
    column->addLayout(formulaBlock);
}

// Works in a fixed order: the series from back to front, then the axes that scale them, then the
// labels placed with the help of those axes. The caller gets a view owned by the given parent.
QWidget* FusionSummaryContent::comparisonChart(const FusionForecast::Summary& summary, QWidget* parent)
{
    auto* view = new QChartView(parent);
    view->setObjectName(QStringLiteral("summaryChart"));
    ChartSurface::prepare(view);
    view->setFixedHeight(250);
    QChart* chart = view->chart();
    chart->legend()->hide();
    const double maximum = summary.chartMaximum();
    const QList<Comparison> models = FusionForecast::allComparisons();
    // Models sit at whole numbers from 0, with half a step of room on each side: five models give
    // a range from -0.5 to 4.5, so the outer bars and symbols aren't cut at the edge.
    const double left = -0.5;
    const double right = double(models.size()) - 0.5;

    // Added before the models' series so that it lies behind them. The limits are the same for all
    // models, so two points per edge are enough to span the plot.
    if (summary.lower95KWh && summary.upper95KWh) {
        auto* upper = new QLineSeries;
        upper->append(left, *summary.upper95KWh);
        upper->append(right, *summary.upper95KWh);
        auto* lower = new QLineSeries;
        lower->append(left, *summary.lower95KWh);
        lower->append(right, *summary.lower95KWh);
        auto* band = new QAreaSeries(upper, lower);
        band->setName(QStringLiteral("95-%-Band"));
        band->setColor(withAlpha(EnergyPalette::summaryFusion(), 0.14));
        band->setBorderColor(Qt::transparent);
        chart->addSeries(band);
        QPen dashed(withAlpha(EnergyPalette::summaryFusion(), 0.45), 1);
        // Dash lengths count in pen widths; at width 1 that is 4 drawn and 3 left open.
        dashed.setDashPattern({4, 3});
        for (const auto& [bound, name] : {std::pair{*summary.lower95KWh, QStringLiteral("Untergrenze")},
                                          std::pair{*summary.upper95KWh, QStringLiteral("Obergrenze")}}) {
            auto* rule = new QLineSeries;
            rule->setName(name);
            rule->append(left, bound);
            rule->append(right, bound);
            rule->setPen(dashed);
            chart->addSeries(rule);
        }
    }

    const QList<Point> marks = points(summary);
    if (ChartSettings::drawsBars()) {
        const double width = ChartSettings::barWidth();
        for (const Point& point : marks) {
            // The place comes from the full model list, not from the position among the marks, so
            // a missing model leaves its slot empty and the others stay above their axis labels.
            const double at = double(models.indexOf(point.model));
            // A bar is centred on its model and reaches down to zero: at place 2 with a width of
            // 0.6 it runs from 1.7 to 2.3.
            QAreaSeries* bar =
                ChartSurface::bars({{at - width / 2, at + width / 2, point.value, 0}}, color(point.model));
            bar->setName(FusionForecast::rawValue(point.model));
            chart->addSeries(bar);
        }
    } else {
        QList<ChartSurface::Vertex> vertices;
        for (const Point& point : marks)
            vertices.append({double(models.indexOf(point.model)), point.value, point.segment});
        // The line joins different models, so it takes the text colour rather than that of one of
        // them.
        const QPen pen(withAlpha(palette().color(QPalette::WindowText), 0.65), ChartSettings::lineWidth());
        ChartSurface::addSegmentedLines(chart, vertices, pen, QStringLiteral("Modelle/"));
        for (const Point& point : marks) {
            auto* symbol = new QScatterSeries;
            symbol->setName(FusionForecast::rawValue(point.model));
            // The diameter of a circle with an area of 65: the radius is about 4.55, the size
            // about 9.1.
            symbol->setMarkerSize(2 * std::sqrt(65 / M_PI));
            symbol->setColor(color(point.model));
            symbol->setBorderColor(color(point.model));
            symbol->append(double(models.indexOf(point.model)), point.value);
            chart->addSeries(symbol);
        }
    }

    auto* x = new QCategoryAxis;
    // By default a category's label stands in the middle of its interval; here it has to stand at
    // the value itself, where the model's mark is.
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setStartValue(left);
    for (qsizetype i = 0; i < models.size(); ++i)
        x->append(FusionForecast::rawValue(models[i]), double(i));
    // The last category ends on the last model's own place, so the range is set by hand to regain
    // the half step on the right.
    x->setRange(left, right);
    x->setGridLineVisible(false);
    x->setTitleText(QString());
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("kWh"));
    NiceAxis::mark(y, 0, maximum);
    ChartSurface::attachAxes(chart, x, y);

    // Comes after the axes are attached because ruleLabel() maps values through them. The lower
    // label goes below its rule and the upper one above, so both stay outside the band and don't
    // meet even when it is narrow.
    if (summary.lower95KWh && summary.upper95KWh) {
        ruleLabel(chart, QStringLiteral("95-%-Band ab ") + number(summary.lower95KWh, 1) + kWh,
                  *summary.lower95KWh, false);
        ruleLabel(chart, QStringLiteral("bis ") + number(summary.upper95KWh, 1) + kWh, *summary.upper95KWh,
                  true);
    }

    // Lists the models without a value too, with a dash, so a gap in the drawing can be heard as
    // well.
    QStringList values;
    for (Comparison model : models)
        values << FusionForecast::rawValue(model) + QStringLiteral(": ") + number(summary[model], 1) + kWh;
    view->setAccessibleName(QStringLiteral("Modellvergleich für ") + m_date);
    view->setAccessibleDescription(values.join(QStringLiteral("; ")));
    return view;
}
