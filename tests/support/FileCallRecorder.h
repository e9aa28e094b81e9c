#pragma once

#include "platform/FileSync.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <unistd.h>
#include <utility>

namespace TestSupport {

// While it lives, the system calls by which saves in this process reach the
// disk are listed in their order, each with what it acts on, relative to a
// folder: "write a.json.tmp", "fdatasync a.json.tmp",
// "rename a.json.tmp a.json", "fsync ." (a folder). A temporary file's
// writer and counter are left out, writes in a row are one line, and calls
// outside the folder are not listed. One recorder at a time.
class FileCallRecorder
{
public:
    explicit FileCallRecorder(const QString& folder) : m_folder(QDir(folder).canonicalPath())
    {
        s_recorder = this;
        m_previous = FileSync::calls;
        FileSync::calls = {&write, &fdatasync, &fsync, &renameat2};
    }
    ~FileCallRecorder()
    {
        FileSync::calls = m_previous;
        s_recorder = nullptr;
    }
    FileCallRecorder(const FileCallRecorder&) = delete;
    FileCallRecorder& operator=(const FileCallRecorder&) = delete;

    QStringList calls() const
    {
        const QMutexLocker lock(&m_lock);
        return m_calls;
    }

    // Runs in the calling thread before a write to a file whose name, as
    // listed, is `name`: holds a writer in the middle of its save.
    void beforeWriteOf(const QString& name, std::function<void()> hold)
    {
        beforeWriteMatching(
            QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(name))),
            std::move(hold));
    }
    // The same for the first file whose name, as listed, matches the pattern.
    void beforeWriteMatching(const QRegularExpression& pattern, std::function<void()> hold)
    {
        holdBefore(QStringLiteral("write"), pattern, std::move(hold));
    }
    // Before the first sync of a file's bytes whose name matches: a copy
    // that is written by other means, held once its bytes are there.
    void beforeSyncMatching(const QRegularExpression& pattern, std::function<void()> hold)
    {
        holdBefore(QStringLiteral("fdatasync"), pattern, std::move(hold));
    }

private:
    void holdBefore(const QString& call, const QRegularExpression& pattern, std::function<void()> hold)
    {
        const QMutexLocker lock(&m_lock);
        m_heldCall = call;
        m_held = pattern;
        m_hold = std::move(hold);
    }
    // Takes the hold when the call acts on a file it waits for.
    std::function<void()> takeHold(const QString& call, const QString& path)
    {
        const QMutexLocker lock(&m_lock);
        if (m_hold && m_heldCall == call && m_held.match(listed(path)).hasMatch())
            return std::exchange(m_hold, {});
        return {};
    }

    static QString pathOf(int fd)
    {
        const QByteArray link = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
    }

    // The path relative to the folder, or empty when it lies outside.
    QString listed(const QString& path) const
    {
        if (path == m_folder)
            return QStringLiteral(".");
        if (!path.startsWith(m_folder + QLatin1Char('/')))
            return {};
        static const QRegularExpression temporary(QStringLiteral("\\.\\d+\\.\\d+\\.tmp$"));
        return QDir(m_folder).relativeFilePath(path).replace(temporary, QStringLiteral(".tmp"));
    }

    void add(const QString& call, const QString& path, const QString& to = {})
    {
        const QString subject = listed(path);
        if (subject.isEmpty())
            return;
        QString line = call + QLatin1Char(' ') + subject;
        if (!to.isEmpty())
            line += QLatin1Char(' ') + listed(to);
        const QMutexLocker lock(&m_lock);
        if (call == QLatin1String("write") && !m_calls.isEmpty() && m_calls.last() == line)
            return;
        m_calls.append(line);
    }

    static QString absolute(const char* path)
    {
        const QFileInfo info(QFile::decodeName(path));
        return QDir(info.absolutePath()).canonicalPath() + QLatin1Char('/') + info.fileName();
    }

    static ssize_t write(int fd, const void* bytes, size_t count)
    {
        const QString path = pathOf(fd);
        s_recorder->add(QStringLiteral("write"), path);
        if (const std::function<void()> hold = s_recorder->takeHold(QStringLiteral("write"), path))
            hold();
        return s_recorder->m_previous.write(fd, bytes, count);
    }
    static int fdatasync(int fd)
    {
        const QString path = pathOf(fd);
        s_recorder->add(QStringLiteral("fdatasync"), path);
        if (const std::function<void()> hold = s_recorder->takeHold(QStringLiteral("fdatasync"), path))
            hold();
        return s_recorder->m_previous.fdatasync(fd);
    }
    static int fsync(int fd)
    {
        s_recorder->add(QStringLiteral("fsync"), pathOf(fd));
        return s_recorder->m_previous.fsync(fd);
    }
    static int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
    {
        s_recorder->add(QStringLiteral("rename"), absolute(from), absolute(to));
        return s_recorder->m_previous.renameat2(fromFolder, from, toFolder, to, flags);
    }

    static inline FileCallRecorder* s_recorder = nullptr;
    QString m_folder;
    FileSync::Calls m_previous{};
    mutable QMutex m_lock;
    QStringList m_calls;
    QString m_heldCall;
    QRegularExpression m_held;
    std::function<void()> m_hold;
};

} // namespace TestSupport
