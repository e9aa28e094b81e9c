#pragma once

#include "core/HistoryDatabase.h"

#include <QDate>
#include <QMap>
#include <QSet>

// The collection ticks that the history kill test appends, numbered from 0,
// and what the database holds after the first n of them. A tick spans several
// days and folders, gives one day twice, and repeats batches: one within the
// tick in another spelling, one of the tick before, and one of its own in the
// day's second entry; the same line for another day is a batch of its own.
namespace HistoryTicks {

inline QString day(const QString& folder, int index)
{
    return folder + QStringLiteral("/history-") + QDate(2026, 3, 27).addDays(index).toString(Qt::ISODate) +
           QStringLiteral(".jsonl");
}

// Five ticks to a day; the last of each also writes the next day.
inline int dayOf(int tick)
{
    return tick / 5;
}

inline QByteArray line(const char* source, int tick, int index)
{
    return QStringLiteral(R"([{"i":%1,"s":"%2","tick":%3}])")
               .arg(index)
               .arg(QLatin1String(source))
               .arg(tick)
               .toUtf8() +
           '\n';
}

struct Batch
{
    QString path;
    QByteArray line;
    bool stored; // false for a repeat that must be dropped
};

inline QList<Batch> batches(int tick)
{
    const int today = dayOf(tick);
    QList<Batch> result;
    for (int i = 0; i < 8; ++i)
        result.append({day(QStringLiteral("Tapo"), today), line("tapo", tick, i), true});
    result.append({day(QStringLiteral("Tapo"), today),
                   QStringLiteral(R"([ {"tick": %1, "s": "tapo", "i": 1} ])").arg(tick).toUtf8() + '\n',
                   false});
    for (int i = 0; i < 4; ++i)
        result.append({day(QStringLiteral("Shelly"), today), line("shelly", tick, i), true});
    result.append({day(QStringLiteral("Tuya"), today), line("tapo", tick, 0), true});
    if (tick > 0)
        result.append({day(QStringLiteral("Tapo"), dayOf(tick - 1)), line("tapo", tick - 1, 0), false});
    if (tick % 5 == 4) {
        for (int i = 0; i < 2; ++i)
            result.append({day(QStringLiteral("Shelly"), today + 1), line("midnight", tick, i), true});
    }
    result.append({day(QStringLiteral("Tapo"), today), line("tapo", tick, 2), false});
    result.append({day(QStringLiteral("Tapo"), today), line("tapo", tick, 8), true});
    return result;
}

// The tick as one call: consecutive batches of one day path are one entry,
// so the tick's own Tapo day comes as two entries.
inline QList<HistoryDatabase::DayData> tick(int n)
{
    QList<HistoryDatabase::DayData> days;
    for (const Batch& batch : batches(n)) {
        if (days.isEmpty() || days.last().path != batch.path)
            days.append({batch.path, {}});
        days.last().data += batch.line;
    }
    return days;
}

// Every day's bytes after the first n ticks.
inline QMap<QString, QByteArray> contents(int n)
{
    QMap<QString, QByteArray> days;
    for (int t = 0; t < n; ++t) {
        for (const Batch& batch : batches(t)) {
            if (batch.stored)
                days[batch.path] += batch.line;
        }
    }
    return days;
}

} // namespace HistoryTicks
