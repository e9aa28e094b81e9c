#pragma once

#include "MatterAttributeReport.h"

#include <QList>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// A commissioned node as seen by the running controller. Every completion
// and report runs on the thread that created the controller.
class MatterDevice
{
public:
    // A list of reports or nothing, and an error description or nothing.
    using Reports = std::function<void(std::optional<QList<MatterAttributeReport>>, std::optional<QString>)>;

    struct SubscribeParams
    {
        std::chrono::seconds minInterval{5};
        std::chrono::seconds maxInterval{60};
        bool replaceExistingSubscriptions = false;
        bool resubscribeAutomatically = true;
    };

    virtual ~MatterDevice() = default;
    // One attribute on one endpoint, or on every endpoint when none is given.
    virtual void readAttributes(std::optional<std::uint16_t> endpoint, std::uint32_t cluster,
                                std::uint32_t attribute, Reports completion) = 0;
    // Every attribute of the cluster on the endpoint; the handler runs for
    // each report and for each failure, until the controller stops.
    virtual void subscribeToAttributes(std::uint16_t endpoint, std::uint32_t cluster, SubscribeParams params,
                                       Reports reportHandler) = 0;
};
