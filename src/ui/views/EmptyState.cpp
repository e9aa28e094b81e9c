/*
 * Builds a centred column of symbol, bold title and secondary text, and keeps a pointer to the
 * text label alone, since that is the one part changed later. The object names let the three
 * labels be found from outside.
 */
#include "EmptyState.h"

#include "Icons.h"
#include "Style.h"

#include <QLabel>
#include <QVBoxLayout>

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& text, QWidget* parent)
    : QFrame(parent)
{
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the equal one at the end hold the column in the vertical middle.
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("emptyStateSymbol"));
    icon->setPixmap(Icons::symbol(symbol).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel* heading = Style::label(title, Style::TextStyle::title3, this);
    heading->setObjectName(QStringLiteral("emptyStateTitle"));
    // A label's font can't be edited in place, so a copy is changed and set.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    m_text = Style::secondaryLabel(text, Style::TextStyle::body, this);
    m_text->setObjectName(QStringLiteral("emptyStateText"));
    m_text->setAlignment(Qt::AlignCenter);
    column->addWidget(m_text);
    column->addStretch(1);
}

void EmptyState::setText(const QString& text)
{
    m_text->setText(text);
}
