#pragma once

#include "MeterReading.h"

#include <QList>
#include <QString>

// The only writer of a meter file. Every list that goes in or comes out is
// validated, and a file that cannot be decoded is never replaced. The
// previous bytes of every replaced file go to backupURL(), the one step of
// undo. A plain value: usable from any thread, one operation at a time.
class MeterRepository
{
public:
    explicit MeterRepository(QString url) : m_url(std::move(url)) {}

    const QString& url() const { return m_url; }
    // "meter-readings.json" -> "meter-readings.backup.json" in the same folder.
    QString backupURL() const;
    bool hasBackup() const;

    // The file's readings; without a file the seed is validated, written and returned.
    QList<MeterReading> load(const QList<MeterReading>& seed) const;
    // The file's readings; without a file the start data at seedPath (a JSON
    // array of readings) as in load(), or MeterError(missingSeedMessage).
    QList<MeterReading> loadOrSeed(const QString& seedPath, const QString& missingSeedMessage) const;
    void save(const QList<MeterReading>& readings) const;
    // Writes the backup's readings back; the replaced content becomes the
    // backup, so a second undo returns to where the first one started.
    QList<MeterReading> undo() const;

private:
    QString m_url;
};
