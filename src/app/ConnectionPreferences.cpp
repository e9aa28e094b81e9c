/*
 * Holds one process-wide ConnectionSettings value behind a mutex. Callers get copies and never a
 * reference to the shared value, so nothing outside can read it unlocked.
 */
#include "ConnectionPreferences.h"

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
    // Built on the first call; C++ makes that initialisation thread-safe.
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
    // Parsed from the copy, after the lock is released. An empty override is an invalid QUrl and
    // yields fallback.
    const QUrl address(*it, QUrl::StrictMode);
    return address.isValid() ? address : fallback;
}

} // namespace ConnectionPreferences
