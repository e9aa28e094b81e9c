#pragma once

#include "EnergyReport.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The saved evaluations, most recently saved first, in "reports.json" of the
// data folder. Read once at creation; every save rewrites the file whole and
// keeps its previous bytes in "reports.backup.json". Used on the GUI thread.
class ReportStore : public QObject
{
    Q_OBJECT

public:
    explicit ReportStore(QObject* parent = nullptr);
    // A store over another folder (tests).
    explicit ReportStore(const QString& folder, QObject* parent = nullptr);

    const QList<EnergyReport>& saved() const { return m_saved; }
    // Set when the file existed but could not be read; every save is then refused.
    const std::optional<QString>& error() const { return m_error; }
    bool saving() const { return m_saving; }
    const QString& file() const { return m_file; }

    // Puts the report first, replacing one with the same id, and rewrites the
    // file. Throws DataError on refusal, FileError when writing fails; the
    // list is then unchanged.
    QCoro::Task<void> save(EnergyReport report);

    // For SavingScope.
    void setSaving(bool saving);

    // The reader of the reports file (a backup's copy included): a JSON list
    // of evaluations; the readings are not validated.
    static QList<EnergyReport> decode(const QByteArray& bytes);

signals:
    void savedChanged();
    void savingChanged(bool saving);

private:
    void load();

    QList<EnergyReport> m_saved;
    std::optional<QString> m_error;
    bool m_saving = false;
    QString m_file;
    SerialExecutor m_executor;
};
