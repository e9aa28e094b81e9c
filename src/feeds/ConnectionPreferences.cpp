/*
 * Keeps one process-wide copy of the connection settings behind a mutex. Callers work on copies
 * taken under the lock, so a later install() cannot change what they already hold.
 */
#include "ConnectionPreferences.h"

#include "platform/AppError.h"
#include "platform/AtomicFile.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct InForce
{
    QMutex lock;
    ConnectionSettings settings;
};

InForce& inForce()
{
    // A local static is created on first use, and C++ makes that safe when several threads arrive
    // together.
    static InForce shared;
    return shared;
}

} // namespace

namespace ConnectionPreferences {

ConnectionSettings current()
{
    InForce& state = inForce();
    QMutexLocker locker(&state.lock);
    return state.settings;
}

void install(const ConnectionSettings& settings)
{
    ConnectionSettings checked = settings.validated();
    InForce& state = inForce();
    QMutexLocker locker(&state.lock);
    state.settings = std::move(checked);
}

QUrl url(const QString& key, const QUrl& fallback)
{
    QMap<QString, QString> urls;
    {
        InForce& state = inForce();
        QMutexLocker locker(&state.lock);
        urls = state.settings.urls;
    }
    const auto it = urls.constFind(key);
    if (it == urls.constEnd())
        return fallback;
    const QUrl address(*it, QUrl::StrictMode);
    return address.isValid() ? address : fallback;
}

QUrl url(Source source)
{
    return url(source.rawValue(), source.defaultURL());
}

QString installFromFile(const QString& directory)
{
    const QString path = ConnectionSettings::filePath(directory);
    if (!QFileInfo::exists(path))
        return QString();
    try {
        install(ConnectionSettings::fromJson(AtomicFile::read(path)));
        return QString();
    } catch (const AppError& error) {
        // Only an AppError becomes a message; other exception types reach the caller.
        return QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: ") + error.message();
    }
}

} // namespace ConnectionPreferences
