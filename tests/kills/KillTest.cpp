// The kill test of every file kind the program writes:
//   enlumo-kill-test --list
//   enlumo-kill-test [--kills N] <kind>...
// For each kind a saver process forks workers that continue from the saved
// state and save the next versions over and over; each worker is killed with
// SIGKILL at a random instant spread over the length of a save. Where the
// kill left something for the next load to complete, loads forked the same
// way are killed at instants spread over their length, up to three times.
// Then the folder is read back through the store's own load, which must give
// the last version a save finished or the one being written, and leave no
// other file behind. Prints per kind:
//   kill <kind>: <kills> kills, <inside> inside the save[, <n> <window>]
//     [, <left> left a repair, <loads> loads killed, <cut> inside the repair], <lost> lost
// (a load killed inside the repair had changed the folder and not finished)
// and ends with 1 when any kind lost anything.
#include "FileKinds.h"
#include "support/ForkedSaver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a worker tells its saver through shared memory, read after its death.
struct Shared
{
    std::atomic<int> inside{0};
    std::atomic<int> confirmed{-1};
    std::atomic<int> window{0};
};

using TestSupport::dieWithParent;

void answer(const std::string& line)
{
    TestSupport::answerLine(line);
}

// Qt is started in a worker, after the fork: the saver has no threads to lose.
QCoreApplication* startQt()
{
    static int argc = 1;
    static char name[] = "enlumo-kill-worker";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
}

[[noreturn]] void work(const FileKinds::Kind& kind, const QString& folder, Shared* shared)
{
    startQt();
    try {
        int version = kind.load(folder);
        QElapsedTimer clock;
        clock.start();
        shared->inside = 1;
        kind.save(folder, ++version);
        shared->inside = 0;
        shared->confirmed = version;
        answer("ready " + std::to_string(::getpid()) + ' ' + std::to_string(clock.nsecsElapsed() / 1000));
        // From here on the kill may come.
        FileKinds::markWindowIn(&shared->window);
        for (;;) {
            const int next = version + 1;
            shared->inside = 1;
            kind.save(folder, next);
            shared->inside = 0;
            shared->confirmed = version = next;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(kind.name), error.what());
        std::_Exit(1);
    }
}

// A load as the next start runs it; waits to be killed once it is done, so
// its process is never gone before the kill meant for it.
[[noreturn]] void loadWork(const FileKinds::Kind& kind, const QString& folder)
{
    startQt();
    try {
        answer("loading " + std::to_string(::getpid()));
        QElapsedTimer clock;
        clock.start();
        kind.load(folder);
        answer("loaded " + std::to_string(clock.nsecsElapsed() / 1000));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s, load: %s\n", qPrintable(kind.name), error.what());
        std::_Exit(1);
    }
    for (;;)
        ::pause();
}

int saver(const FileKinds::Kind& kind, const QString& folder)
{
    dieWithParent(::getppid());
    auto* shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED)
        return 1;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        const bool load = std::strcmp(line, "load\n") == 0;
        if (!load && std::strcmp(line, "save\n") != 0)
            return 2;
        new (shared) Shared;
        const pid_t self = ::getpid();
        const pid_t worker = ::fork();
        if (worker < 0)
            return 1;
        if (worker == 0) {
            dieWithParent(self);
            if (load)
                loadWork(kind, folder);
            work(kind, folder, shared);
        }
        int status = 0;
        if (::waitpid(worker, &status, 0) != worker)
            return 1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            answer("killed " + std::to_string(shared->inside.load()) + ' ' +
                   std::to_string(shared->confirmed.load()) + ' ' + std::to_string(shared->window.load()));
        else
            answer("ended " + std::to_string(status));
    }
    return 0;
}

// Files below the folder that no glob of the kind's state names.
QStringList leftovers(const FileKinds::Kind& kind, const QString& folder)
{
    QList<QRegularExpression> patterns;
    for (const QString& glob : kind.files)
        patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
            glob, QRegularExpression::UnanchoredWildcardConversion)));
    QStringList found;
    const QDir root(folder);
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = root.relativeFilePath(files.next());
        const bool known = std::any_of(patterns.cbegin(), patterns.cend(), [&](const QRegularExpression& p) {
            const auto match = p.match(path);
            return match.hasMatch() && match.capturedLength() == path.size() && match.capturedStart() == 0;
        });
        if (!known)
            found.append(path);
    }
    return found;
}

