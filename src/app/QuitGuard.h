#pragma once

#include <QObject>
#include <QString>
#include <functional>

class UpdateController;
class UpdateService;

// Watches the application's quit requests, from the menu, the desktop or the
// last window. It refuses to quit while user files are still being written
// (PersistenceActivity above 0), so no last change is cut off, and hands a
// scheduled update to the installer helper before it lets the quit pass.
class QuitGuard : public QObject
{
    Q_OBJECT

public:
    // Over the application's update service and controller.
    explicit QuitGuard(QObject* parent = nullptr);
    // The helper is told to wait for the process `parentPID` names.
    QuitGuard(UpdateService& service, UpdateController& controller, std::function<qint64()> parentPID,
              QObject* parent = nullptr);

    // The sentence of the last refusal; empty while none happened.
    QString message() const { return m_message; }

    // One quit request: true when it may go ahead now. A scheduled update
    // holds it back until the helper runs, then quits again.
    bool mayQuit();
    bool handingOver() const { return m_handingOver; }

    // The repeated quit after the hand-over; tests replace it.
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }

signals:
    void quitRefused(const QString& message);
    // The helper started (true) or could not be started (false).
    void handOverFinished(bool started);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refuse(const QString& message);
    void handOver();

    UpdateService& m_service;
    UpdateController& m_controller;
    std::function<qint64()> m_parentPID;
    std::function<void()> m_quit;
    QString m_message;
    bool m_handingOver = false;
};
