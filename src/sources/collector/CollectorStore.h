#pragma once

#include "CollectorClient.h"
#include "CollectorConfiguration.h"
#include "CollectorImport.h"
#include "CollectorRecord.h"
#include "CollectorSource.h"
#include "CollectorStatus.h"
#include "platform/Paths.h"
#include "platform/RunOnce.h"
#include "platform/SerialExecutor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The application's one model of the household's collector: where it is and
// how it is reached, what it reported last, the sources it polls, the
// measurements of the recent days synchronised from it, and the status
// lines of its page. Lives on the GUI thread and as long as the application;
// no operation throws except readHistory(): outcomes show in the fields.
// Connecting, saving sources and synchronising never overlap (`busy`). All
// history-database work runs on the store's own worker thread.
class CollectorStore : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 historyWindowSeconds = 604800;  // 7 days
    static constexpr qint64 compactionAgeSeconds = 7776000; // 90 days
    static constexpr int pagesPerRun = 20;

    // The compiled-in start configuration, read while "collector.json" does not exist.
    static QString bundledSeedPath() { return QStringLiteral(":/Startdaten/collector-seed.json"); }

    // root is the data folder; nothing is touched before load(). The store
    // must outlive the operations it runs.
    explicit CollectorStore(const QString& root = Paths::dataDirectory(),
                            QString seedPath = bundledSeedPath(), QObject* parent = nullptr);
    ~CollectorStore() override;

    const CollectorConfiguration& configuration() const { return m_configuration; }
    const QString& token() const { return m_token; }
    const QString& message() const { return m_message; }
    bool busy() const { return m_busy; }
    bool ready() const { return m_ready; }
    const std::optional<CollectorStatus>& status() const { return m_status; }
    const QList<CollectorSource>& sources() const { return m_sources; }
    // Ascending by received time.
    const QList<CollectorRecord>& records() const { return m_records; }
    const QString& storageMessage() const { return m_storageMessage; }
    const QString& root() const { return m_root; }

    // The newest record of every measuring point, by name.
    QList<CollectorRecord> latest() const;
    // Built from the configuration and token of this moment.
    CollectorClient client() const { return CollectorClient(m_configuration, m_token); }

    // Edited by the collector page; stored only by connecting and pausing.
    void setConfiguration(const CollectorConfiguration& configuration);
    // Stored in the keychain only by connecting.
    void setToken(const QString& token);

    // Once per run, also when it fails: the configuration file (or the start
    // configuration), the one-time start key ".collector-token" moved into the
    // keychain, the token, the history and one storage upkeep. A call while
    // the load runs waits for it.
    QCoro::Task<> load();
    // Checks the collector's status, stores the token and switches
    // synchronisation on.
    QCoro::Task<> connectCollector();
    void pause();
    // Replaces the source of the same id, or appends it.
    QCoro::Task<> saveSource(CollectorSource source);
    QCoro::Task<> removeSource(QString id);
    // Adds the device connections this computer knows that the collector
    // lacks and sends the whole list like saveSource(); does nothing while
    // busy or switched off. Defined beside CollectorImport.
    QCoro::Task<> importConnections(CollectorImport::Connections connections);
    // Brings what the collector recorded since the stored cursor into the
    // history database, one transaction per page and at most 20 pages of
    // 500 records per run.
    QCoro::Task<> synchronize();
    // The collector days from 7 days back into `records`; throws and keeps
    // `records` when a day cannot be read.
    QCoro::Task<> readHistory();
    // Checks the history database and only then folds days older than 90
    // days; the outcome is in `storageMessage`.
    QCoro::Task<> maintainStorage();

signals:
    void configurationChanged();
    void tokenChanged();
    void messageChanged();
    void busyChanged();
    void readyChanged();
    void statusChanged();
    void sourcesChanged();
    void recordsChanged();
    void storageMessageChanged();

private:
    class BusyScope;

    QString configurationPath() const;
    QString startKeyPath() const;
    CollectorConfiguration readConfiguration(const QString& path) const;
    QCoro::Task<> loadOnce();
    QCoro::Task<> handOverStartKey();
    void saveConfiguration();
    QCoro::Task<> saveSources(QList<CollectorSource> sources);

    void setMessage(const QString& message);
    void setBusy(bool busy);
    void setReady(bool ready);
    void setStatus(const CollectorStatus& status);
    void setSources(const QList<CollectorSource>& sources);
    void setRecords(const QList<CollectorRecord>& records);
    void setStorageMessage(const QString& message);

    CollectorConfiguration m_configuration;
    QString m_token;
    QString m_message = QStringLiteral("Der Pi sammelt Messwerte auch bei ausgeschaltetem Rechner.");
    bool m_busy = false;
    bool m_ready = false;
    std::optional<CollectorStatus> m_status;
    QList<CollectorSource> m_sources;
    QList<CollectorRecord> m_records;
    QString m_storageMessage;
    QString m_root;
    QString m_seedPath;
    SerialExecutor m_history;
    RunOnce m_load;
};
