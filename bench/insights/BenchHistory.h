/*
 * Fills a history database with predictable samples for the insights benchmarks, building each day
 * in memory and appending it in one call under its own day path, oldest day first. The database
 * object lives only inside the call, so a caller can open the same root afterwards.
 */
#pragma once

#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "sources/tapo/TapoMeter.h"

#include <QDate>
#include <QString>

// One-minute Tapo samples of ten devices over `days` days up to `last`: a
// run in the morning, a base load otherwise.
namespace BenchHistory {

constexpr int deviceCount = 10;

inline void write(const QString& root, int days, const QDate& last)
{
    HistoryDatabase database(root);
    for (int d = days - 1; d >= 0; --d) {
        const QDate day = last.addDays(-d);
        const QDateTime start = Dates::startOfDay(day);
        const QDateTime end = Dates::startOfDay(day.addDays(1));
        QList<TapoMeter> records;
        for (QDateTime at = start; at < end; at = at.addSecs(60)) {
            for (int device = 0; device < deviceCount; ++device) {
                TapoMeter meter;
                meter.id = QString::number(device);
                meter.host = QStringLiteral("192.168.1.20");
                meter.name = QStringLiteral("Gerät %1").arg(device);
                meter.model = QStringLiteral("P110");
                // Devices take turns by number modulo 4: device 5 draws 1500 W from 9:00 to 10:00
                // and 10 W otherwise.
                meter.watts = at.time().hour() == 8 + device % 4 ? 1500.0 : 5.0 + device;
                meter.received = at.toUTC();
                meter.status = TapoMeter::currentStatus;
                records.append(meter);
            }
        }
        database.append(records,
                        QStringLiteral("Tapo/history-") + Dates::key(day) + QStringLiteral(".jsonl"));
    }
}

} // namespace BenchHistory
