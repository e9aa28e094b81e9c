/*
 * Stores each new entry before build() runs, because build() reads it through entry().
 */
#include "WidgetView.h"

#include "WidgetStyle.h"

#include <QVBoxLayout>

WidgetView::WidgetView(WidgetFamily family, QWidget* parent)
    : QWidget(parent), m_family(family), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
}

void WidgetView::setEntry(const EnergyEntry& entry)
{
    m_entry = entry;
    WidgetStyle::clear(m_column);
    // Clearing removes items but not the spacing, so a value set by the last build() would remain.
    m_column->setSpacing(4);
    build(m_column);
}
