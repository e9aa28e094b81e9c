#pragma once

#include "EnergyRow.h"
#include "SourceState.h"

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

class LocalData;

// Each feed's load state and the daily rows of all feeds, filled from the
// caches and refreshed from the feed host. Used on the GUI thread only; states
// and rows notify on every assignment.
class FeedStore : public QObject
{
    Q_OBJECT

public:
    explicit FeedStore(LocalData& data, QObject* parent = nullptr);

    // One state per feed, in the order of Source::allCases().
    const QList<SourceState>& states() const { return m_states; }
    const SourceState& state(Source source) const;
    // The data folder the feeds are cached in.
    LocalData& data() const { return m_data; }

    // True while refresh() runs.
    bool loading() const { return m_loading; }
    // The daily rows of all feeds, oldest first.
    const QList<EnergyRow>& rows() const { return m_rows; }
    // Raised by 1 after every computation of rows(); only grows.
    qint64 revision() const { return m_revision; }

    // Fetches every feed that is not retired; a call while one runs returns
    // at once. Never throws.
    QCoro::Task<void> refresh();
    // Fills states and rows from the caches and start data, once rows exist
    // no more. Never throws.
    QCoro::Task<void> loadCachedRows();

signals:
    void statesChanged();
    void loadingChanged(bool loading);
    void rowsChanged();
    void revisionChanged(qint64 revision);

private:
    QCoro::Task<SourceState> fetchOne(SourceState previous);
    void setState(const SourceState& state);
    void setRows(QList<EnergyRow> rows);
    void setLoading(bool loading);
    qsizetype sourceIndex(Source source) const;

    LocalData& m_data;
    QList<SourceState> m_states;
    bool m_loading = false;
    QList<EnergyRow> m_rows;
    qint64 m_revision = 0;
};
