#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class DashboardFittedLabel;
class QLabel;

// A figure under a round tinted symbol, without a card; the detail keeps to
// two lines.
class DashboardPowerNode : public QWidget
{
    Q_OBJECT

public:
    DashboardPowerNode(const QString& title, const QString& value, const QString& detail, const QString& icon,
                       const QColor& tint, QWidget* parent = nullptr);

    DashboardFittedLabel* valueLabel() const { return m_value; }
    QLabel* detailLabel() const { return m_detail; }

private:
    DashboardFittedLabel* m_value;
    QLabel* m_detail;
};
