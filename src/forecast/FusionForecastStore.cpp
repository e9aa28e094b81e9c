/*
 * Holds the forecast shown to the user and keeps it current from cache and network. load()
 * publishes the cached document first and then calls refresh(), which fetches, compares the result
 * with the held feed, publishes it and saves it. Failures end up as message text while the held
 * feed stays in place. Since the store may be destroyed during an await, both coroutines test a
 * QPointer before touching members again.
 */
#include "FusionForecastStore.h"

#include "FusionDisk.h"
#include "core/MeterError.h"
#include "platform/AppError.h"

#include <QPointer>

FusionForecastStore::FusionForecastStore(const QString& directory, QObject* parent)
    : QObject(parent), m_now(QDateTime::currentDateTimeUtc()), m_disk(std::make_unique<FusionDisk>(directory))
{
}

FusionForecastStore::~FusionForecastStore() = default;

QCoro::Task<void> FusionForecastStore::load()
{
    if (m_loaded) {
        co_await refresh(false);
        co_return;
    }
    // Set before the first await, so a second call made while the file is being read goes to
    // refresh() instead of reading it again.
    m_loaded = true;
    emit loadedChanged();
    QPointer<FusionForecastStore> self(this);
    std::optional<FusionForecast> cached;
    bool readable = true;
    try {
        cached = co_await m_disk->cached();
    } catch (const std::exception&) {
        readable = false;
    }
    if (!self)
        co_return;
    if (readable) {
        const bool present = cached.has_value();
        if (present)
            setFeed(std::move(*cached));
        setLocal(present);
    } else {
        setMessage(QStringLiteral("Lokale Forecast-Datei nicht lesbar. Ein erneuter Abruf wird versucht."));
    }
    co_await refresh(false);
}

QCoro::Task<void> FusionForecastStore::refresh(bool force)
{
    setNow(m_clock());
    // Tested and set with no suspension between: one fetch at a time.
    if (m_busy)
        co_return;
    // The attempt time is recorded before the fetch, so a failed fetch also starts the waiting
    // interval. force skips this wait but not the busy test above.
    if (!force && m_lastAttempt && m_lastAttempt->msecsTo(m_now) < refreshIntervalSeconds * 1000)
        co_return;
    setBusy(true);
    m_lastAttempt = m_now;
    emit lastAttemptChanged();

    QPointer<FusionForecastStore> self(this);
    std::optional<FusionForecast> fetched;
    QString failure;
    try {
        fetched = co_await m_disk->fetch();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (fetched) {
        // Has a value because fetch() returns only validated documents.
        const QDateTime generated = *fetched->generatedDate();
        const std::optional<QDateTime> held = m_feed ? m_feed->generatedDate() : std::nullopt;
        // The clock is read again because the fetch took time. A document more than 300000 ms
        // ahead is refused, as is one older than the held feed; an equal timestamp is accepted and
        // replaces it.
        if (m_clock().msecsTo(generated) > 300000) {
            failure = QStringLiteral("Forecast-Zeitstempel liegt in der Zukunft.");
            fetched.reset();
        } else if (held && generated < *held) {
            failure = QStringLiteral(
                "Der Server liefert einen älteren Stand. Der vorhandene Stand bleibt erhalten.");
            fetched.reset();
        }
    }
    if (!fetched) {
        setLocal(m_feed.has_value());
        setMessage(QStringLiteral("Abruf fehlgeschlagen: ") + failure);
        setBusy(false);
        co_return;
    }

    // Passes a copy, since the document is still needed for saving. Publishing comes first, so a
    // failed save costs only the file copy and changes the message, not the feed.
    setFeed(*fetched);
    setLocal(false);
    QString saveFailure;
    bool saved = true;
    try {
        co_await m_disk->save(std::move(*fetched));
    } catch (const std::exception& error) {
        saved = false;
        saveFailure = errorText(error);
    }
    if (!self)
        co_return;
    setMessage(saved ? QString()
                     : QStringLiteral("Daten geladen, lokale Sicherung fehlgeschlagen: ") + saveFailure);
    // Cleared only after the save, so another refresh cannot start a second write while this one
    // is running.
    setBusy(false);
}

void FusionForecastStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void FusionForecastStore::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void FusionForecastStore::setLocal(bool local)
{
    if (m_local == local)
        return;
    m_local = local;
    emit localChanged();
}

void FusionForecastStore::setNow(const QDateTime& now)
{
    if (m_now == now)
        return;
    m_now = now;
    emit nowChanged();
}

// Emits on every call without comparing, unlike the setters above.
void FusionForecastStore::setFeed(FusionForecast feed)
{
    m_feed = std::move(feed);
    emit feedChanged();
}
