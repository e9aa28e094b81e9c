#pragma once

#include <QString>
#include <QWidget>

class AdaptiveRow;
class DashboardFittedLabel;

// The banner of today's solar energy: the total in large white figures on a
// dark green gradient with a faint sun, and the two plants beside it (below
// it when the tile is narrow). All four texts come formatted.
class DashboardSolarHero : public QWidget
{
    Q_OBJECT

public:
    DashboardSolarHero(const QString& energy, const QString& house, const QString& studio,
                       const QString& detail, QWidget* parent = nullptr);

    AdaptiveRow* row() const { return m_row; }
    QWidget* totalColumn() const { return m_total; }
    QWidget* plantColumn() const { return m_plants; }
    DashboardFittedLabel* energyLabel() const { return m_energy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* source(const QString& name, const QString& value, const QString& symbol, const QColor& color);

    AdaptiveRow* m_row;
    QWidget* m_total;
    QWidget* m_plants;
    DashboardFittedLabel* m_energy;
};
