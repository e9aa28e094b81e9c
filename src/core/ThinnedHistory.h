#pragma once

#include "HistoryDatabase.h"
#include "HistoryLines.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// The day batches of a device source whose archive keeps at most one sample
// per device and minute: a sample is written when it is due after the last
// one written for its device (none written yet counts as long ago), judged
// against the state at the start of the call, and the passing samples go as
// one batch under the Brussels day of saving, not of receiving. What was
// written is remembered in memory only, so after a start every device's first
// sample is written again. Used on its archive's executor only.
class ThinnedHistory
{
public:
    static constexpr qint64 minimumGapMs = 60000;
    // The collection loop reads once a minute, but its timer keeps whole
    // seconds only and a device answers faster one minute than the next: a
    // read this much short of a minute after the last one written is the next
    // minute's, not a second one of the same minute.
    static constexpr qint64 toleranceMs = 5000;

    // Whether a sample received at `received` is written after one written at
    // `last`: a minute later, give or take the loop's jitter. Every archive
    // that keeps one sample per device and minute judges by this.
    static bool due(const QDateTime& last, const QDateTime& received)
    {
        return last.msecsTo(received) >= minimumGapMs - toleranceMs;
    }

    // folder is the source's folder in the data folder (<data>/Tapo).
    explicit ThinnedHistory(QString folder) : m_folder(std::move(folder)) {}

    // id(sample) and received(sample) name a sample's device and time. The
    // database's failure is thrown, and then nothing is remembered, so the
    // same samples pass again next time.
    template <HistoryLines::EncodableRecord T, typename Id, typename Received>
    void record(const QList<T>& samples, const QDateTime& savedAt, Id id, Received received)
    {
        QList<T> passing;
        for (const T& sample : samples) {
            const auto last = m_last.constFind(id(sample));
            if (last == m_last.constEnd() || due(*last, received(sample)))
                passing.append(sample);
        }
        HistoryDatabase::record(passing, dayFile(savedAt));
        for (const T& sample : passing)
            m_last.insert(id(sample), received(sample));
    }

private:
    QString dayFile(const QDateTime& savedAt) const;

    QString m_folder;
    QHash<QString, QDateTime> m_last;
};
