#pragma once

#include "MeterInterval.h"
#include "MeterReading.h"
#include "MeterRepository.h"
#include "core/SavingScope.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// The household's meter readings, for the whole application. Lives on the
// GUI thread; every change is written to disk first and shown after the
// write succeeded. While a write runs a second one is refused.
class MeterStore : public QObject
{
    Q_OBJECT

public:
    // Loads "meter-readings.json" of the data folder, or the start data on
    // the very first start. Never throws: a failure goes to loadError().
    explicit MeterStore(QObject* parent = nullptr);
    MeterStore(MeterRepository repository, const QString& seedPath, QObject* parent = nullptr);

    static QString defaultFilePath();
    static QString defaultSeedPath();

    const QList<MeterReading>& readings() const { return m_readings; }
    QList<MeterInterval> intervals() const;
    // Set once at creation; while set, the store writes nothing until the next start.
    const std::optional<QString>& loadError() const { return m_loadError; }
    // The last failure of a delete or an undo; the page shows and clears it.
    const std::optional<QString>& error() const { return m_error; }
    void setError(const std::optional<QString>& error);
    bool canUndo() const { return m_canUndo; }
    bool saving() const { return m_saving; }

    // Adds (replacing == nullopt) or edits a reading; throws MeterError or FileError.
    QCoro::Task<void> save(MeterReading reading, std::optional<QString> replacing);
    // Never throw: a refused call does nothing, a failure goes to error().
    QCoro::Task<void> deleteReading(QString day);
    QCoro::Task<void> undo();

signals:
    void readingsChanged();
    void errorChanged();
    void canUndoChanged();
    void savingChanged();

private:
    friend class SavingScope<MeterStore>;
    void setReadings(const QList<MeterReading>& readings);
    void setCanUndo(bool canUndo);
    void setSaving(bool saving);

    QList<MeterReading> m_readings;
    std::optional<QString> m_loadError;
    std::optional<QString> m_error;
    bool m_canUndo = false;
    bool m_saving = false;
    MeterRepository m_repository;
    SerialExecutor m_disk;
};
