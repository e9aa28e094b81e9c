/*
 * Renders a chart widget with title, subtitle and footer as PNG and PDF, and puts both on the
 * clipboard. Composition measures the layout once and paints it for either format, while
 * ExportLook temporarily restyles and resizes a live QChart to fit that layout. The look must be
 * in place before painting and outlast both renderings; its destructor then gives the screen its
 * chart back. Failures are reported as ChartExportError.
 */
#include "ChartExport.h"

#include "core/Dates.h"
#include "ui/EnergyPalette.h"

#include <QAbstractAxis>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QImage>
#include <QLegend>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <memory>

namespace {

const QString footer = QStringLiteral("Enlumo · Fehlende Messwerte sind unbekannt, nicht null.");
// Both are in layout units, which are points in the PDF and two image pixels each in the PNG.
constexpr qreal inset = 28;
constexpr qreal spacing = 14;

// Sized in pixels rather than points, so the measured text does not depend on the screen's
// resolution.
QFont font(int pixels, bool bold = false)
{
    QFont result = QGuiApplication::font();
    result.setPixelSize(pixels);
    result.setBold(bold);
    return result;
}

// Gives a chart the export's look and size for as long as it lives, then
// restores what the screen showed.
class ExportLook
{
public:
    // Everything the look changes is read first; a property set below without being saved here
    // would stay changed on screen after the export.
    ExportLook(QChart* chart, QSizeF size) : m_chart(chart)
    {
        m_size = chart->size();
        m_backgroundVisible = chart->isBackgroundVisible();
        m_background = chart->backgroundBrush();
        m_backgroundPen = chart->backgroundPen();
        m_plotBackground = chart->isPlotAreaBackgroundVisible();
        m_title = chart->titleBrush();
        m_locale = chart->locale();
        m_localized = chart->localizeNumbers();
        m_legendLabels = chart->legend()->labelColor();
        for (QAbstractAxis* axis : chart->axes()) {
            m_axes.append({axis, axis->labelsBrush(), axis->titleBrush(), axis->linePen(),
                           axis->gridLinePen(), axis->minorGridLinePen()});
        }

        // The same values as EnergyPalette's ink and secondaryInk, written out again, so a change
        // to the palette has to be repeated here.
        const QColor ink(0x1d, 0x1d, 0x1f);
        const QColor secondary(0x6e, 0x6e, 0x73);
        chart->setBackgroundVisible(true);
        chart->setBackgroundBrush(EnergyPalette::paper());
        chart->setBackgroundPen(Qt::NoPen);
        chart->setPlotAreaBackgroundVisible(false);
        chart->setTitleBrush(ink);
        // Axis numbers follow the application's locale in the export, whatever the chart uses on
        // screen.
        chart->setLocale(Dates::locale());
        chart->setLocalizeNumbers(true);
        chart->legend()->setLabelColor(ink);
        for (const Axis& saved : m_axes) {
            saved.axis->setLabelsBrush(ink);
            saved.axis->setTitleBrush(secondary);
            saved.axis->setLinePenColor(EnergyPalette::axisLine());
            saved.axis->setGridLineColor(EnergyPalette::gridLine());
            saved.axis->setMinorGridLineColor(EnergyPalette::minorGridLine());
        }
        // The scene is painted right after this, before the event loop could lay the chart out;
        // activating the layout applies the new size at once.
        chart->resize(size);
        if (chart->layout())
            chart->layout()->activate();
    }

    // Also runs when a rendering throws, so a failed export leaves the chart as it was.
    ~ExportLook()
    {
        m_chart->setBackgroundVisible(m_backgroundVisible);
        m_chart->setBackgroundBrush(m_background);
        m_chart->setBackgroundPen(m_backgroundPen);
        m_chart->setPlotAreaBackgroundVisible(m_plotBackground);
        m_chart->setTitleBrush(m_title);
        m_chart->setLocale(m_locale);
        m_chart->setLocalizeNumbers(m_localized);
        m_chart->legend()->setLabelColor(m_legendLabels);
        for (const Axis& saved : m_axes) {
            saved.axis->setLabelsBrush(saved.labels);
            saved.axis->setTitleBrush(saved.title);
            // Whole pens are put back, so width and style return together with the colour.
            saved.axis->setLinePen(saved.line);
            saved.axis->setGridLinePen(saved.grid);
            saved.axis->setMinorGridLinePen(saved.minorGrid);
        }
        m_chart->resize(m_size);
        if (m_chart->layout())
            m_chart->layout()->activate();
    }

private:
    // What one axis looked like before. The pointer is borrowed from the chart, so axes must not
    // be removed while the look is alive.
    struct Axis
    {
        QAbstractAxis* axis;
        QBrush labels;
        QBrush title;
        QPen line;
        QPen grid;
        QPen minorGrid;
    };

