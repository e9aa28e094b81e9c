#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class DashboardFittedLabel;
class QLabel;

// A key figure on a card with a coloured accent line along its bottom edge.
// The figure comes formatted; a long one shrinks and is then cut, a long
// detail wraps and makes the card taller.
class DashboardMetric : public QFrame
{
    Q_OBJECT

public:
    DashboardMetric(const QString& title, const QString& value, const QString& detail, const QString& icon,
                    const QColor& tint, QWidget* parent = nullptr);

    const QColor& tint() const { return m_tint; }
    DashboardFittedLabel* valueLabel() const { return m_value; }
    QLabel* detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    DashboardFittedLabel* m_value;
    QLabel* m_detail;
};
