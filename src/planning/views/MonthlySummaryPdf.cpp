/*
 * Lays out a monthly report as paged PDF bytes in memory. Each text becomes its own small text
 * document, measured first and then painted at a running y position, and a block that would cross
 * the lower limit moves whole to a new page. The writer fills a buffer over the returned byte
 * array, and a failure to open, begin or end raises MeterError instead of returning partial bytes.
 */
#include "MonthlySummaryPdf.h"

#include "core/MeterError.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <cmath>

namespace {

// Points: A4, text from 50 to 545 across, from 50 down to 790.
constexpr double pageWidth = 595;
constexpr double pageHeight = 842;
constexpr double left = 50;
constexpr double top = 50;
constexpr double textWidth = 495;
constexpr double bottom = 790;
constexpr double spacing = 14;

} // namespace

namespace MonthlySummaryPdf {

QByteArray render(const MonthlySummary& report)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw MeterError(QStringLiteral("PDF-Datenziel nicht verfügbar."));

    {
        // The inner scope destroys painter and writer before the buffer they write to is closed.
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one unit is one point
        writer.setPageSize(
            QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QString());
        QPainter painter;
        if (!painter.begin(&writer))
            throw MeterError(QStringLiteral("PDF konnte nicht angelegt werden."));

        QStringList texts{report.title()};
        texts << report.lines << report.createdLine();

        QFont regular;
        regular.setPointSizeF(12);
        regular.setBold(false);
        QFont bold = regular;
        bold.setPointSizeF(20);
        bold.setBold(true);

        QAbstractTextDocumentLayout::PaintContext context;
        // Black on the white page, whatever the desktop's colour scheme.
        context.palette.setColor(QPalette::Text, Qt::black);

        double y = top;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QTextDocument document;
            // Measure with the writer's metrics, not the screen's, so the heights below match what
            // is painted.
            document.documentLayout()->setPaintDevice(&writer);
            document.setDocumentMargin(0);
            document.setDefaultFont(i == 0 ? bold : regular);
            document.setPlainText(texts[i]);
            document.setTextWidth(textWidth);
            const double height = std::ceil(document.size().height()) + spacing;
            // A block ending exactly at the limit still fits: 762 + 28 = 790 stays, 763 + 28
            // starts a new page.
            if (y + height > bottom) {
                writer.newPage();
                y = top;
            }
            painter.save();
            painter.translate(left, y);
            context.clip = QRectF(0, 0, textWidth, height);
            document.documentLayout()->draw(&painter, context);
            painter.restore();
            y += height;
        }
        // Ended explicitly, because the destructor could not report a failure.
        if (!painter.end())
            throw MeterError(QStringLiteral("PDF konnte nicht angelegt werden."));
    }
    buffer.close();
    return bytes;
}

} // namespace MonthlySummaryPdf