    QChart* m_chart;
    QSizeF m_size;
    bool m_backgroundVisible;
    QBrush m_background;
    QPen m_backgroundPen;
    bool m_plotBackground;
    QBrush m_title;
    QLocale m_locale;
    bool m_localized;
    QColor m_legendLabels;
    QList<Axis> m_axes;
};

// The stacked layout of the image: title, subtitle, chart and footer.
class Composition
{
public:
    // Stacks the parts from the top, each starting one spacing below the last, and lets the height
    // follow from the content. A width of 1000 leaves 1000 - 2 * 28 = 944 for each part. An empty
    // subtitle takes neither height nor spacing.
    Composition(QWidget* chart, const QString& title, const QString& subtitle, int width)
        : m_chart(chart), m_title(title), m_subtitle(subtitle), m_width(width)
    {
        const qreal inner = width - 2 * inset;
        qreal y = inset;
        m_titleRect = textRect(m_title, m_titleFont, inner, y);
        y = m_titleRect.bottom() + spacing;
        if (!m_subtitle.isEmpty()) {
            m_subtitleRect = textRect(m_subtitle, m_subtitleFont, inner, y);
            y = m_subtitleRect.bottom() + spacing;
        }
        // Null for a widget that is not a chart view; this decides below how the height is found
        // and how the chart is painted.
        m_view = qobject_cast<QChartView*>(chart);
        // A widget that has not been laid out yet may have no size, so its size hint stands in.
        const QSize shown = chart->size().isEmpty() ? chart->sizeHint() : chart->size();
        // A chart view keeps its height, at least 120, and is laid out anew at the inner width.
        // Other widgets are scaled as a picture in proportion: 472 by 200 becomes 944 by 400.
        const qreal chartHeight =
            m_view ? std::max(shown.height(), 120) : shown.height() * inner / std::max(shown.width(), 1);
        m_chartRect = QRectF(inset, y, inner, chartHeight);
        y = m_chartRect.bottom() + spacing;
        m_footerRect = textRect(footer, m_footerFont, inner, y);
        // Rounded up, so a fraction of a unit does not cut into the lower inset.
        m_height = int(std::ceil(m_footerRect.bottom() + inset));
    }

    QSize size() const { return {m_width, m_height}; }
    QSizeF chartSize() const { return m_chartRect.size(); }
    QChartView* chartView() const { return m_view; }

    void paint(QPainter& painter) const
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), EnergyPalette::paper());
        painter.setPen(EnergyPalette::ink());
        painter.setFont(m_titleFont);
        painter.drawText(m_titleRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_title);
        painter.setPen(EnergyPalette::secondaryInk());
        if (!m_subtitle.isEmpty()) {
            painter.setFont(m_subtitleFont);
            painter.drawText(m_subtitleRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_subtitle);
        }
        painter.setFont(m_footerFont);
        painter.drawText(m_footerRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, footer);

        if (m_view) {
            QChart* chart = m_view->chart();
            // Source and target have the same size, so the scene is drawn unscaled. That relies on
            // ExportLook having resized the chart to chartSize(); otherwise the section would miss
            // part of it or show what lies beside it.
            m_view->scene()->render(&painter, m_chartRect, QRectF(chart->pos(), m_chartRect.size()));
        } else {
            // Saved and restored so that the shift and scale apply to the widget alone.
            painter.save();
            painter.translate(m_chartRect.topLeft());
            const qreal scale = m_chartRect.width() / std::max(m_chart->width(), 1);
            painter.scale(scale, scale);
            // DrawChildren without the window background lets the paper show through behind the
            // widget.
            m_chart->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.restore();
        }
    }

private:
    static QRectF textRect(const QString& text, const QFont& font, qreal width, qreal y)
    {
        // The large height sets no practical limit, so the text wraps at the width and reports all
        // the lines it needs.
        const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6),
                                                               Qt::TextWordWrap | Qt::AlignLeft, text);
        return QRectF(inset, y, width, std::ceil(bounds.height()));
    }

    QWidget* m_chart;
    QChartView* m_view = nullptr;
    QString m_title;
    QString m_subtitle;
    int m_width;
    int m_height = 0;
    // These initialisers run before the constructor's body, which already measures text with the
    // fonts.
    QFont m_titleFont = font(22, true);
    QFont m_subtitleFont = font(16);
    QFont m_footerFont = font(12);
    QRectF m_titleRect, m_subtitleRect, m_chartRect, m_footerRect;
};

