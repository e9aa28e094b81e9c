#pragma once

#include <QDateTime>
#include <QScrollArea>
#include <QString>
#include <chrono>
#include <functional>

class ChartTools;
class LiveChart;
class LiveStore;
class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The page "Aktuell": current power per feed with its freshness, the PV and
// wallbox totals, the retired feed, the home appliances and a chart of the
// current values. It redraws every 30 s and on every change of the store, so
// badges and totals age without a refresh; it starts no refresh by itself.
class LivePage : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds redrawInterval{30};

    // The cards of a device source above the live page's floor, handed in
    // as a widget with the question whether the source has devices.
    struct DeviceSection
    {
        QWidget* cards = nullptr; // taken over by the page
        std::function<bool()> hasDevices;
    };
    // Read by the background collection before every live refresh.
    static inline const QString automaticKey = QStringLiteral("live.automatic");

    explicit LivePage(LiveStore& store, QWidget* parent = nullptr);

    // The moment freshness is judged at; the system clock unless set (tests).
    void setClock(std::function<QDateTime()> clock);
    // Draws everything anew for the clock's current moment.
    void redraw();

    // The Tapo meters: while there are some, their cards under "Tapo ·
    // gemessener Verbrauch"; while there are none, the grid ends with the
    // Tapo placeholder card. Call redraw() when the meters change.
    void setTapoSection(DeviceSection section);
    // The Tuya sockets: while there are some, their cards under "Tuya ·
    // gemessener Verbrauch", above the Tapo section. Call redraw() when the
    // sockets change.
    void setTuyaSection(DeviceSection section);

    // Where the measured devices of further sources show their sections.
    QVBoxLayout* deviceSections() const { return m_deviceSections; }
    ChartTools* chartTools() const { return m_chartTools; }
    LiveChart* chart() const { return m_chart; }

private:
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildTotals(const QDateTime& now);
    QWidget* buildGrid(const QDateTime& now);
    void showChart(const QDateTime& now);
    void showAutomatic();
    bool hasTapoMeters() const;
    QWidget* section(const QString& title, const QString& name, QWidget* cards);

    LiveStore& m_store;
    std::function<QDateTime()> m_clock;

    QProgressBar* m_loading;
    QCheckBox* m_automatic;
    QPushButton* m_refresh;
    QLabel* m_status;
    QVBoxLayout* m_totals;
    QVBoxLayout* m_grid;
    QVBoxLayout* m_deviceSections;
    QWidget* m_tapoSection = nullptr;
    std::function<bool()> m_tapoMeters;
    QWidget* m_tuyaSection = nullptr;
    std::function<bool()> m_tuyaSockets;
    QFrame* m_chartSection;
    LiveChart* m_chart;
    ChartTools* m_chartTools;
};
