#pragma once

#include "ChartExportFormat.h"
#include "platform/AppError.h"

#include <QByteArray>
#include <QString>

class QClipboard;
class QWidget;

// A chart could not be rendered or copied; the sentence says which.
class ChartExportError : public AppError
{
public:
    using AppError::AppError;
};

// One render of a chart: the PNG bytes (twice the layout size) and a
// one-page PDF exactly as large as the layout.
struct ChartImages
{
    QByteArray png;
    QByteArray pdf;

    const QByteArray& data(ChartExportFormat format) const
    {
        return format == ChartExportFormat::pdf ? pdf : png;
    }

    // Puts one clipboard item offering both "image/png" and "application/pdf",
    // so the pasting program picks one. Throws ChartExportError; the
    // clipboard is untouched when the item cannot be made.
    void copy(QClipboard* clipboard) const;
    // The application's clipboard.
    void copy() const;
};

namespace ChartImageRenderer {

// Renders the chart under its title and subtitle with the footer line, at a
// layout width of `width` points: light on white, German numbers and month
// names, whatever the desktop uses. A QChartView is laid out anew at the
// export width; any other widget is scaled. Throws ChartExportError.
ChartImages render(QWidget* chart, const QString& title, const QString& subtitle = QString(),
                   int width = 1000);

// "Enlumo-" and the title's words joined by "-": characters other than
// letters, digits, marks, "-", "_" and spaces are dropped, and at most 100
// characters follow the prefix. The caller adds "." and the suffix.
QString fileName(const QString& title);

} // namespace ChartImageRenderer
