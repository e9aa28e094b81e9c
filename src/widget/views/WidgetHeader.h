#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The top row of the chart widgets: the title with the bolt symbol, and a
// detail at the trailing edge.
class WidgetHeader : public QWidget
{
    Q_OBJECT

public:
    WidgetHeader(const QString& title, const QString& detail, QWidget* parent);

    QString title() const;
    QString detail() const;

private:
    QLabel* m_title;
    QLabel* m_detail;
};
