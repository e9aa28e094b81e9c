#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

// A real notification server on the test's own session bus (the test class
// runs under with-session-bus): a process of its own that owns
// org.freedesktop.Notifications while this object lives and records every
// Notify call it answers.
class NotificationServer
{
public:
    // A D-Bus error that answers every call instead.
    struct Failure
    {
        QString name;
        QString message;
    };

    NotificationServer();
    explicit NotificationServer(const Failure& failure);
    // Stops the server and waits until its name has left the bus.
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // False when the server could not be started or took its name too late.
    bool running() const { return m_ready; }
    // The Notify calls so far, in order: app_name, replaces_id, app_icon,
    // summary, body, actions, hints (their keys), expire_timeout.
    QList<QJsonObject> notices();
    // Waits until at least `count` calls were recorded.
    bool waitForNotices(qsizetype count, int timeoutMs = 5000);

private:
    void start(const QStringList& arguments);
    void readLines();

    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_notices;
    bool m_ready = false;
};
