#pragma once

#include "support/ForkedSaver.h"

#include <QFile>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// A child process that holds a writer's lock on a file until it is ended,
// as a save under way in another process does.
class LockingChild
{
public:
    explicit LockingChild(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::pipe2(m_answer, O_CLOEXEC) != 0 || ::pipe2(m_end, O_CLOEXEC) != 0)
            return;
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only calls that are safe after a fork of a threaded process.
            dieWithParent(parent);
            ::close(m_answer[0]);
            ::close(m_end[1]);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const char locked = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'y' : 'n';
            if (::write(m_answer[1], &locked, 1) != 1)
                ::_exit(1);
            char ignored;
            while (::read(m_end[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        // The open file, and its lock with it, now lives on in the child only,
        // until the child ends.
        ::close(fd);
        ::close(m_answer[1]);
        ::close(m_end[0]);
        char locked = 'n';
        m_holding = m_pid > 0 && ::read(m_answer[0], &locked, 1) == 1 && locked == 'y';
    }
    ~LockingChild() { end(); }
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }
    void end()
    {
        if (m_pid <= 0)
            return;
        ::close(m_end[1]);
        ::close(m_answer[0]);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    int m_answer[2] = {-1, -1};
    int m_end[2] = {-1, -1};
    pid_t m_pid = 0;
    bool m_holding = false;
};

} // namespace TestSupport
