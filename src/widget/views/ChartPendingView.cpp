/*
 * Fills the column with one empty-state widget whose text is looked up by kind at build time; a
 * kind the catalogue doesn't know gives an empty text.
 */
#include "ChartPendingView.h"

#include "WidgetEmpty.h"

#include <QVBoxLayout>

ChartPendingView::ChartPendingView(const QString& kind, WidgetFamily family, QWidget* parent)
    : WidgetView(family, parent), m_kind(kind)
{
    setObjectName(kind);
}

void ChartPendingView::build(QVBoxLayout* column)
{
    const WidgetKind* kind = WidgetCatalogue::find(m_kind);
    column->addWidget(new WidgetEmpty(kind ? kind->emptyText : QString(), this));
}
