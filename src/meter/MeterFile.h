#pragma once

#include "MeterReading.h"

#include <QByteArray>
#include <QList>

// The content of a meter file: {"readings": [...], "version": 1}.
struct MeterFile
{
    qint64 version = 1;
    QList<MeterReading> readings;

    // Pretty-printed with sorted keys.
    QByteArray encoded() const;
    // Shape only (keys and types); throws JsonError or DataError. Version and
    // content are the repository's to check.
    static MeterFile decode(const QByteArray& bytes);
    // A plain JSON array of reading objects, the form of the start data.
    static QList<MeterReading> decodeReadings(const QByteArray& bytes);
};
