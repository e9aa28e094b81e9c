/*
 * Stacks the brand row over a wrapped, secondary-coloured hint; the stretch added last takes the
 * spare height and so holds both at the top.
 */
#include "WidgetEmpty.h"

#include "WidgetStyle.h"

#include <QLabel>
#include <QVBoxLayout>

WidgetEmpty::WidgetEmpty(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("empty"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(WidgetStyle::brand(this));
    QLabel* hint =
        WidgetStyle::label(text, WidgetStyle::Text::caption, QStringLiteral("emptyText"), this, true);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);
}
