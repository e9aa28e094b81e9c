/*
 * Draws one horizontal bar per chosen source, named on the left and annotated at its end. Sources,
 * colours and annotations are parallel lists: the same index means the same row, with index 0 at
 * the top. Bars and names live in axis coordinates, where rows count upwards from 0, while
 * annotations are plain scene items in pixels. These must therefore be placed again whenever the
 * plot area changes, and their first placement needs the axes to be attached.
 */
#include "SourcePowerWidgetView.h"

#include "WidgetChart.h"
#include "WidgetEmpty.h"
#include "WidgetHeader.h"
#include "WidgetPalette.h"
#include "core/Dates.h"
#include "widget/SourcePowerChart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Of a row's height, what its bar takes.
constexpr double barShare = 0.6;

QColor colourOf(const PowerSource& source)
{
    // Tested first, so a source that is not current is grey whatever its sign. Below this point
    // watts must hold a value; negative power takes the generation colour, zero and above the
    // wallbox colour.
    if (!source.current) {
        QColor grey = WidgetPalette::secondary();
        grey.setAlphaF(0.4);
        return grey;
    }
    return *source.watts < 0 ? WidgetPalette::generation() : WidgetPalette::wallbox();
}

} // namespace

SourcePowerWidgetView::SourcePowerWidgetView(WidgetFamily family, QWidget* parent)
    : WidgetView(family, parent)
{
    setObjectName(QStringLiteral("EnlumoSourcePower"));
}

QStringList SourcePowerWidgetView::annotations() const
{
    QStringList texts;
    for (const QGraphicsSimpleTextItem* item : m_annotations)
        texts << item->text();
    return texts;
}

void SourcePowerWidgetView::build(QVBoxLayout* column)
{
    // The annotation pointers belong to the chart they were made for, so the list is emptied
    // before a new chart, or none, takes its place.
    m_sources.clear();
    m_colours.clear();
    m_annotations.clear();
    m_chart = nullptr;
    const std::optional<PowerSnapshot>& snapshot = entry().snapshot;
    if (!snapshot || snapshot->sources.isEmpty()) {
        column->addWidget(
            new WidgetEmpty(QStringLiteral("Enlumo öffnen, um Messpunkte bereitzustellen."), this));
        return;
    }
    // The code below reads watts without checking, so it relies on each source returned here
    // having a value.
    m_sources = SourcePowerChart::strongest(snapshot->sources, family());
    const QString time =
        Dates::locale().toString(Dates::inZone(snapshot->generated).time(), QLocale::ShortFormat);
    column->addWidget(new WidgetHeader(QStringLiteral("Leistung je Quelle"), time, this));

    QChartView* view = WidgetChart::view(this);
    m_chart = view->chart();
    const qsizetype rows = m_sources.size();
    double lowest = 0;
    double highest = 0;
    auto* names = new QCategoryAxis;
    names->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    names->setStartValue(0);
    // Bottom row first: the axis takes its categories upwards.
    for (qsizetype row = rows - 1; row >= 0; --row) {
        const PowerSource& source = m_sources[row];
        const double watts = *source.watts;
        // With three rows, row 0 spans 2.2 to 2.8 and row 2 spans 0.2 to 0.8, each centred in a
        // band of height 1.
        const double bottom = double(rows - 1 - row) + (1 - barShare) / 2;
        const double top = bottom + barShare;
        // Both edges start at 0 and end at the value, so negative power grows to the left.
        auto* upper = new QLineSeries;
        upper->append(0, top);
        upper->append(watts, top);
        auto* lower = new QLineSeries;
        lower->append(0, bottom);
        lower->append(watts, bottom);
        auto* bar = new QAreaSeries(upper, lower);
        upper->setParent(bar);
        lower->setParent(bar);
        bar->setName(source.id);
        m_chart->addSeries(bar);
        bar->setColor(colourOf(source));
        bar->setPen(Qt::NoPen);
        lowest = std::min(lowest, watts);
        highest = std::max(highest, watts);
        // Equal names still need labels of their own on the axis.
        QString label = source.name;
        // A category axis ignores a label it already has, which would leave the row unnamed. A
        // zero-width space makes the text different but not its look; a third equal name gets two
        // of them.
        while (names->categoriesLabels().contains(label))
            label += QChar(0x200B);
        // The number is the upper end of the category: of three rows, the last ends at 1 and the
        // first at 3.
        names->append(label, double(rows - row));
    }
    // A second pass in list order, because the bars were made from the bottom up and both lists
    // must match m_sources by index.
    for (const PowerSource& source : m_sources) {
        m_colours.append(colourOf(source));
        // The chart is the item's parent and deletes it along with itself.
        auto* annotation = new QGraphicsSimpleTextItem(SourcePowerChart::annotation(source), m_chart);
        QFont font = annotation->font();
        font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
        annotation->setFont(font);
        annotation->setBrush(WidgetPalette::secondary());
        m_annotations.append(annotation);
    }
    auto* watts = new QValueAxis;
    // At least 1, so that the axis keeps a width when every value is 0. Values from -1000 to 3000
    // give a span of 4000 and an axis up to 5400.
    const double span = std::max(1.0, highest - lowest);
    // Room at the trailing end for the annotations.
    watts->setRange(lowest, highest + span * 0.6);
    // Hidden, but still the scale that the bars and mapToPosition share.
    watts->setVisible(false);
    names->setRange(0, std::max<double>(1, double(rows)));
    names->setGridLineVisible(false);
    names->setLineVisible(false);
    QFont font = names->labelsFont();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
    names->setLabelsFont(font);
    names->setTruncateLabels(false);
    m_chart->addAxis(watts, Qt::AlignBottom);
    m_chart->addAxis(names, Qt::AlignLeft);
    for (QAbstractSeries* series : m_chart->series()) {
        series->attachAxis(watts);
        series->attachAxis(names);
    }
    // The layout sizes the plot area after this build, and each later resize changes it again; the
    // call below covers just the current size.
    connect(m_chart, &QChart::plotAreaChanged, this, &SourcePowerWidgetView::placeAnnotations);
    placeAnnotations();
    column->addWidget(view, 1);
    column->addWidget(WidgetChart::footer(
        QStringLiteral("Messpunkte, kein nachgewiesener Stromfluss. Grau: nicht aktuell."), 1, this));
}

void SourcePowerWidgetView::placeAnnotations()
{
    const qsizetype rows = m_sources.size();
    for (qsizetype row = 0; row < rows && row < m_annotations.size(); ++row) {
        const double centre = double(rows - 1 - row) + 0.5;
        // Negative bars are annotated at the zero line, so the text stands to the right of it and
        // not on the bar.
        const QPointF end = m_chart->mapToPosition(QPointF(std::max(0.0, *m_sources[row].watts), centre));
        QGraphicsSimpleTextItem* annotation = m_annotations[row];
        // Four pixels of space after the bar, with the text centred on the row.
        annotation->setPos(end.x() + 4, end.y() - annotation->boundingRect().height() / 2);
    }
}
