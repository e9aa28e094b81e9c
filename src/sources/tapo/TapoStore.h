#pragma once

#include "TapoAccount.h"
#include "TapoArchive.h"
#include "TapoMeter.h"
#include "core/SettingSwitch.h"
#include "core/StoreStatus.h"
#include "platform/CancelToken.h"
#include "platform/Paths.h"
#include "platform/RunOnce.h"
#include "sources/collector/CollectorImport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The Tapo plugs for the whole application: the local account, the
// confirmed energy meters with their latest readings, the status texts and
// the background-reading switch. Lives on the GUI thread and as long as the
// application; no operation throws: progress goes to `message`, failures to
// `error`, a meter's own failure to its status. A search, a refresh and an
// account save exclude one another (`busy`); nothing runs before the load,
// and after a failed load of the devices file neither search nor refresh
// runs for the rest of the run, so the file is never overwritten.
class TapoStore : public QObject
{
    Q_OBJECT

public:
    // The network search; TapoMeterDiscovery::scan unless replaced (tests).
    using Discovery = std::function<QCoro::Task<QStringList>(CancelToken)>;

    static inline const QString automaticKey = QStringLiteral("tapo.automatic");
    // The keychain item: service "be.zq4.Enlumo.Tapo.v1", account "local-account".
    static inline const QString secretService = QStringLiteral("Tapo.v1");
    static inline const QString secretAccount = QStringLiteral("local-account");

    // root is the data folder; nothing is read before load().
    explicit TapoStore(const QString& root = Paths::dataDirectory(), QObject* parent = nullptr);
    // Ends a running search at its next check.
    ~TapoStore() override;

    const QList<TapoMeter>& devices() const { return m_devices; }
    // As typed; the operations use the user name trimmed.
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    bool ready() const { return m_status.ready(); }
    bool busy() const { return m_status.busy(); }
    bool scanning() const { return m_scanning; }
    bool automatic() const { return m_automatic.on(); }
    const QString& message() const { return m_status.message(); }
    const std::optional<QString>& error() const { return m_status.error(); }
    // A user name that is not blank and a password that is not empty.
    bool hasAccount() const;

    void setUsername(const QString& text) { setField(this, m_username, text, &TapoStore::usernameChanged); }
    void setPassword(const QString& text) { setField(this, m_password, text, &TapoStore::passwordChanged); }
    // Written to "tapo.automatic" at once; the collection loop follows.
    void setAutomatic(bool automatic);

    // Once per run: the devices file, then the account from the keychain. A
    // call while the load runs waits for it.
    QCoro::Task<> load()
    {
        return m_load.run([this] { return loadOnce(); });
    }
    // Stores the account (user name trimmed) in the keychain; returns at once.
    void saveAccount();
    // Without a host, searches the local networks; with one, checks that
    // address only. Confirmed meters are merged by id, sorted by name and
    // saved. Returns at once.
    void scan(std::optional<QString> host = std::nullopt);
    // Ends a running search at its next check; nothing else.
    void cancel();
    // Reads every known meter at once and saves.
    QCoro::Task<> refresh();

    void setDiscovery(Discovery discovery) { m_discovery = std::move(discovery); }

    // What the collector's import of this computer's connections takes over.
    CollectorImport::TapoConnections collectorConnections() const;

signals:
    void devicesChanged();
    void usernameChanged();
    void passwordChanged();
    void readyChanged();
    void busyChanged();
    void scanningChanged();
    void automaticChanged();
    void messageChanged();
    void errorChanged();

private:
    QCoro::Task<> loadOnce();
    TapoAccount account() const;
    QCoro::Task<> runScan(std::optional<QString> host, TapoAccount account, CancelToken cancel);
    void takeAccount(const TapoAccount& stored);
    QCoro::Task<> readOne(TapoMeter known, TapoAccount account, std::shared_ptr<QList<TapoMeter>> updated);
    QList<TapoMeter> merged(const QList<TapoMeter>& confirmed) const;

    void setDevices(const QList<TapoMeter>& devices);
    void setScanning(bool scanning);

    QList<TapoMeter> m_devices;
    QString m_username;
    QString m_password;
    bool m_scanning = false;
    StoreStatus m_status;
    SettingSwitch m_automatic;
    bool m_loadFailed = false;
    RunOnce m_load;
    std::optional<CancelToken> m_operation;
    Discovery m_discovery;
    TapoArchive m_archive;
};