QByteArray renderPng(const Composition& composition)
{
    const QString failure = QStringLiteral("Die Grafik konnte nicht als PNG gerendert werden.");
    // Twice the layout size in pixels for a sharp image; the pixel ratio of 2 set below lets
    // paint() go on using layout units.
    QImage image(composition.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // An image too large to allocate comes back null.
    if (image.isNull())
        throw ChartExportError(failure);
    image.setDevicePixelRatio(2);
    {
        // The painter ends with this block, because the image must not be saved while it is still
        // being painted on.
        QPainter painter(&image);
        composition.paint(painter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        throw ChartExportError(failure);
    return bytes;
}

QByteArray renderPdf(const Composition& composition, const QString& title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = false;
    {
        // Writer and painter are gone before the bytes are checked, so the document is complete by
        // then.
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one unit is one point: the page is as large as the layout
        writer.setPageSize(
            QPageSize(QSizeF(composition.size()), QPageSize::Point, QString(), QPageSize::ExactMatch));
        // Without margins the painter's origin is the corner of the page, where the layout begins.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Enlumo"));
        QPainter painter;
        // If the painter cannot start, drawn stays false and the check below turns that into an
        // exception.
        if (painter.begin(&writer)) {
            composition.paint(painter);
            drawn = painter.end();
        }
    }
    if (!drawn || bytes.isEmpty())
        throw ChartExportError(QStringLiteral("Die Grafik konnte nicht als PDF gerendert werden."));
    return bytes;
}

// Takes a whole code point, so letters outside the basic plane are judged correctly. Combining
// marks are kept, otherwise an "ä" stored as "a" plus its accent would fall apart.
bool allowedInFileName(char32_t c)
{
    if (c == U'-' || c == U'_' || c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(c);
    }
}

} // namespace

// Offers both formats in one item, so the receiving program can choose. Both must be present; a
// half-filled result throws before the clipboard is touched.
void ChartImages::copy(QClipboard* clipboard) const
{
    if (png.isEmpty() || pdf.isEmpty())
        throw ChartExportError(
            QStringLiteral("Die Grafik konnte nicht für die Zwischenablage vorbereitet werden."));
    if (!clipboard)
        throw ChartExportError(QStringLiteral("Die Zwischenablage ist derzeit nicht verfügbar."));
    auto* item = new QMimeData;
    item->setData(ChartExportFormat(ChartExportFormat::png).mimeType(), png);
    item->setData(ChartExportFormat(ChartExportFormat::pdf).mimeType(), pdf);
    clipboard->setMimeData(item); // the clipboard owns the item now
    // setMimeData reports no failure, so the clipboard is read back to see whether both formats
    // arrived.
    const QMimeData* offered = clipboard->mimeData();
    if (!offered || !offered->hasFormat(QStringLiteral("image/png")) ||
        !offered->hasFormat(QStringLiteral("application/pdf")))
        throw ChartExportError(QStringLiteral("Die Zwischenablage ist derzeit nicht verfügbar."));
}

void ChartImages::copy() const
{
    copy(QGuiApplication::clipboard());
}

namespace ChartImageRenderer {

ChartImages render(QWidget* chart, const QString& title, const QString& subtitle, int width)
{
    if (!chart)
        throw ChartExportError(QStringLiteral("Die Grafik konnte nicht als PNG gerendert werden."));
    // Measured before the look is applied, since the layout starts from the chart's size on screen
    // and the look needs the size that results.
    const Composition composition(chart, title, subtitle, width);
    // Stays empty for widgets without a QChart. It is declared outside the if so that it lasts
    // through both renderings.
    std::unique_ptr<ExportLook> look;
    if (QChartView* view = composition.chartView())
        look = std::make_unique<ExportLook>(view->chart(), composition.chartSize());
    ChartImages images;
    images.png = renderPng(composition); // a PNG failure ends the render before any PDF
    images.pdf = renderPdf(composition, title);
    return images;
}

// Makes a file name without suffix: "PV Haus: März/April" becomes "Enlumo-PV-Haus-März-April".
// Characters not allowed turn into spaces, and runs of spaces end as one hyphen. A title with
// nothing usable leaves just the prefix.
QString fileName(const QString& title)
{
    QString kept;
    for (char32_t c : title.toUcs4())
        kept += allowedInFileName(c) ? QString::fromUcs4(&c, 1) : QStringLiteral(" ");
    const QStringList words = kept.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QList<uint> joined = words.join(QLatin1Char('-')).toUcs4();
    // The limit of 100 counts code points, not UTF-16 units, so the cut cannot split a surrogate
    // pair. The prefix comes on top of it.
    const auto first = std::min<qsizetype>(joined.size(), 100);
    return QStringLiteral("Enlumo-") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(joined.constData()), first);
}

} // namespace ChartImageRenderer
