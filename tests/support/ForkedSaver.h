#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

// For the savers of the kill tests, which fork workers and answer on stdout.
namespace TestSupport {

// One line on stdout, unbuffered, so a fork never duplicates pending output.
inline void answerLine(const std::string& line)
{
    const std::string text = line + '\n';
    if (::write(STDOUT_FILENO, text.data(), text.size()) != ssize_t(text.size()))
        std::_Exit(3);
}

// Nothing may outlive the test: the process dies with its parent.
inline void dieWithParent(pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        std::_Exit(4);
}

} // namespace TestSupport
