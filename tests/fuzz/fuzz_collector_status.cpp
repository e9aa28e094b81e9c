// The collector's status answer: decoding never trusts more than it checked,
// and the server id test agrees with the canonical UUID form.
#include "FuzzSupport.h"
#include "sources/collector/CollectorStatus.h"

#include <QUuid>

// Decodes the input as a status and checks its times and server id; an AppError from decoding ends
// the run quietly, while a failed check aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const CollectorStatus status = CollectorStatus::decode(Fuzz::bytes(data, size));
        Fuzz::require(status.started.isValid(), "a decoded status has a start time");
        for (const CollectorStatus::State& state : status.sources) {
            Fuzz::require(!state.lastSuccess || state.lastSuccess->isValid(),
                          "a present success time is valid");
            Fuzz::require(!state.measured || state.measured->isValid(),
                          "a present measurement time is valid");
        }
        // The id is tested only when isUUID accepts it, so a status with any other id still
        // passes.
        if (CollectorStatus::isUUID(status.serverID)) {
            Fuzz::require(status.serverID.size() == 36, "a server id is 36 characters");
            // QUuid prints lower case, so the id is lowered first and capitals are allowed.
            // Unparsable text would turn into the null UUID and not match.
            Fuzz::require(QUuid::fromString(status.serverID).toString(QUuid::WithoutBraces) ==
                              status.serverID.toLower(),
                          "a server id is a canonical UUID");
        }
    });
    return 0;
}
