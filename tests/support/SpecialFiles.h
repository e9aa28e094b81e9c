#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>

// Entries that stand where a data file belongs but are none, for tests that
// a read refuses them at once and leaves them as they are.
namespace TestSupport {

enum class SpecialFile
{
    Fifo,
    Socket,
    // A link to /dev/zero: a file without an end.
    LinkToZero,
    Folder,
};

// Puts one at path, whose folder exists; false when it cannot be made.
bool makeSpecialFile(SpecialFile kind, const QString& path);

// What lies at path as lstat sees it (S_IFIFO, S_IFSOCK, S_IFLNK, …); 0 when nothing.
mode_t entryType(const QString& path);

// Watches the FIFO at path while it lives: whoever opens it for reading is
// noted and let go at once (the FIFO opened and closed for writing), so that
// a read waiting in its open for a writer fails the test instead of hanging it.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path);
    ~FifoWatch();
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool openedForReading() const { return m_opened; }

private:
    std::atomic<bool> m_opened{false};
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace TestSupport
