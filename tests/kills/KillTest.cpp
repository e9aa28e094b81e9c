// The kill test of every file kind the program writes:
//   enlumo-kill-test --list
//   enlumo-kill-test [--kills N] <kind>...
// For each kind a saver process forks workers that continue from the saved
// state and save the next versions over and over; each worker is killed with
// SIGKILL at a random instant spread over the length of a save. After every
// kill the folder is read back through the store's own load, which must give
// the last version a save finished or the one being written, and leave no
// other file behind. Prints per kind:
//   kill <kind>: <kills> kills, <inside> inside the save, <lost> lost
// and ends with 1 when any kind lost anything.
#include "FileKinds.h"
#include "support/ForkedSaver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a worker tells its saver through shared memory, read after its death.
struct Shared
{
    std::atomic<int> inside{0};
    std::atomic<int> confirmed{-1};
};

using TestSupport::dieWithParent;

void answer(const std::string& line)
{
    TestSupport::answerLine(line);
}

[[noreturn]] void work(const FileKinds::Kind& kind, const QString& folder, Shared* shared)
{
    // Qt is started here, after the fork: the saver has no threads to lose.
    static int argc = 1;
    static char name[] = "enlumo-kill-worker";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    try {
        int version = kind.load(folder);
        QElapsedTimer clock;
        clock.start();
        shared->inside = 1;
        kind.save(folder, ++version);
        shared->inside = 0;
        shared->confirmed = version;
        answer("ready " + std::to_string(::getpid()) + ' ' + std::to_string(clock.nsecsElapsed() / 1000));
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

int saver(const FileKinds::Kind& kind, const QString& folder)
{
    dieWithParent(::getppid());
    auto* shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED)
        return 1;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "save\n") != 0)
            return 2;
        new (shared) Shared;
        const pid_t self = ::getpid();
        const pid_t worker = ::fork();
        if (worker < 0)
            return 1;
        if (worker == 0) {
            dieWithParent(self);
            work(kind, folder, shared);
        }
        int status = 0;
        if (::waitpid(worker, &status, 0) != worker)
            return 1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            answer("killed " + std::to_string(shared->inside.load()) + ' ' +
                   std::to_string(shared->confirmed.load()));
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

struct Outcome
{
    int kills = 0;
    int inside = 0;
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
        if (killed.size() != 3 || killed[0] != "killed") {
            lose(QStringLiteral("the worker ended by itself: %1").arg(QString::fromUtf8(killed.join(' '))));
            break;
        }
        ++outcome.kills;
        outcome.inside += killed[1] == "1" ? 1 : 0;
        const int confirmed = killed[2].toInt();
        try {
            const int version = kind.load(folder);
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
        std::printf("kill %s: %d kills, %d inside the save, %d lost\n", qPrintable(name), outcome.kills,
                    outcome.inside, outcome.lost);
        std::fflush(stdout);
        lostAny = lostAny || outcome.lost > 0 || outcome.kills < kills;
    }
    return lostAny ? 1 : 0;
}
