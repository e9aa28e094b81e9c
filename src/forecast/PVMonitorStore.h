#pragma once

#include "PVMonitor.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class FusionForecastStore;

// What an evaluation takes from the stores above this one, gathered on the
// GUI thread when it starts.
struct PVMonitorInputs
{
    QList<EnergyRow> rows;
    double houseKWp = 0;                       // the first "Haus" array, 0 without one
    double studioKWp = 0;                      // the first "Atelier" array
    std::optional<QString> studioCommissioned; // day key
};

// The PV monitor: its settings, the last 30 completed days judged, their
// findings, and yesterday's findings posted once each as desktop notices.
// GUI thread only; the arithmetic runs on a worker. Operations never throw;
// failures end in message(). Fields signal only a change.
class PVMonitorStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString settingsKey = QStringLiteral("pvmonitor.settings");
    static inline const QString notifiedKey = QStringLiteral("pvmonitor.notified");
    // Held by the insights store; read here straight from the settings.
    static inline const QString notificationsKey = QStringLiteral("insights.notifications");
    static constexpr int evaluatedDays = 30;
    static constexpr int notifiedLimit = 400;

    using Inputs = std::function<PVMonitorInputs()>;
    PVMonitorStore(FusionForecastStore& fusion, Inputs inputs, QObject* parent = nullptr);

    const PVMonitorSettings& settings() const { return m_settings; }
    // The page edits the settings in force before they are saved.
    void setSettings(const PVMonitorSettings& settings);
    const QList<PVMonitorDay>& days() const { return m_days; }
    const QList<PVMonitorFinding>& findings() const { return m_findings; }
    const std::optional<QDateTime>& evaluatedAt() const { return m_evaluatedAt; }
    const QString& message() const { return m_message; }
    double houseKWp() const { return m_houseKWp; }
    double studioKWp() const { return m_studioKWp; }
    bool forecastAvailable() const { return m_forecastAvailable; }

    // Validates and stores the settings; the message says how it went.
    void saveSettings();
    // Judges the 30 days up to yesterday, then, with `notify` and
    // notifications switched on, posts yesterday's new findings.
    QCoro::Task<void> evaluate(bool notify = true);

    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void settingsChanged();
    void daysChanged();
    void findingsChanged();
    void evaluatedAtChanged();
    void messageChanged();
    void houseKWpChanged();
    void studioKWpChanged();
    void forecastAvailableChanged();
    void passTurnPassed();

private:
    QCoro::Task<void> send();
    void setMessage(const QString& message);

    FusionForecastStore& m_fusion;
    Inputs m_inputs;
    PVMonitorSettings m_settings;
    QList<PVMonitorDay> m_days;
    QList<PVMonitorFinding> m_findings;
    std::optional<QDateTime> m_evaluatedAt;
    QString m_message;
    double m_houseKWp = 0;
    double m_studioKWp = 0;
    bool m_forecastAvailable = false;
    // Notification passes run one at a time, in the order they were asked for.
    qint64 m_nextPass = 0;
    qint64 m_servedPass = 0;
    Clock m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};
