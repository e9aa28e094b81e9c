// Appends the ticks of HistoryTicks from the one given on, one call each, and
// answers each tick's number once the call has returned, until it is killed:
//   core_history_child <data folder> <first tick>
#include "HistoryTicks.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Nothing may outlive the test.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return 4;
    QCoreApplication application(argc, argv);
    bool ok = false;
    int tick = argc == 3 ? QByteArray(argv[2]).toInt(&ok) : 0;
    if (!ok)
        return 2;
    try {
        HistoryDatabase database(QString::fromLocal8Bit(argv[1]));
        for (;; ++tick) {
            database.append(HistoryTicks::tick(tick));
            // Unbuffered: what the test reads after the kill is all that was answered.
            const std::string answer = std::to_string(tick) + '\n';
            if (::write(STDOUT_FILENO, answer.data(), answer.size()) != ssize_t(answer.size()))
                return 3;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