// Every entry below the folder with the bytes of its files.
QByteArray digest(const QString& folder)
{
    QStringList paths;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        paths.append(entries.next());
    paths.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& path : paths) {
        hash.addData(path.toUtf8());
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result();
}

// Changes below a folder, through inotify on every folder there (one made
// later is not watched: when the changes begin and end is all this is for).
class Changes
{
public:
    explicit Changes(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const uint32_t events =
            IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB;
        QStringList folders{folder};
        QDirIterator below(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext())
            folders.append(below.next());
        for (const QString& path : folders)
            ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), events);
    }
    ~Changes() { ::close(m_fd); }
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    // Whether something changed within `micros`; reads what did.
    bool wait(qint64 micros)
    {
        pollfd ready{m_fd, POLLIN, 0};
        const timespec limit{time_t(micros / 1000000), long(micros % 1000000 * 1000)};
        int result = 0;
        do
            result = ::ppoll(&ready, 1, &limit, nullptr);
        while (result < 0 && errno == EINTR);
        if (result <= 0)
            return false;
        char events[4096];
        while (::read(m_fd, events, sizeof events) > 0) {
        }
        return true;
    }

private:
    int m_fd;
};

struct Outcome
{
    int kills = 0;
    int inside = 0;
    int window = 0;
    int repairsLeft = 0;
    int loadsKilled = 0;
    int insideRepair = 0;
    int lost = 0;
};

