#pragma once

#include "WidgetView.h"
#include "services/snapshot/PowerSource.h"

#include <QColor>
#include <QList>
#include <QStringList>

class QChart;
class QGraphicsSimpleTextItem;

// The strongest measuring points now, as horizontal bars with their values;
// those that are not current are grey.
class SourcePowerWidgetView : public WidgetView
{
    Q_OBJECT

public:
    SourcePowerWidgetView(WidgetFamily family, QWidget* parent);

    // The drawn sources, strongest first, with their colours and annotations.
    const QList<PowerSource>& sources() const { return m_sources; }
    const QList<QColor>& colours() const { return m_colours; }
    QStringList annotations() const;
    QChart* chart() const { return m_chart; }

protected:
    void build(QVBoxLayout* column) override;

private:
    void placeAnnotations();

    QList<PowerSource> m_sources;
    QList<QColor> m_colours;
    QList<QGraphicsSimpleTextItem*> m_annotations;
    QChart* m_chart = nullptr;
};
