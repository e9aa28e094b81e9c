#include "AtomicFile.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gespeichert werden: %2")
                        .arg(QFileInfo(path).fileName(), reason));
}

void replace(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(path, reason);
    }
    // QSaveFile's commit() misses a short write of its buffer (a full disk,
    // a size limit) and would put a cut-off file in place, and Qt names no
    // reason for it: the bytes are flushed and checked here first.
    if (!file.flush() || file.size() != bytes.size()) {
        const int code = errno;
        file.cancelWriting();
        fail(path, code != 0 ? qt_error_string(code)
                             : QStringLiteral("Die Daten wurden nicht vollständig geschrieben."));
    }
    if (!file.commit())
        fail(path, file.errorString());
}

} // namespace

namespace AtomicFile {

QString backupPath(const QString& path)
{
    // Only the file name's last extension goes; a dot in a folder name is no extension.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash ? path.left(dot) : path;
    return base + QStringLiteral(".backup.json");
}

void write(const QString& path, const QByteArray& bytes, Backup backup)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        fail(path, QStringLiteral("Der Ordner kann nicht angelegt werden."));

    if (backup == Backup::PreviousBytes && info.exists()) {
        // The backup is written first, so a failure here leaves both files as they were.
        replace(backupPath(path), read(path));
    }
    replace(path, bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Datei „%1“ konnte nicht gelesen werden: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    return file.readAll();
}

} // namespace AtomicFile
