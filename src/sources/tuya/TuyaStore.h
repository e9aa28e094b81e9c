#pragma once

#include "TuyaArchive.h"
#include "TuyaCloud.h"
#include "TuyaMeter.h"
#include "core/SettingSwitch.h"
#include "core/StoreStatus.h"
#include "platform/Paths.h"
#include "platform/RunOnce.h"
#include "sources/collector/CollectorImport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The Tuya sockets for the whole application: the cloud project's
// credentials, the id being typed, the known sockets with their last
// readings, the stored statistics, the status texts and the
// background-reading switch. The only owner of the cloud client and the
// archive. Lives on the GUI thread as long as the application; no operation
// throws. A credential save, a refresh and a statistics fetch exclude one
// another (`busy`); nothing reads before the load; an unreadable devices
// file blocks every refresh of the run (so it is never overwritten), an
// unreadable statistics file every fetch. Nothing is trimmed here.
class TuyaStore : public QObject
{
    Q_OBJECT

public:
    static inline const QString automaticKey = QStringLiteral("tuya.automatic");
    // The installation's own socket, pre-filled in the id field.
    static inline const QString deviceIDKey = QStringLiteral("tuya.deviceID");
    // The keychain item: service "be.zq4.Enlumo.Tuya.v1", account "cloud-eu".
    static inline const QString secretService = QStringLiteral("Tuya.v1");
    static inline const QString secretAccount = QStringLiteral("cloud-eu");
    static inline const QString failedStatus =
        QStringLiteral("Abruf fehlgeschlagen · letzter bekannter Wert");

    // root is the data folder; nothing is read before load().
    explicit TuyaStore(const QString& root = Paths::dataDirectory(), TuyaCloud::Options cloud = {},
                       QObject* parent = nullptr);
    ~TuyaStore() override;

    const QString& clientID() const { return m_clientID; }
    const QString& secret() const { return m_secret; }
    const QString& deviceID() const { return m_deviceID; }
    const QList<TuyaMeter>& devices() const { return m_devices; }
    const QList<TuyaStatistics>& statistics() const { return m_statistics; }
    const std::optional<QString>& statisticsError() const { return m_statisticsError; }
    bool statisticsLoadFailed() const { return m_statisticsLoadFailed; }
    bool ready() const { return m_status.ready(); }
    bool busy() const { return m_status.busy(); }
    bool automatic() const { return m_automatic.on(); }
    const QString& message() const { return m_status.message(); }
    const std::optional<QString>& error() const { return m_status.error(); }
    bool loadFailed() const { return m_loadFailed; }
    // An Access ID that passes the id rule and a secret that is not empty.
    bool hasAccount() const;

    void setClientID(const QString& text) { setField(this, m_clientID, text, &TuyaStore::clientIDChanged); }
    void setSecret(const QString& text) { setField(this, m_secret, text, &TuyaStore::secretChanged); }
    void setDeviceID(const QString& text) { setField(this, m_deviceID, text, &TuyaStore::deviceIDChanged); }
    // Written to "tuya.automatic" at once; the collection loop follows.
    void setAutomatic(bool automatic);
    // The statistics box reports its export failures here too.
    void setStatisticsError(const std::optional<QString>& error);

    // Once per run, in this order: the devices file, the keychain item, the
    // statistics file; ready at the end whatever failed. A call while the
    // load runs waits for it.
    QCoro::Task<> load()
    {
        return m_load.run([this] { return loadOnce(); });
    }
    // Stores the credentials as typed in the keychain; returns at once.
    void saveAccount();
    // The statistics of `deviceID` for a year (no month) or one month; the
    // record replaces one of the same identity at the end of the list.
    QCoro::Task<> fetchStatistics(int year, std::optional<int> month);
    // Reads every known socket, or only `addID`, one after another, and
    // saves the list and the new readings.
    QCoro::Task<> refresh(std::optional<QString> addID = std::nullopt);

    // What the collector's import of this computer's connections takes over.
    CollectorImport::TuyaConnections collectorConnections() const;

signals:
    void clientIDChanged();
    void secretChanged();
    void deviceIDChanged();
    void devicesChanged();
    void statisticsChanged();
    void statisticsErrorChanged();
    void statisticsLoadFailedChanged();
    void readyChanged();
    void busyChanged();
    void automaticChanged();
    void messageChanged();
    void errorChanged();
    void loadFailedChanged();

private:
    QCoro::Task<> loadOnce();
    TuyaCredentials credentials() const;

    void setDevices(const QList<TuyaMeter>& devices);
    void setStatistics(const QList<TuyaStatistics>& statistics);

    QString m_clientID;
    QString m_secret;
    QString m_deviceID;
    QList<TuyaMeter> m_devices;
    QList<TuyaStatistics> m_statistics;
    std::optional<QString> m_statisticsError;
    bool m_statisticsLoadFailed = false;
    StoreStatus m_status;
    SettingSwitch m_automatic;
    bool m_loadFailed = false;
    RunOnce m_load;
    TuyaCloud m_cloud;
    TuyaArchive m_archive;
};
