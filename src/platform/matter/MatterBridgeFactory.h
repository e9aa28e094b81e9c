#pragma once

#include "MatterBridge.h"
#include "MatterControllerFactory.h"

#include <QString>
#include <chrono>
#include <memory>

// The Matter stack of the bridge process: one process per factory run, with
// the controller's records mirrored into the storage it was started with.
// Its secret records (fabrics, operational keys, sessions) become storage
// items under their own keys, listed in the item `indexKey`; the cache of the
// peers' attributes, which is not secret and changes often, goes to one file.
// A process that dies while it runs is started again on the same fabric;
// every subscription hears the failure and the engine subscribes again at
// its next scan.
class MatterBridgeFactory : public MatterControllerFactory
{
public:
    struct Options
    {
        MatterBridge::Options bridge;
        QString cacheFile; // the peers' attribute cache; kept in memory only when empty
        bool allowTestCertificates = false;
        std::chrono::milliseconds cacheDelay{1000}; // a burst of cache changes is written once
        int restarts = 3;                           // per run, after the process died
    };

    // The storage item listing the secret records, as a JSON array of keys.
    static inline const QString indexKey = QStringLiteral("#keys");

    explicit MatterBridgeFactory(Options options);
    ~MatterBridgeFactory() override;

    void start(const MatterStorage* storage, const QList<QByteArray>& paaCertificates) override;
    void stop() override;
    std::optional<QList<std::uint64_t>> knownFabrics() override;
    std::shared_ptr<MatterDeviceController>
    createControllerOnExistingFabric(const StartupParams& params) override;
    std::shared_ptr<MatterDeviceController> createControllerOnNewFabric(const StartupParams& params) override;
    std::optional<MatterSetupPayload> setupPayload(const QString& code) override;

    struct Run;

private:
    std::shared_ptr<MatterDeviceController> create(const StartupParams& params, bool newFabric);

    Options m_options;
    std::shared_ptr<Run> m_run;
    // The run stopped last, kept until the next start or the factory's end:
    // a stop may come from inside one of its own callbacks.
    std::shared_ptr<Run> m_retired;
};
