/*
 * Starts a child process with posix_spawn, reads its standard output and error on two threads at
 * once, then collects its exit status. Every run follows the order launch, attach, drain, collect.
 * A Handle shared between the threads carries stop requests from a time limit, a cancel watcher or
 * a line consumer to the child; its mutex guards the process id and both flags, so signals go out
 * only between attach and the call of exited in collect. The checked and asynchronous forms build
 * on run, while streamLines has its own read loop.
 */
#include "ProcessRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ProcessRunner {

QString Result::errorMessage() const
{
    const QString error = stderrString().trimmed();
    return error.isEmpty() ? stdoutString().trimmed() : error;
}

RunnerError RunnerError::timedOut(const QString& command, double seconds)
{
    // The cast drops the fraction, so a limit of 2.9 is reported as 2 seconds.
    return {Kind::timedOut, QStringLiteral("%1 did not finish within %2 seconds and was stopped.")
                                .arg(command)
                                .arg(static_cast<qint64>(seconds))};
}

RunnerError RunnerError::failed(const QString& command, int status, const QString& message)
{
    // A message replaces the whole sentence, so command and status show only when the program
    // printed nothing.
    if (!message.isEmpty())
        return {Kind::failed, message};
    return {Kind::failed, QStringLiteral("%1 failed (exit code %2).").arg(command).arg(status)};
}

RunnerError RunnerError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("The operation was cancelled.")};
}

bool Handle::wasTerminated() const
{
    std::lock_guard guard(m_lock);
    return m_terminated;
}

void Handle::terminate()
{
    // The id is copied out because stop takes m_lock itself, and locking a std::mutex twice on one
    // thread would deadlock.
    std::optional<pid_t> pid;
    {
        std::lock_guard guard(m_lock);
        m_terminated = true;
        pid = m_pid;
    }
    if (pid)
        stop(*pid);
}

void Handle::attach(pid_t pid)
{
    // Storing the id and reading the flag under one lock means no request gets lost: a terminate
    // before this point is seen here, and a later one finds the id.
    bool terminated = false;
    {
        std::lock_guard guard(m_lock);
        m_pid = pid;
        terminated = m_terminated;
    }
    if (terminated)
        stop(pid);
}

void Handle::exited()
{
    std::lock_guard guard(m_lock);
    m_exited = true;
}

void Handle::stop(pid_t pid)
{
    {
        // Until the runner collects it, the exited child stays a zombie and
        // its id cannot be reused, so signalling under the lock is safe.
        std::lock_guard guard(m_lock);
        // Nothing sets m_exited or m_terminated back to false, so a handle serves a single run.
        if (m_exited || m_pid != pid)
            return;
        ::kill(pid, SIGTERM);
    }
    // The grace second passes on a detached thread, so the caller does not wait. The captured
    // shared_ptr keeps the handle alive even if the run has returned by then.
    std::thread([self = shared_from_this(), pid] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        self->killIfRunning(pid);
    }).detach();
}

void Handle::killIfRunning(pid_t pid)
{
    // The child may have exited during the grace second, so its state is checked again under the
    // lock.
    std::lock_guard guard(m_lock);
    if (!m_exited && m_pid == pid)
        ::kill(pid, SIGKILL);
}

