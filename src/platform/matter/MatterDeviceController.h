#pragma once

#include "MatterDevice.h"
#include "MatterSetupPayload.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class MatterDeviceController;

// The two commissioning callbacks; they run on the controller's thread.
class MatterControllerDelegate
{
public:
    virtual ~MatterControllerDelegate() = default;
    virtual void commissioningSessionEstablishmentDone(MatterDeviceController* controller,
                                                       std::optional<QString> error) = 0;
    virtual void commissioningComplete(MatterDeviceController* controller, std::optional<QString> error,
                                       std::optional<std::uint64_t> nodeID) = 0;
};

// A controller on our fabric. Requests that fail at once throw AppError with
// the backend's description.
class MatterDeviceController
{
public:
    virtual ~MatterDeviceController() = default;
    virtual void setDelegate(MatterControllerDelegate* delegate) = 0;
    // Finds the device of the payload and opens a secure session to it; the
    // delegate hears when it is established.
    virtual void setupCommissioningSession(const MatterSetupPayload& payload, std::uint64_t nodeID) = 0;
    // Commissions with default parameters: no network credentials, device
    // attestation in force. The delegate hears the end.
    virtual void commissionNode(std::uint64_t nodeID) = 0;
    virtual void cancelCommissioning(std::uint64_t nodeID) = 0;
    virtual std::shared_ptr<MatterDevice> device(std::uint64_t nodeID) = 0;
};
