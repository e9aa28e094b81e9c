/*
 * Keeps one state per feed and the daily rows computed from all of them, first from the caches and
 * then from the network. refresh() runs loadCachedRows(), fetches the feeds concurrently and
 * computes the rows again from the updated states. The store may be destroyed while a coroutine is
 * suspended, so each coroutine holds a QPointer and checks it after waiting before it touches a
 * member.
 */
#include "FeedStore.h"

#include "LocalData.h"
#include "platform/AppError.h"

#include <QPointer>
#include <vector>

namespace {

QList<SourceState> initialStates()
{
    QList<SourceState> states;
    for (Source source : Source::allCases())
        states.append(SourceState(source));
    return states;
}

} // namespace

FeedStore::FeedStore(LocalData& data, QObject* parent)
    : QObject(parent), m_data(data), m_states(initialStates())
{
}

const SourceState& FeedStore::state(Source source) const
{
    return m_states.at(sourceIndex(source));
}

qsizetype FeedStore::sourceIndex(Source source) const
{
    for (qsizetype index = 0; index < m_states.size(); ++index) {
        if (m_states.at(index).source == source)
            return index;
    }
    // The states are built from Source::allCases() and setState() only replaces an entry by one of
    // the same source, so every listed source is found.
    Q_UNREACHABLE();
    return 0;
}

void FeedStore::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void FeedStore::setState(const SourceState& state)
{
    m_states[sourceIndex(state.source)] = state;
    emit statesChanged();
}

void FeedStore::setRows(QList<EnergyRow> rows)
{
    m_rows = std::move(rows);
    emit rowsChanged();
    // The revision rises after rowsChanged, so a slot directly connected to that signal still
    // reads the old number.
    ++m_revision;
    emit revisionChanged(m_revision);
}

QCoro::Task<void> FeedStore::refresh()
{
    if (m_loading)
        co_return;
    // Set before the first suspension, so that a second call arriving meanwhile sees it and
    // returns.
    setLoading(true);
    QPointer<FeedStore> self(this);

    co_await loadCachedRows();
    if (!self)
        co_return;

    // Every feed at once; each state is written back as soon as its fetch ends.
    std::vector<QCoro::Task<SourceState>> children;
    // A QCoro task starts running when it is called, so all fetches are under way before the first
    // is awaited. The loop goes over a copy because fetchOne() writes to m_states.
    const QList<SourceState> current = m_states;
    for (const SourceState& state : current) {
        if (!state.source.isRetired())
            children.push_back(fetchOne(state));
    }
    // fetchOne() turns a failed fetch into a state, so one failing feed does not keep the others
    // from being awaited.
    for (auto& child : children)
        co_await child;
    if (!self)
        co_return;

    QList<EnergyRow> rows = co_await m_data.rows(m_states);
    if (!self)
        co_return;
    setRows(std::move(rows));
    setLoading(false);
}

// The state is taken by value because the coroutine still needs it after suspending.
QCoro::Task<SourceState> FeedStore::fetchOne(SourceState previous)
{
    QPointer<FeedStore> self(this);
    SourceState result = previous;
    try {
        result = co_await m_data.fetch(previous.source);
    } catch (const std::exception& error) {
        // The feed keeps its last good reading and fetch time.
        result.cached = true;
        result.message = QStringLiteral("Lokaler Datenstand; Abruf fehlgeschlagen: ") + errorText(error);
    }
    if (self)
        setState(result);
    co_return result;
}

QCoro::Task<void> FeedStore::loadCachedRows()
{
    // While the rows are still empty, each call reads the caches again.
    if (!m_rows.isEmpty())
        co_return;
    QPointer<FeedStore> self(this);

    for (Source source : Source::allCases()) {
        SourceState loaded = co_await m_data.cached(source, LocalData::bundledSeed(source));
        if (!self)
            co_return;
        setState(loaded);
    }

    QList<EnergyRow> rows = co_await m_data.rows(m_states);
    if (!self)
        co_return;
    setRows(std::move(rows));
}
