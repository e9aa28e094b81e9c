#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// The Matter backend process (Node.js running the bridge script), spoken to
// in JSON lines: each request carries an id and is answered once with a result
// or an error; other lines are events. Lives on, and is used from, one thread;
// callbacks and events run there, never inside a waiting call.
class MatterBridge : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(std::optional<QJsonValue> result, std::optional<QString> error)>;

    struct Options
    {
        QString node;   // the Node.js program; runtime() when empty
        QString script; // bridge.mjs; the installed one when empty
    };

    explicit MatterBridge(Options options = {}, QObject* parent = nullptr);
    ~MatterBridge() override;

    // The installed bridge script, or an empty string.
    static QString installedScript();
    // The Node.js program the bridge runs on: the one given, else the runtime
    // pinned in the packages beside the script, else "node" on the PATH;
    // empty when there is none.
    static QString runtime(const Options& options = {});
    // Why no backend can run here (German), or nothing when one can.
    static std::optional<QString> unavailableReason(const Options& options = {});

    // Starts the process; throws AppError when it cannot run (also for a
    // Node.js older than the packages need).
    void start();
    // Closes its input and waits briefly for it to end, then kills it;
    // every open request fails. Harmless when stopped.
    void stop();
    bool running() const;

    // Sends a request and waits on this thread for its answer; throws AppError
    // with the backend's description, on a time-out or when the process died.
    QJsonValue call(const QString& method, const QJsonObject& params,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends a request; the answer runs later on this thread, exactly once.
    void request(const QString& method, const QJsonObject& params, Answer answer);

signals:
    void message(const QString& name, const QJsonObject& fields);
    // The process ended while it should have run.
    void died(const QString& reason);

private:
    static std::optional<QString> tooOld(const QString& node);
    qint64 send(const QString& method, const QJsonObject& params);
    void readLines();
    void handle(const QByteArray& line);
    void failAll(const QString& reason);
    void deliver(std::function<void()> step);

    Options m_options;
    QProcess* m_process = nullptr;
    QByteArray m_buffer;
    qint64 m_nextID = 1;
    QHash<qint64, Answer> m_answers;
    // Answers of waiting calls, by id, once they arrive.
    QHash<qint64, std::pair<std::optional<QJsonValue>, std::optional<QString>>> m_waited;
    bool m_stopping = false;
};
