#pragma once

#include "PowerHTTPServer.h"
#include "SnapshotBuilder.h"
#include "platform/MdnsBrowser.h"
#include "platform/SerialExecutor.h"
#include "services/snapshot/PowerSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The read API's settings and status, its token, the last published snapshot
// and the widget status. Owns the one read-API server; apply() alone starts
// and stops it. Used on the GUI thread only.
class PowerServices : public QObject
{
    Q_OBJECT

public:
    // The keychain item of the token: service "be.zq4.Enlumo.ReadAPI", account "bearer".
    static inline const QString tokenService = QStringLiteral("ReadAPI");
    static inline const QString tokenAccount = QStringLiteral("bearer");

    // Reads "http.enabled", "http.lan" and "http.port"; starts nothing.
    explicit PowerServices(QObject* parent = nullptr);
    // A server with another connection lifetime and another container folder (tests).
    PowerServices(std::unique_ptr<PowerHTTPServer> server, QString container, QObject* parent = nullptr);
    ~PowerServices() override;

    bool enabled() const { return m_enabled; }
    bool lan() const { return m_lan; }
    qint64 port() const { return m_port; }
    const QString& status() const { return m_status; }
    const QString& widgetStatus() const { return m_widgetStatus; }
    const QString& token() const { return m_token; }
    bool rotatingToken() const { return m_rotatingToken; }
    const std::optional<PowerSnapshot>& snapshot() const { return m_snapshot; }
    // Thread border routers announced on the network, by service name.
    const QStringList& routers() const { return m_routers; }
    const QString& threadStatus() const { return m_threadStatus; }

    // Bound to the page's controls; they take effect with apply().
    void setEnabled(bool enabled);
    void setLan(bool lan);
    void setPort(qint64 port);

    // Reads the token from the keychain (making one on first use), then
    // applies when switched on. Never throws.
    QCoro::Task<void> load();
    // Brings the server in line with the settings and the token.
    void apply();
    // Replaces the token in the keychain and restarts the read API. Never throws.
    QCoro::Task<void> rotateToken();

    // Builds the snapshot, hands it to the server, writes "snapshot.json" into
    // the shared container and asks the widgets to reload at most every 300 s.
    // Never throws; the outcome is in widgetStatus().
    QCoro::Task<void> publish(SnapshotInputs inputs);
    // Same, at a given moment (tests).
    QCoro::Task<void> publish(SnapshotInputs inputs, QDateTime now);

    // Starts a new browse for "_meshcop._udp", replacing a running one. It runs
    // on, updating routers() as announcements come and go.
    void scanThread();

    // The marker the widget program watches; touched to reload its timelines.
    QString reloadMarker() const;

signals:
    void changed();
    void snapshotChanged();

private:
    void setStatus(const QString& status);
    void setWidgetStatus(const QString& status);

    bool m_enabled = false;
    bool m_lan = false;
    qint64 m_port = 8765;
    QString m_status = QStringLiteral("HTTP ausgeschaltet");
    QString m_widgetStatus = QStringLiteral("Widget wartet auf Daten");
    QString m_token;
    bool m_rotatingToken = false;
    std::optional<PowerSnapshot> m_snapshot;
    QStringList m_routers;
    QString m_threadStatus = QStringLiteral("Thread-Router noch nicht gesucht");
    std::unique_ptr<MdnsBrowser> m_browser;
    std::unique_ptr<PowerHTTPServer> m_server;
    QString m_container;
    // The first successful publish of a run always reloads the widgets.
    std::optional<QDateTime> m_widgetLast;
    SerialExecutor m_files;
};