Outcome killTest(const FileKinds::Kind& kind, int kills, const QString& program)
{
    Outcome outcome;
    QTemporaryDir scratch;
    const QString folder = scratch.path();
    FileKinds::useFolder(folder);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const auto lose = [&](const QString& why) {
        ++outcome.lost;
        if (outcome.lost <= 3)
            std::fprintf(stderr, "kill %s (seed %u): %s\n", qPrintable(kind.name), seed, qPrintable(why));
    };

    // As after the user's first save.
    try {
        kind.save(folder, 1);
    } catch (const std::exception& error) {
        lose(QStringLiteral("the first save failed: %1").arg(error.what()));
        return outcome;
    }

    QProcess saverProcess;
    saverProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    saverProcess.start(program, {QStringLiteral("--saver"), kind.name, folder});
    if (!saverProcess.waitForStarted()) {
        lose(saverProcess.errorString());
        return outcome;
    }
    const auto nextLine = [&] {
        while (!saverProcess.canReadLine()) {
            if (!saverProcess.waitForReadyRead(60000))
                return QByteArray();
        }
        return saverProcess.readLine().trimmed();
    };
    // The kill of a load comes at an instant spread over the stretch from its
    // first change to the folder to its last, where it completes what it
    // found: as long as that stretch was in a load that ran to its end, at
    // first as long as the test's own load.
    qint64 plainLoad = 1000;
    qint64 changing = 0;
    // Kills the load while what it completes is there; false when the test
    // cannot go on.
    const auto killLoads = [&]() -> bool {
        for (int attempt = 0; attempt < 3 && kind.repairs(folder); ++attempt) {
            const QByteArray before = digest(folder);
            Changes changes(folder);
            saverProcess.write("load\n");
            const QList<QByteArray> loading = nextLine().split(' ');
            if (loading.size() != 2 || loading[0] != "loading") {
                lose(QStringLiteral("the load did not start"));
                return false;
            }
            QElapsedTimer clock;
            clock.start();
            if (changing == 0)
                changing = plainLoad;
            // A load that changes nothing for this long will not.
            const bool changed = changes.wait(std::clamp<qint64>(20 * changing, 200000, 5000000));
            const qint64 first = clock.nsecsElapsed() / 1000;
            qint64 last = first;
            const qint64 killAt = first + random.bounded(std::max<qint64>(changing, 50));
            for (qint64 now = first; changed && now < killAt; now = clock.nsecsElapsed() / 1000) {
                if (changes.wait(killAt - now))
                    last = clock.nsecsElapsed() / 1000;
            }
            ::kill(pid_t(loading[1].toLongLong()), SIGKILL);
            std::optional<qint64> finished;
            for (;;) {
                const QList<QByteArray> answer = nextLine().split(' ');
                if (answer.size() == 2 && answer[0] == "loaded") {
                    finished = answer[1].toLongLong();
                    continue;
                }
                if (answer.size() == 4 && answer[0] == "killed")
                    break;
                lose(QStringLiteral("the load ended by itself: %1").arg(QString::fromUtf8(answer.join(' '))));
                return false;
            }
            if (finished) {
                // Done before the kill, every change seen: the repair ran whole.
                if (changed)
                    changing = std::max<qint64>(last - first, 50);
                break;
            }
            ++outcome.loadsKilled;
            if (digest(folder) != before && kind.repairs(folder))
                ++outcome.insideRepair;
        }
        return true;
    };

    for (int round = 0; round < kills; ++round) {
        saverProcess.write("save\n");
        const QList<QByteArray> ready = nextLine().split(' ');
        if (ready.size() != 3 || ready[0] != "ready") {
            lose(QStringLiteral("the worker did not start from the saved state"));
            break;
        }
        // Spread over about one and a half saves, measured by the worker.
        const qint64 save = std::max<qint64>(ready[2].toLongLong(), 50);
        QThread::usleep(quint64(random.bounded(save * 3 / 2)));
        ::kill(pid_t(ready[1].toLongLong()), SIGKILL);
        const QList<QByteArray> killed = nextLine().split(' ');
        if (killed.size() != 4 || killed[0] != "killed") {
            lose(QStringLiteral("the worker ended by itself: %1").arg(QString::fromUtf8(killed.join(' '))));
            break;
        }
        ++outcome.kills;
        outcome.inside += killed[1] == "1" ? 1 : 0;
        outcome.window += killed[3] == "1" ? 1 : 0;
        const int confirmed = killed[2].toInt();
        if (kind.repairs && kind.repairs(folder)) {
            ++outcome.repairsLeft;
            if (!killLoads())
                break;
        }
        try {
            QElapsedTimer clock;
            clock.start();
            const int version = kind.load(folder);
            plainLoad = std::max<qint64>(clock.nsecsElapsed() / 1000, 1);
            if (version != confirmed && version != confirmed + 1)
                lose(QStringLiteral("read back version %1 after version %2 was saved")
                         .arg(version)
                         .arg(confirmed));
        } catch (const std::exception& error) {
            lose(QStringLiteral("not readable after a kill: %1").arg(error.what()));
            continue;
        }
        if (const QStringList left = leftovers(kind, folder); !left.isEmpty())
            lose(QStringLiteral("left behind: %1").arg(left.join(QStringLiteral(", "))));
    }
    saverProcess.closeWriteChannel();
    saverProcess.waitForFinished();
    return outcome;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--saver") == 0) {
        // Before any Qt object: this process forks.
        const FileKinds::Kind* kind = FileKinds::find(QString::fromLocal8Bit(argv[2]));
        return kind ? saver(*kind, QString::fromLocal8Bit(argv[3])) : 2;
    }
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--list")}) {
        for (const FileKinds::Kind& kind : FileKinds::all())
            std::printf("%s\n", qPrintable(kind.name));
        return 0;
    }
    int kills = 20;
    if (arguments.size() >= 2 && arguments.first() == QStringLiteral("--kills")) {
        kills = arguments[1].toInt();
        arguments = arguments.mid(2);
    }
    if (kills <= 0 || arguments.isEmpty()) {
        std::fprintf(stderr, "usage: enlumo-kill-test --list | [--kills N] <kind>...\n");
        return 2;
    }
    bool lostAny = false;
    for (const QString& name : arguments) {
        const FileKinds::Kind* kind = FileKinds::find(name);
        if (!kind) {
            std::fprintf(stderr, "unknown kind: %s\n", qPrintable(name));
            return 2;
        }
        const Outcome outcome = killTest(*kind, kills, application.applicationFilePath());
        QString line = QStringLiteral("kill %1: %2 kills, %3 inside the save")
                           .arg(name)
                           .arg(outcome.kills)
                           .arg(outcome.inside);
        if (!kind->window.isEmpty())
            line += QStringLiteral(", %1 %2").arg(outcome.window).arg(kind->window);
        if (kind->repairs)
            line += QStringLiteral(", %1 left a repair, %2 loads killed, %3 inside the repair")
                        .arg(outcome.repairsLeft)
                        .arg(outcome.loadsKilled)
                        .arg(outcome.insideRepair);
        std::printf("%s, %d lost\n", qPrintable(line), outcome.lost);
        std::fflush(stdout);
        lostAny = lostAny || outcome.lost > 0 || outcome.kills < kills;
    }
    return lostAny ? 1 : 0;
}