namespace {

struct Pipe
{
    int read = -1;
    int write = -1;
    Pipe()
    {
        // O_CLOEXEC keeps these descriptors out of the started program; the copies that launch
        // makes with dup2 do not carry the flag.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw LaunchError(QStringLiteral("Could not create a pipe: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
        read = ends[0];
        write = ends[1];
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        // Forgetting the number makes a second close, as from the destructor, do nothing instead
        // of hitting a descriptor opened since under the same number.
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

// The end comes only when every copy of the write end is closed, including copies inherited by the
// child's own children. A read error also ends the loop and keeps the bytes so far.
QByteArray drain(int descriptor)
{
    QByteArray bytes;
    char piece[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        bytes.append(piece, count);
    }
    return bytes;
}

void writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        // One write may accept only part of the data: if 65536 of 100000 bytes are taken, the next
        // call starts at 65536 with 34464 left.
        const ssize_t count =
            ::write(descriptor, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        offset += count;
    }
}

// A time limit that calls terminate unless it is cancelled first.
class Deadline
{
public:
    Deadline(std::optional<double> seconds, std::shared_ptr<Handle> handle)
    {
        // Without a positive limit no thread starts, and cancel then has nothing to join.
        if (!seconds || *seconds <= 0)
            return;
        m_thread = std::thread([this, handle, limit = std::chrono::duration<double>(*seconds)] {
            std::unique_lock lock(m_mutex);
            // The predicate covers a cancel that comes before the wait begins as well as spurious
            // wakeups; false means the limit passed without a cancel.
            if (!m_condition.wait_for(lock, limit, [this] { return m_cancelled; }))
                handle->terminate();
        });
    }
    ~Deadline() { cancel(); }
    void cancel()
    {
        {
            std::lock_guard guard(m_mutex);
            m_cancelled = true;
        }
        m_condition.notify_all();
        // The thread uses members through this, so it must end before they are destroyed. A second
        // cancel, as from the destructor, finds it no longer joinable.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_cancelled = false;
    std::thread m_thread;
};

struct Child
{
    pid_t pid = -1;
    Pipe output;
    Pipe error;
    // Optional because constructing a Pipe already opens one; it is filled only when there are
    // bytes to feed.
    std::optional<Pipe> input;
};

void launch(Child& child, const QString& executable, const QStringList& arguments, const Options& options)
{
    // These actions run in the child, in the order they are added, before the program starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (child.input)
        posix_spawn_file_actions_adddup2(&actions, child.input->read, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child.output.write, 1);
    posix_spawn_file_actions_adddup2(&actions, child.error.write, 2);
    const QByteArray directory = options.directory ? QFile::encodeName(*options.directory) : QByteArray();
    if (options.directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    // posix_spawn does not search PATH, and the folder change comes first, so a relative
    // executable is looked up from the new folder.
    const QByteArray path = QFile::encodeName(executable);
    std::vector<QByteArray> argumentBytes{path};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    // argv only borrows its pointers: argumentBytes is complete before they are taken and has to
    // outlive the spawn call.
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    std::vector<char*> envp;
    // A given map is the child's whole environment, so an empty map leaves just the closing null
    // pointer and the child inherits no variable.
    if (options.environment) {
        for (auto it = options.environment->begin(); it != options.environment->end(); ++it)
            environmentBytes.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
        for (QByteArray& bytes : environmentBytes)
            envp.push_back(bytes.data());
        envp.push_back(nullptr);
    }

    // posix_spawn returns the error number instead of setting errno, hence strerror(error) below.
    const int error = ::posix_spawn(&child.pid, path.constData(), &actions, nullptr, argv.data(),
                                    options.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw LaunchError(QStringLiteral("Could not launch %1: %2")
                              .arg(executable, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Only the child keeps these ends, so the reads see the end of output.
    child.output.closeWrite();
    child.error.closeWrite();
    // With the parent's copy closed, the writer cannot block forever on a pipe that no process
    // reads.
    if (child.input)
        child.input->closeRead();
}

int collect(pid_t pid, Handle& handle)
{
    // Wait without collecting first, so the id stays reserved while the
    // handle learns that no signal may be sent any more.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    handle.exited();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with code 3 gives 3 and a death by SIGKILL gives 9; both share one int, so the
    // number alone does not tell them apart.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

} // namespace

Result run(const QString& executable, const QStringList& arguments, Options options)
{
    Child child;
    if (options.input)
        child.input.emplace();
    const std::shared_ptr<Handle> handle = options.handle ? options.handle : Handle::make();
    launch(child, executable, arguments, options);
    handle->attach(child.pid);

    std::thread writer;
    if (child.input) {
        // Input is fed on its own thread, because a child that fills its output pipe before
        // reading all its input would otherwise block against the parent.
        writer = std::thread([&child, bytes = *options.input] {
            writeAll(child.input->write, bytes);
            // Closing the write end is what shows the child the end of its input.
            child.input->closeWrite();
        });
    }
    Deadline deadline(options.timeoutSeconds, handle);
    QByteArray errorBytes;
    // Both outputs are read at once: reading one to its end first could leave the child stuck on
    // the other full pipe.
    std::thread errorReader([&] { errorBytes = drain(child.error.read); });
    const QByteArray outputBytes = drain(child.output.read);
    errorReader.join();
    const int status = collect(child.pid, *handle);
    // Cancelled only after collect, since a child can close its outputs and keep running, and the
    // limit has to cover that wait too.
    deadline.cancel();
    if (writer.joinable())
        writer.join();
    return {status, outputBytes, errorBytes, handle->wasTerminated()};
}

Result runChecked(const QString& executable, const QStringList& arguments,
                  const std::optional<QString>& directory, std::optional<double> timeoutSeconds)
{
    Result result = run(executable, arguments, directory, timeoutSeconds);
    const QString command = QFileInfo(executable).fileName();
    // Tested before the status, because a stopped child usually has a non-zero status as well.
    // This run's handle is known to the deadline alone, so the flag means the time limit.
    if (result.wasTerminated)
        throw RunnerError::timedOut(command, timeoutSeconds.value_or(0));
    if (result.status != 0)
        throw RunnerError::failed(command, result.status, result.errorMessage());
    return result;
}

// Taken by value, so the coroutine frame still holds them after the suspension, when the caller's
// arguments may be gone.
QCoro::Task<Result> runAsync(QString executable, QStringList arguments, Options options,
                             std::optional<CancelToken> cancel)
{
    const std::shared_ptr<Handle> handle = options.handle ? options.handle : Handle::make();
    // run must use the same handle that the watcher terminates.
    options.handle = handle;
    struct Outcome
    {
        std::optional<Result> result;
        std::exception_ptr error;
    };
    // The exception travels inside the outcome, so it can be rethrown with its own type.
    auto future = QtConcurrent::run([=]() -> Outcome {
        try {
            return {run(executable, arguments, options), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
    // The token is a plain flag: a watcher thread looks at it while the run lasts.
    std::atomic_bool finished = false;
    std::thread watcher;
    if (cancel) {
        watcher = std::thread([&finished, token = *cancel, handle] {
            while (!finished.load()) {
                if (token.cancelled()) {
                    handle->terminate();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    Outcome outcome = co_await future;
    // The watcher holds a reference to this flag in the coroutine frame, so it is joined before
    // anything below throws or returns.
    finished = true;
    if (watcher.joinable())
        watcher.join();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // A failure of the run wins over a cancel. A cancel noticed only after the program ended still
    // throws and drops the result.
    if (cancel && cancel->cancelled())
        throw RunnerError::cancelled();
    co_return *outcome.result;
}

Result streamLines(const QString& executable, const QStringList& arguments,
                   const std::optional<QString>& directory, char separator, std::shared_ptr<Handle> handle,
                   const std::function<bool(const QString&)>& onLine)
{
    Child child;
    if (!handle)
        handle = Handle::make();
    launch(child, executable, arguments,
           Options{directory, std::nullopt, std::nullopt, std::nullopt, handle});
    handle->attach(child.pid);

    QByteArray errorBytes;
    std::thread errorReader([&] { errorBytes = drain(child.error.read); });
    QByteArray pending;
    bool delivering = true;
    char piece[65536];
    for (;;) {
        const ssize_t count = ::read(child.output.read, piece, sizeof piece);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (!delivering)
            continue; // read to the end all the same
        pending.append(piece, count);
        qsizetype end;
        // With a newline as separator, the pieces "ab\ncd" and "e\nf" deliver "ab", then "cde",
        // and leave "f" pending. Decoding whole lines keeps a character split across two pieces
        // intact.
        while (delivering && (end = pending.indexOf(separator)) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (!onLine(line)) {
                delivering = false;
                handle->terminate();
            }
        }
    }
    // Text after the last separator counts as a line, unless the consumer has already asked to
    // stop.
    if (delivering && !pending.isEmpty())
        onLine(QString::fromUtf8(pending));
    errorReader.join();
    const int status = collect(child.pid, *handle);
    return {status, {}, errorBytes, handle->wasTerminated()};
}

} // namespace ProcessRunner
