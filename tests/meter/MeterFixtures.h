#pragma once

#include "core/Dates.h"
#include "meter/MeterReading.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>

namespace MeterFixtures {

inline MeterReading reading(const QString& day, double value, bool newMeter = false, const QString& note = {})
{
    return MeterReading{day, value, note, newMeter};
}

inline QList<QString> days(const QList<MeterReading>& readings)
{
    QList<QString> result;
    for (const MeterReading& r : readings)
        result.append(r.day);
    return result;
}

// The Brussels day `offset` days from today, as a key.
inline QString dayFromToday(qint64 offset)
{
    return Dates::key(Dates::day(QDateTime::currentDateTimeUtc()).addDays(offset));
}

// Bytes of a file, or a marker when it is missing, so comparisons show both cases.
inline QByteArray bytesOrMissing(const QString& path)
{
    return QFileInfo::exists(path) ? AtomicFile::read(path) : QByteArray("<missing>");
}

} // namespace MeterFixtures
