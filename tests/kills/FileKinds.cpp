/*
 * Helpers for checking stored files and their backups: a registry of file kinds, a private home
 * folder, checks that throw std::runtime_error, and a flag that marks a window of execution. The
 * registry and the flag pointer are shared by the whole process, and the registry has no lock.
 */
#include "FileKinds.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace FileKinds {

namespace {

// Created on first use, so add() also works during static initialisation.
std::vector<Kind>& registry()
{
    static std::vector<Kind> kinds;
    return kinds;
}

// Not owned: the flag must outlive its use here. While null, within() does nothing.
std::atomic<int>* windowFlag = nullptr;

} // namespace

void add(Kind kind)
{
    registry().push_back(std::move(kind));
}

const std::vector<Kind>& all()
{
    return registry();
}

// The first match wins. A later add() may move the kinds and invalidate the pointer.
const Kind* find(const QString& name)
{
    for (const Kind& kind : registry())
        if (kind.name == name)
            return &kind;
    return nullptr;
}

// Call this before anything looks up these paths; values read earlier do not change.
void useFolder(const QString& folder)
{
    const QString home = folder + QStringLiteral("/home");
    const std::pair<const char*, QString> places[] = {
        {"HOME", home},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
    };
    for (const auto& [name, path] : places) {
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
}

void require(bool condition, const QString& what)
{
    if (!condition)
        throw std::runtime_error(what.toStdString());
}

int numberAfter(const QString& word, const QString& text)
{
    bool ok = false;
    // Sections count from 0, so with the word "version" the text "version 12 x" gives 12.
    const int number = text.section(QLatin1Char(' '), 1, 1).toInt(&ok);
    require(ok && text.section(QLatin1Char(' '), 0, 0) == word,
            QStringLiteral("no version number: %1").arg(text.left(80)));
    return number;
}

void within(bool inside)
{
    if (windowFlag)
        windowFlag->store(inside ? 1 : 0);
}

bool awaitsKill()
{
    return windowFlag != nullptr;
}

void markWindowIn(std::atomic<int>* flag)
{
    windowFlag = flag;
}

void requireBackup(const QString& path, int version, int previous,
                   const std::function<bool(const QByteArray& bytes, int version)>& holds)
{
    const QString backup = AtomicFile::backupPath(path);
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo::exists(backup)) {
        // A negative previous means there was no earlier version; only then may the backup be
        // missing.
        require(previous < 0, QStringLiteral("%1: no backup beside version %2").arg(name).arg(version));
        return;
    }
    const QByteArray kept = AtomicFile::read(backup);
    // With version 5 and previous 4, a backup holding either one passes.
    require(holds(kept, version) || (previous >= 0 && holds(kept, previous)),
            previous < 0 ? QStringLiteral("%1: the backup is not version %2").arg(name).arg(version)
                         : QStringLiteral("%1: the backup is neither version %2 nor %3")
                               .arg(name)
                               .arg(version)
                               .arg(previous));
}

void requireBackupBytes(const QString& path, int version, int previous,
                        const std::function<QByteArray(int version)>& bytesOf)
{
    requireBackup(path, version, previous,
                  [&](const QByteArray& bytes, int v) { return bytes == bytesOf(v); });
}

QStringList below(const QString& prefix, int depth)
{
    QStringList globs;
    QString glob = prefix;
    for (int level = 0; level < depth; ++level)
        globs.append(glob += QStringLiteral("/*"));
    return globs;
}

} // namespace FileKinds
