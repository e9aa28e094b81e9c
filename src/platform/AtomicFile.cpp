#include "AtomicFile.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    if (!file.commit())
        fail(path, file.errorString());
}

} // namespace

namespace AtomicFile {

QString backupPath(const QString& path)
{
    QString base = path;
    if (base.endsWith(QLatin1String(".json")))
        base.chop(5);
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
