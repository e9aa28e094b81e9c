#pragma once

#include "core/Dates.h"

#include <QChartView>
#include <QGraphicsTextItem>
#include <QList>
#include <QStringList>
#include <algorithm>

// The texts a chart draws (axis labels and titles, legend entries), a title
// set on several lines read as one; Qt Charts draws a text that does not fit
// cut short.
inline QStringList drawnTexts(const QChartView* view)
{
    QStringList texts;
    for (const QGraphicsItem* item : view->scene()->items()) {
        if (const auto* text = dynamic_cast<const QGraphicsTextItem*>(item); text && text->isVisible())
            texts << text->toPlainText().simplified();
    }
    return texts;
}

// The texts among them that Qt Charts cut short to fit their room: it ends
// them with "..." (an ellipsis character is counted too).
inline QStringList cutTexts(const QChartView* view)
{
    QStringList cut;
    for (const QString& text : drawnTexts(view)) {
        if (text.endsWith(QStringLiteral("...")) || text.endsWith(QChar(0x2026)))
            cut << text;
    }
    return cut;
}

// The numbers among them, read as German numbers, ascending: the value
// axis's labels on a chart whose other texts are words or dates.
inline QList<double> drawnNumbers(const QChartView* view)
{
    QList<double> numbers;
    for (const QString& text : drawnTexts(view)) {
        bool number = false;
        const double value = Dates::locale().toDouble(text, &number);
        if (number)
            numbers << value;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
