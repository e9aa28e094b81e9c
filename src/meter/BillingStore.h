#pragma once

#include "MeterReading.h"
#include "MeterRepository.h"
#include "core/SavingScope.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// The official readings that start billing periods. Lives on the GUI thread;
// a change is written to disk first and shown after the write succeeded.
// Writes independently of the meter store.
class BillingStore : public QObject
{
    Q_OBJECT

public:
    // Loads "billing-periods.json" of the data folder, or the start data on
    // the very first start. Never throws: a failure goes to loadError().
    explicit BillingStore(QObject* parent = nullptr);
    BillingStore(MeterRepository repository, const QString& seedPath, QObject* parent = nullptr);

    static QString defaultFilePath();
    static QString defaultSeedPath();

    // Sorted by day; the last one starts the current period.
    const QList<MeterReading>& starts() const { return m_starts; }
    // Set once at creation; while set, the store writes nothing until the next start.
    const std::optional<QString>& loadError() const { return m_loadError; }
    bool saving() const { return m_saving; }
    // Only a start the user confirmed, and only the newest; follows startsChanged.
    bool canRemoveLatest() const;

    // Makes today's reading an official one, provided it is still the day and
    // value the user saw; throws MeterError or FileError.
    QCoro::Task<void> confirmToday(QList<MeterReading> readings, QString expectedDay, double expectedValue);
    // Takes back the newest confirmed start; throws MeterError or FileError.
    QCoro::Task<void> removeLatest();

signals:
    void startsChanged();
    void savingChanged();

private:
    friend class SavingScope<BillingStore>;
    void setStarts(const QList<MeterReading>& starts);
    void setSaving(bool saving);

    QList<MeterReading> m_starts;
    std::optional<QString> m_loadError;
    bool m_saving = false;
    MeterRepository m_repository;
    SerialExecutor m_disk;
};
