#pragma once

#include "MatterEndpoint.h"
#include "MatterEngine.h"
#include "MatterNode.h"
#include "core/StoreStatus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The Matter devices for the whole application, on the GUI thread: the
// controller's state, the stored nodes and the energy endpoints as the engine
// reports them, and the user's commands to it. No operation throws; failures
// go to `error`.
class MatterStore : public QObject
{
    Q_OBJECT

public:
    // The sentence of a start while no controller backend can run.
    static inline const QString unavailable = QStringLiteral(
        "Matter-Controller nicht verfügbar: Der Matter-Dienst dieses Rechners ist nicht eingerichtet.");

    // Without options, the engine works in the data folder with the
    // application's backend (tests pass their own).
    explicit MatterStore(QObject* parent = nullptr,
                         std::optional<MatterEngine::Options> options = std::nullopt);
    ~MatterStore() override;

    const QList<MatterNode>& nodes() const { return m_nodes; }
    const QList<MatterEndpoint>& endpoints() const { return m_endpoints; }
    const QString& status() const { return m_state.message(); }
    const std::optional<QString>& error() const { return m_state.error(); }
    bool running() const { return m_running; }
    bool pairing() const { return m_pairing; }
    bool downloading() const { return m_downloading; }
    bool starting() const { return m_starting; }
    const std::optional<QDateTime>& trustDate() const { return m_trustDate; }
    int trustCount() const { return m_trustCount; }

    // At launch: fresh roots when needed, then the start.
    QCoro::Task<> autoStart();
    QCoro::Task<> updateTrust();
    void start();
    void stop();
    // Stops a running controller before the application ends and waits, with
    // events still handled (its last records go to the keychain, whose jobs
    // run on this thread), until the engine is through; at most 10 s.
    // Called on quit.
    void finishBeforeQuit();
    void pair(const QString& name, const QString& code);
    void cancel();
    void reconnect();
    // The node's name, or "Gerät " and its identifier.
    QString name(std::uint64_t node) const;

    static constexpr qint64 trustRefreshAge = 518400;

signals:
    void nodesChanged();
    void endpointsChanged();
    void statusChanged();
    void errorChanged();
    void runningChanged();
    void pairingChanged();
    void downloadingChanged();
    void startingChanged();
    void trustDateChanged();
    void trustCountChanged();
    void drained();

private:
    void receive(const MatterEvent::Any& event);
    QDateTime now() const;

    void setNodes(const QList<MatterNode>& value);
    void setEndpoints(const QList<MatterEndpoint>& value);
    void setStatus(const QString& value) { m_state.setMessage(value); }
    void setError(const std::optional<QString>& value) { m_state.setError(value); }
    void setRunning(bool value);
    void setPairing(bool value);
    void setDownloading(bool value);
    void setStarting(bool value);
    void setTrust(const QDateTime& date, int count);

    QList<MatterNode> m_nodes;
    QList<MatterEndpoint> m_endpoints;
    // The status line is the state's message.
    StoreStatus m_state{QStringLiteral("Controller noch nicht gestartet")};
    bool m_running = false;
    bool m_pairing = false;
    bool m_downloading = false;
    bool m_starting = false;
    std::optional<QDateTime> m_trustDate;
    int m_trustCount = 0;
    std::shared_ptr<MatterEngine::Timing> m_timing;
    std::unique_ptr<MatterEngine> m_engine;
};
