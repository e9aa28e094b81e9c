// The body of a discovery answer: accepted only for a KLAP plug or switch,
// and then as the sender's address itself.
#include "FuzzSupport.h"
#include "sources/tapo/TapoMeterRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    const QString sender = QStringLiteral("192.168.1.20");
    const std::optional<QString> host = TapoMeterRules::discoveryHost(body, sender);
    Fuzz::require(!host || *host == sender, "the host is the sender");
    Fuzz::require(!TapoMeterRules::discoveryHost(body, QStringLiteral("8.8.8.8")),
                  "public senders never count");
    return 0;
}
