#pragma once

#include "WidgetView.h"

#include <QString>

// A chart widget whose chart is not drawn yet: its empty text alone.
class ChartPendingView : public WidgetView
{
    Q_OBJECT

public:
    ChartPendingView(const QString& kind, WidgetFamily family, QWidget* parent);

protected:
    void build(QVBoxLayout* column) override;

private:
    QString m_kind;
};
