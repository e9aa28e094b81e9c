/*
 * Reads a file whole into memory and checks it twice: whole() looks at the name first, opens it,
 * then examines the opened descriptor again before reading up to the limit. Paths that start with
 * a colon take the shorter way through resource(). Refusals are built by failed(), which leaves
 * the bytes empty and keeps the limit so that reason() can name it.
 */
#include "FileRead.h"

#include "Descriptor.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileRead::Failure;
using FileRead::Result;

constexpr qint64 kibibyte = 1024;
constexpr qint64 mebibyte = 1024 * kibibyte;

QString limitText(qint64 bytes)
{
    // The largest unit that divides evenly is taken, so the text is exact: 67108864 gives "64
    // MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 Byte". The lower bounds keep 0 from
    // reading "0 MiB".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    if (bytes >= kibibyte && bytes % kibibyte == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kibibyte);
    return QStringLiteral("%1 Byte").arg(bytes);
}

Result failed(Failure failure, qint64 limit, int code = 0)
{
    Result result;
    result.failure = failure;
    result.code = code;
    result.limit = limit;
    return result;
}

// What is not a regular file is never read, a FIFO only where asked.
std::optional<Failure> refusedKind(mode_t mode, FileRead::Pipes pipes)
{
    if (S_ISREG(mode) || (S_ISFIFO(mode) && pipes == FileRead::Pipes::Wait))
        return std::nullopt;
    if (S_ISDIR(mode))
        return Failure::Folder;
    // Only lstat can report a link, so this answer needs Links::Refuse.
    if (S_ISLNK(mode))
        return Failure::Link;
    return Failure::NotRegular;
}

Result resource(const QString& path, qint64 limit)
{
    QFile file(path);
    // QFile hands out no errno, so a resource that does not open is reported as missing.
    if (!file.open(QIODevice::ReadOnly))
        return failed(Failure::System, limit, ENOENT);
    if (file.size() > limit)
        return failed(Failure::TooLarge, limit);
    Result result;
    result.bytes = file.readAll();
    result.limit = limit;
    return result;
}

} // namespace

namespace FileRead {

QString Result::reason() const
{
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::System:
        return qt_error_string(code);
    case Failure::Link:
        return QStringLiteral("Sie ist eine Verknüpfung.");
    case Failure::Folder:
        return QStringLiteral("Sie ist ein Verzeichnis.");
    case Failure::NotRegular:
        return QStringLiteral("Sie ist keine gewöhnliche Datei.");
    case Failure::TooLarge:
        return QStringLiteral("Sie ist größer als %1.").arg(limitText(limit));
    }
    return {};
}

Result whole(const QString& path, qint64 limit, Links links, Pipes pipes)
{
    if (path.startsWith(QLatin1Char(':')))
        return resource(path, limit);
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened: the open of a FIFO waits for a writer,
    // and that of a device may act.
    struct stat info
    {
    };
    const int looked =
        links == Links::Follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    if (looked != 0)
        return failed(Failure::System, limit, errno);
    if (const std::optional<Failure> refused = refusedKind(info.st_mode, pipes))
        return failed(*refused, limit);

    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    // Should a FIFO have taken the name since the look, a plain open would hang until a writer
    // came; O_NONBLOCK prevents that. A FIFO that was asked for is opened without it, since there
    // the wait is wanted.
    if (!S_ISFIFO(info.st_mode))
        flags |= O_NONBLOCK;
    // A link that takes the name after lstat then fails the open with ELOOP, reported below as
    // Failure::Link.
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const Descriptor file(::open(native.constData(), flags));
    if (file.get() < 0) {
        const int code = errno;
        return failed(code == ELOOP && links == Links::Refuse ? Failure::Link : Failure::System, limit, code);
    }
    // The name may stand for something else by now: what was opened decides.
    if (::fstat(file.get(), &info) != 0)
        return failed(Failure::System, limit, errno);
    if (const std::optional<Failure> refused = refusedKind(info.st_mode, pipes))
        return failed(*refused, limit);
    // A FIFO has size 0 here and passes; the read loop bounds it.
    if (info.st_size > limit)
        return failed(Failure::TooLarge, limit);
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);

    // One byte past the limit tells a file that grew while it was read.
    Result result;
    result.limit = limit;
    QByteArray& bytes = result.bytes;
    qint64 size = 0;
    // With a limit of 100, a file of 10 bytes gets a buffer of 11: one read fills 10, the next
    // finds the end. A FIFO starts at 1 byte and doubles up to 101.
    bytes.resize(qsizetype(std::min<qint64>(info.st_size, limit) + 1));
    for (;;) {
        if (size == bytes.size()) {
            if (size > limit)
                return failed(Failure::TooLarge, limit);
            bytes.resize(qsizetype(std::min<qint64>(size * 2, limit + 1)));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + size, size_t(bytes.size() - size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed(Failure::System, limit, errno);
        }
        if (got == 0)
            break;
        size += got;
    }
    if (size > limit)
        return failed(Failure::TooLarge, limit);
    bytes.resize(qsizetype(size));
    return result;
}

} // namespace FileRead
