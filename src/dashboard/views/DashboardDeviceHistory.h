#pragma once

#include "insights/DeviceDay.h"
#include "insights/DeviceHistoryDay.h"
#include "insights/DeviceProfile.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>

class ChartTools;
class QChartView;
class QGridLayout;
class QLabel;
class QTimer;

// The energy the devices selected for evaluation recorded on each of the
// last seven days: a chart of the daily sum and a table with energy, devices
// reporting and covered time. It recomputes from its inputs and the clock
// whenever it redraws, and moves on by itself at Brussels midnight.
class DashboardDeviceHistory : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // Without a clock, the system clock.
    DashboardDeviceHistory(const QList<DeviceDay>& days, const QList<DeviceProfile>& profiles,
                           const QSet<QString>& selectedIDs, QWidget* parent = nullptr, Clock clock = {});

    // Inputs equal to the shown ones change nothing.
    void setData(const QList<DeviceDay>& days, const QList<DeviceProfile>& profiles,
                 const QSet<QString>& selectedIDs);
    // Tests fix the time; the default is the system clock.
    void setClock(Clock clock);
    void refresh();

    const QList<DeviceHistoryDay>& shownDays() const { return m_shown; }
    QChartView* view() const { return m_view; }
    ChartTools* tools() const { return m_tools; }
    // The texts of one table row; row 0 is the header.
    QStringList tableRow(int row) const;

    // "Geräte: " and the selected devices' names, ids sorted.
    static QString deviceLine(const QList<DeviceProfile>& profiles, const QSet<QString>& selectedIDs);

private:
    void drawChart();
    void fillTable();
    void scheduleMidnight();

    QList<DeviceDay> m_days;
    QList<DeviceProfile> m_profiles;
    QSet<QString> m_selected;
    Clock m_clock;
    QList<DeviceHistoryDay> m_shown;

    QLabel* m_devices;
    QLabel* m_empty;
    QChartView* m_view;
    ChartTools* m_tools;
    QWidget* m_table;
    QGridLayout* m_grid;
    QLabel* m_note;
    QTimer* m_midnight;
};
