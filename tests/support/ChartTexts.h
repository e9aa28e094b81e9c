#pragma once

#include "core/Dates.h"

#include <QChartView>
#include <QGraphicsTextItem>
#include <QList>
#include <QStringList>
#include <QTextDocument>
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

// The visible part of a text item in its view's coordinates: the document
// margin Qt Charts leaves around a label is not drawn.
inline QRectF drawnRect(const QChartView* view, const QGraphicsTextItem* text)
{
    const double margin = text->document() ? text->document()->documentMargin() : 0;
    const QRectF inItem = text->boundingRect().adjusted(margin, margin, -margin, -margin);
    return view->mapFromScene(text->mapRectToScene(inItem)).boundingRect();
}

// The texts a chart draws (partly) outside its view's rectangle, each with
// how far it reaches past which edge: the view cuts them there.
inline QStringList textsOutside(const QChartView* view)
{
    QStringList outside;
    const QRectF room = view->viewport()->rect();
    for (const QGraphicsItem* item : view->scene()->items()) {
        const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
        if (!text || !text->isVisible() || text->toPlainText().trimmed().isEmpty())
            continue;
        const QRectF drawn = drawnRect(view, text);
        QStringList past;
        // Half a pixel is antialiasing, not a cut.
        constexpr double slack = 0.5;
        if (drawn.left() < room.left() - slack)
            past << QStringLiteral("%1 px past the left edge").arg(room.left() - drawn.left(), 0, 'f', 1);
        if (drawn.right() > room.right() + 1 + slack)
            past << QStringLiteral("%1 px past the right edge")
                        .arg(drawn.right() - room.right() - 1, 0, 'f', 1);
        if (drawn.top() < room.top() - slack)
            past << QStringLiteral("%1 px past the top").arg(room.top() - drawn.top(), 0, 'f', 1);
        if (drawn.bottom() > room.bottom() + 1 + slack)
            past
                << QStringLiteral("%1 px past the bottom").arg(drawn.bottom() - room.bottom() - 1, 0, 'f', 1);
        if (!past.isEmpty())
            outside << QStringLiteral("„%1“ %2").arg(text->toPlainText().simplified(),
                                                     past.join(QStringLiteral(", ")));
    }
    return outside;
}
