/*
 * Lays out symbol, title and detail in one row and reads the texts back from the labels
 * themselves, so no second copy can differ.
 */
#include "WidgetHeader.h"

#include "WidgetStyle.h"
#include "ui/views/Icons.h"

#include <QHBoxLayout>
#include <QLabel>

WidgetHeader::WidgetHeader(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("header"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = WidgetStyle::label(title, WidgetStyle::Text::headline, QStringLiteral("headerTitle"), this);
    auto* icon = new QLabel(this);
    // The symbol is as high as the title's line, so the title must exist first.
    const int side = m_title->fontMetrics().height();
    icon->setPixmap(Icons::symbol(QStringLiteral("bolt.circle.fill")).pixmap(side, side));
    m_detail =
        WidgetStyle::label(detail, WidgetStyle::Text::caption2, QStringLiteral("headerDetail"), this, true);
    layout->addWidget(icon, 0, Qt::AlignBaseline);
    layout->addWidget(m_title, 0, Qt::AlignBaseline);
    // The stretch pushes the detail to the trailing edge; without it the spare width would be
    // shared out.
    layout->addStretch(1);
    layout->addWidget(m_detail, 0, Qt::AlignBaseline);
}

QString WidgetHeader::title() const
{
    return m_title->text();
}

QString WidgetHeader::detail() const
{
    return m_detail->text();
}
