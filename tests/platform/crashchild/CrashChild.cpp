// The saver of the crash-safety test:
//   enlumo-crash-child <bytes|connections|meter> <file>
// For every line "save" on standard input it forks a worker that continues
// from the version the file holds, saves it once, answers "ready <pid>" and
// then saves over and over until it is killed. When the worker has died the
// program answers "killed" (or how it ended otherwise) and waits for the next
// line. Forking here spares the test a program start per kill.
#include "SavedVersions.h"
#include "platform/AppError.h"
#include "support/ForkedSaver.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestSupport::dieWithParent;

void answer(const std::string& line)
{
    TestSupport::answerLine(line);
}

[[noreturn]] void work(SavedVersions::Kind kind, const QString& path)
{
    try {
        int version = SavedVersions::versionOf(kind, path);
        SavedVersions::save(kind, path, ++version);
        answer("ready " + std::to_string(::getpid()));
        for (;;)
            SavedVersions::save(kind, path, ++version);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const auto kind = argc == 3 ? SavedVersions::kindFromName(QString::fromLocal8Bit(argv[1])) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr, "usage: enlumo-crash-child <bytes|connections|meter> <file>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    dieWithParent(::getppid());
    try {
        // Once here, so every worker starts with the readers' one-time set-up done.
        SavedVersions::versionOf(*kind, path);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "save\n") != 0)
            return 2;
        const pid_t saver = ::getpid();
        const pid_t worker = ::fork();
        if (worker < 0)
            return 1;
        if (worker == 0) {
            dieWithParent(saver);
            work(*kind, path);
        }
        int status = 0;
        if (::waitpid(worker, &status, 0) != worker)
            return 1;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            answer("killed");
        else
            answer("ended " + std::to_string(status));
    }
    return 0;
}
