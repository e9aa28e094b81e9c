#pragma once

#include "MatterDeviceController.h"
#include "MatterKeypair.h"
#include "MatterSetupPayload.h"
#include "MatterStorage.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <memory>
#include <optional>

// The process's Matter stack: started with a storage and the trusted
// attestation roots, it makes controllers on a fabric of ours. Lives on, and
// is called from, one thread (the Matter engine's); every completion runs
// there. Failures throw AppError with the backend's description.
class MatterControllerFactory
{
public:
    struct StartupParams
    {
        QByteArray ipk; // 16 bytes
        std::uint64_t fabricID = 0;
        std::shared_ptr<const MatterKeypair> nocSigner;
        std::uint16_t vendorID = 0xFFF1;
    };

    virtual ~MatterControllerFactory() = default;

    // The storage must outlive the factory's run.
    virtual void start(const MatterStorage* storage, const QList<QByteArray>& paaCertificates) = 0;
    // Stops the stack and every controller it made; harmless when stopped.
    virtual void stop() = 0;
    // The fabric identifiers found in the storage; nothing when they cannot be read.
    virtual std::optional<QList<std::uint64_t>> knownFabrics() = 0;
    virtual std::shared_ptr<MatterDeviceController>
    createControllerOnExistingFabric(const StartupParams& params) = 0;
    virtual std::shared_ptr<MatterDeviceController>
    createControllerOnNewFabric(const StartupParams& params) = 0;

    // A manual pairing code or an "MT:" payload; nothing for anything else.
    virtual std::optional<MatterSetupPayload> setupPayload(const QString& code) = 0;
};
