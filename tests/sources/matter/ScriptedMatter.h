#pragma once

#include "platform/matter/MatterControllerFactory.h"
#include "sources/matter/MatterEngine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// A Matter backend whose every answer the test chooses, for engine cases that
// need exact timing and order. Calls are recorded; answers the test holds
// back (subscription reports, commissioning callbacks) are delivered on the
// engine's thread when the test says so.
class ScriptedMatter
{
public:
    struct Script
    {
        std::optional<QString> startFailure;
        std::optional<QList<std::uint64_t>> fabrics = QList<std::uint64_t>{};
        std::optional<QString> createFailure;
        std::optional<QString> sessionFailure;
        std::optional<QString> cancelFailure;
        // Descriptor reads: the reports per node, or an error.
        QHash<std::uint64_t, QList<MatterAttributeReport>> descriptors;
        QHash<std::uint64_t, QString> descriptorFailures;
        // Hold descriptor reads until release(): a scan stays in flight.
        bool holdDescriptors = false;
        // Write a last record ("scripted/last") to the storage at each stop.
        bool recordOnStop = false;
    };

    ScriptedMatter();

    // The engine's factory maker; the factory shares this script.
    std::function<std::unique_ptr<MatterControllerFactory>()> maker();

    void edit(const std::function<void(Script&)>& change);
    QStringList calls() const;
    void clearCalls();
    QList<QByteArray> paaCertificates() const;
    std::optional<MatterControllerFactory::StartupParams> lastStartup() const;

    // Delivers a report list (or an error) to the subscription of "node:endpoint:cluster".
    bool report(const QString& key, QList<MatterAttributeReport> reports, std::optional<QString> error = {});
    // Answers the held descriptor reads.
    void releaseDescriptors();
    // The commissioning callbacks, from the controller made last (or a stale one).
    void sessionEstablished(std::optional<QString> error = {}, bool fromStaleController = false);
    void commissioningComplete(std::optional<QString> error, std::optional<std::uint64_t> node,
                               bool fromStaleController = false);

    // A descriptor report of one endpoint serving the clusters.
    static MatterAttributeReport serverList(std::uint16_t endpoint, const QList<std::uint32_t>& clusters);
    static MatterAttributeReport attribute(std::uint16_t endpoint, std::uint32_t cluster,
                                           std::uint32_t attribute, std::optional<MatterDataValue> value,
                                           std::optional<QString> error = {});
    static MatterDataValue energy(std::uint64_t milliwattHours);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// The engine's clock and timers under the test's control.
class ManualTiming : public MatterEngine::Timing
{
public:
    explicit ManualTiming(QDateTime start);

    QDateTime now() const override;
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> step) override;
    // Moves the clock and runs every timer now due, in due order.
    void advance(std::chrono::milliseconds by);
    void setNow(QDateTime now);
    int pendingTimers() const;

    struct Timer
    {
        QDateTime due;
        QPointer<QObject> context;
        std::function<void()> step;
    };

private:
    mutable QMutex m_lock;
    QDateTime m_now;
    QList<Timer> m_timers;
};
