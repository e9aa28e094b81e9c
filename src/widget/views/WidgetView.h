#pragma once

#include "widget/EnergyEntry.h"
#include "widget/WidgetKind.h"

#include <QWidget>

class QVBoxLayout;

// One widget's content in one size, drawn anew for every entry.
class WidgetView : public QWidget
{
    Q_OBJECT

public:
    WidgetView(WidgetFamily family, QWidget* parent);

    WidgetFamily family() const { return m_family; }
    const EnergyEntry& entry() const { return m_entry; }
    void setEntry(const EnergyEntry& entry);

protected:
    // Fills column, which is empty, from entry().
    virtual void build(QVBoxLayout* column) = 0;

private:
    WidgetFamily m_family;
    EnergyEntry m_entry;
    QVBoxLayout* m_column;
};
