/*
 * Copies one regular file into a newly created one, by cloning it where that works and else byte
 * by byte through copyBytes(). The order matters: the source's type is checked on the opened
 * descriptor, the time stamps are set once the content is in place, and the sync and the close
 * come last, as either may report a failed write.
 */
#include "FileCopy.h"

#include "Descriptor.h"
#include "FileSync.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// No links, and nothing that could block on open.
int openNoFollow(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

bool copyBytes(int in, int out)
{
    // Starts both sides from the beginning, so nothing an earlier attempt left counts.
    if (::lseek(in, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) < 0)
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take less than offered: after 300 of 1000 bytes the next round offers the
        // remaining 700.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.constData() + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            written += put;
        }
    }
}

} // namespace

namespace FileCopy {

int cloneOrCopy(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    Descriptor in(openNoFollow(source));
    if (!in.valid())
        return errno;
    // Whatever now lies where the caller saw a regular file must still be one.
    struct stat info
    {
    };
    if (::fstat(in.get(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    // A read-only 0444 becomes 0644, before the umask applies.
    const mode_t mode = (info.st_mode & 0777) | S_IRUSR | S_IWUSR;
    Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.valid())
        return errno;
    // copyBytes() runs only after a failed clone.
    if (::ioctl(out.get(), FICLONE, in.get()) != 0 && !copyBytes(in.get(), out.get()))
        return errno;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(out.get(), times); // a lost time stamp is no reason to fail the copy
    if (FileSync::calls.fdatasync(out.get()) != 0 || !out.close())
        return errno;
    return 0;
}

} // namespace FileCopy
