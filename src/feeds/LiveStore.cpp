/*
 * Keeps the readings, errors and home snapshot up to date through one coroutine, refresh, and
 * announces changes by signals. A run fills an empty store from the caches, starts all feed
 * fetches together, waits for them and then gets the home snapshot. Each fetchOne passes its
 * outcome to apply, which replaces the feed's reading or marks the old one offline. The store may
 * be deleted during a co_await, so a QPointer is checked after the wait before members are
 * touched.
 */
#include "LiveStore.h"

#include "LiveData.h"
#include "platform/AppError.h"

#include <QPointer>
#include <vector>

namespace {

} // namespace

LiveStore::LiveStore(LiveData& data, QObject* parent) : QObject(parent), m_data(data) {}

LiveStore::LiveStore(QObject* parent) : LiveStore(LiveData::shared(), parent) {}

const QList<Source>& LiveStore::sources()
{
    static const QList<Source> live = [] {
        QList<Source> result;
        for (Source source : {Source::house, Source::studio, Source::pulsar, Source::tesla}) {
            if (!source.isRetired())
                result.append(source);
        }
        return result;
    }();
    return live;
}

// The pointer refers into m_readings, so it must not be kept across a refresh, where apply removes
// and appends entries.
const LiveReading* LiveStore::reading(Source source) const
{
    for (const LiveReading& candidate : m_readings) {
        if (candidate.source == source)
            return &candidate;
    }
    return nullptr;
}

QCoro::Task<void> LiveStore::refresh()
{
    // No co_await lies between this check and setLoading, so two calls on the GUI thread cannot
    // both pass.
    if (m_loading)
        co_return;
    setLoading(true);
    QPointer<LiveStore> self(this);

    // Warm start: the caches stand in until the first answers arrive.
    if (m_readings.isEmpty()) {
        for (Source source : sources()) {
            std::optional<LiveReading> cached = co_await m_data.load(source);
            if (!self)
                co_return;
            if (cached) {
                m_readings.append(*cached);
                emit readingsChanged();
            }
        }
    }

    // All feeds at once; each result is applied as soon as it arrives.
    std::vector<QCoro::Task<void>> children;
    // QCoro tasks start when called, so the requests are under way before the loop below waits for
    // the first. fetchOne turns errors into messages, so one failed feed does not stop the others.
    for (Source source : sources())
        children.push_back(fetchOne(source));
    for (auto& child : children)
        co_await child;
    if (!self)
        co_return;

    // The cache is read only while there is no snapshot; a later refresh keeps the one in memory.
    if (!m_home) {
        try {
            HomeSnapshot cached = co_await m_data.home(true);
            if (!self)
                co_return;
            m_home = std::move(cached);
            emit homeChanged();
        } catch (const std::exception&) {
            // No cache yet is nothing to report.
        }
        if (!self)
            co_return;
    }
    try {
        HomeSnapshot fresh = co_await m_data.home(false);
        if (!self)
            co_return;
        m_home = std::move(fresh);
        emit homeChanged();
        setHomeError(std::nullopt);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        if (m_home) {
            m_home->offline = true;
            emit homeChanged();
        }
        setHomeError(errorText(error));
    }

    // Set even when fetches failed, as the time the run ended. Loading ends last, so listeners to
    // loadingChanged see the finished state.
    m_lastRefresh = QDateTime::currentDateTimeUtc();
    emit lastRefreshChanged();
    setLoading(false);
}

QCoro::Task<void> LiveStore::fetchOne(Source source)
{
    QPointer<LiveStore> self(this);
    std::optional<LiveReading> fresh;
    QString message;
    try {
        fresh = co_await m_data.fetch(source);
    } catch (const std::exception& error) {
        message = errorText(error);
    }
    if (self)
        apply(source, std::move(fresh), message);
}

void LiveStore::apply(Source source, std::optional<LiveReading> fresh, const QString& message)
{
    // Works on a copy so that setErrors can compare it with the old map and signal only a real
    // change.
    QMap<Source, QString> errors = m_errors;
    if (fresh)
        errors.remove(source);
    else
        errors.insert(source, message);
    setErrors(std::move(errors));

    if (fresh) {
        // Removing first keeps one reading per feed, which the break below relies on. The
        // refreshed feed moves to the end, so list order follows arrival.
        m_readings.removeIf([source](const LiveReading& r) { return r.source == source; });
        m_readings.append(std::move(*fresh));
        emit readingsChanged();
    } else {
        // A feed that has no reading yet only gets its error entry.
        for (LiveReading& r : m_readings) {
            if (r.source == source) {
                r.offline = true;
                emit readingsChanged();
                break;
            }
        }
    }
}

void LiveStore::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void LiveStore::setErrors(QMap<Source, QString> errors)
{
    if (m_errors == errors)
        return;
    m_errors = std::move(errors);
    emit errorsChanged();
}

void LiveStore::setHomeError(std::optional<QString> message)
{
    if (m_homeError == message)
        return;
    m_homeError = std::move(message);
    emit homeErrorChanged();
}
