#pragma once

#include "AppError.h"
#include "CancelToken.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <sys/types.h>

// Runs one external program to completion and hands back its exit status and
// both output streams, drained while it runs. Blocking, without an event loop.
namespace ProcessRunner {

struct Result
{
    int status = 0; // the exit code, or the signal that ended the process
    QByteArray stdoutBytes;
    QByteArray stderrBytes;
    bool wasTerminated = false;

    // UTF-8 with invalid sequences replaced.
    QString stdoutString() const { return QString::fromUtf8(stdoutBytes); }
    QString stderrString() const { return QString::fromUtf8(stderrBytes); }
    bool succeeded() const { return status == 0 && !wasTerminated; }
    // Standard error trimmed, else standard output trimmed.
    QString errorMessage() const;
};

class RunnerError : public AppError
{
public:
    enum class Kind
    {
        timedOut,
        failed,
        cancelled,
    };
    static RunnerError timedOut(const QString& command, double seconds);
    static RunnerError failed(const QString& command, int status, const QString& message);
    static RunnerError cancelled();
    Kind kind() const { return m_kind; }

private:
    RunnerError(Kind kind, QString message) : AppError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// A program that could not be started at all; the sentence names it.
class LaunchError : public AppError
{
public:
    using AppError::AppError;
};

// Shared between the runner and whoever may stop the run. Signals reach the
// child only while the runner has not collected it, so a process id that
// may already belong to another process is never signalled.
class Handle : public std::enable_shared_from_this<Handle>
{
public:
    static std::shared_ptr<Handle> make() { return std::shared_ptr<Handle>(new Handle); }

    bool wasTerminated() const;
    // Marks the run stopped and stops its process: SIGTERM, SIGKILL 1.0 s
    // later if it still runs. Before the launch it applies at the attach.
    void terminate();

    // For the runner.
    void attach(pid_t pid);
    // The process has exited and is about to be collected: no signal after this.
    void exited();

private:
    Handle() = default;
    void stop(pid_t pid);
    void killIfRunning(pid_t pid);

    mutable std::mutex m_lock;
    std::optional<pid_t> m_pid;
    bool m_terminated = false;
    bool m_exited = false;
};

struct Options
{
    std::optional<QString> directory;
    std::optional<QMap<QString, QString>> environment; // replaces the inherited one
    std::optional<QByteArray> input;                   // otherwise /dev/null
    std::optional<double> timeoutSeconds;              // 0, negative or none: no limit
    std::shared_ptr<Handle> handle;                    // a new one when empty
};

// The full form. Throws LaunchError when the program cannot be started.
Result run(const QString& executable, const QStringList& arguments, Options options);
inline Result run(const QString& executable, const QStringList& arguments,
                  const std::optional<QString>& directory = std::nullopt,
                  std::optional<double> timeoutSeconds = std::nullopt)
{
    return run(executable, arguments,
               Options{directory, std::nullopt, std::nullopt, timeoutSeconds, nullptr});
}
// Throws timedOut for a stopped run, failed for a non-zero status.
Result runChecked(const QString& executable, const QStringList& arguments,
                  const std::optional<QString>& directory = std::nullopt,
                  std::optional<double> timeoutSeconds = std::nullopt);
// On a worker thread; a cancelled token stops the process and throws cancelled.
QCoro::Task<Result> runAsync(QString executable, QStringList arguments, Options options,
                             std::optional<CancelToken> cancel = std::nullopt);
// Standard output line by line while the program runs; a consumer returning
// false stops it. The result's stdoutBytes stay empty.
Result streamLines(const QString& executable, const QStringList& arguments,
                   const std::optional<QString>& directory, char separator, std::shared_ptr<Handle> handle,
                   const std::function<bool(const QString&)>& onLine);

} // namespace ProcessRunner
