#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class PlanningStore;
class QCheckBox;
class QLabel;
class QSpinBox;

// The background switches: automatic live fetching, start at login and the
// daily reminder to read the grid meter by hand. The reminder values change
// the planning configuration in memory; they reach the file and the
// scheduled reminder only with a save.
class OperationSettings : public QWidget
{
    Q_OBJECT

public:
    static inline const QString liveKey = QStringLiteral("live.automatic");

    explicit OperationSettings(PlanningStore& store, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLive();
    void showConfig();
    void showReminderMessage();
    void editConfig(bool enabled, int hour, int minute);

    PlanningStore& m_store;
    QCheckBox* m_live = nullptr;
    QCheckBox* m_login = nullptr;
    QCheckBox* m_reminder = nullptr;
    QSpinBox* m_hour = nullptr;
    QSpinBox* m_minute = nullptr;
    QWidget* m_bell = nullptr;
    QLabel* m_bellText = nullptr;
};
