/*
 * Computes the SHA-256 of a file's content in pieces of 1 MiB, so that memory use does not grow
 * with the file; sha256Hex() gives the same digest as text.
 */
#include "FileDigest.h"

#include "AppError.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace FileDigest {

QByteArray sha256(const QString& path)
{
    // Plain descriptors: QFile's buffering would copy every piece once more.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw FileError(QStringLiteral("Datei %1 konnte nicht gelesen werden: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(descriptor, piece.data(), static_cast<size_t>(piece.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close() may set errno anew.
            const int error = errno;
            ::close(descriptor);
            throw FileError(QStringLiteral("Datei %1 konnte nicht gelesen werden: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        // End of file; an empty file gets here at once and yields the hash of no data.
        if (count == 0)
            break;
        // Only the first count bytes are fresh; the rest of the buffer is old or uninitialised.
        hash.addData(QByteArrayView(piece.constData(), count));
    }
    ::close(descriptor);
    return hash.result();
}

QString sha256Hex(const QString& path)
{
    return QString::fromLatin1(sha256(path).toHex());
}

} // namespace FileDigest
