// The Matter records, trust file and identity item through the exact reader:
// what is accepted reads back unchanged from the bytes our writer makes, with
// every identifier exact.
#include "FuzzSupport.h"
#include "core/ExactJson.h"
#include "sources/matter/MatterEndpoint.h"
#include "sources/matter/MatterIdentity.h"
#include "sources/matter/MatterNode.h"
#include "sources/matter/MatterTrust.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const ExactJson::Value json = ExactJson::parse(input);
        if (json.is_array()) {
            for (const ExactJson::Value& entry : json) {
                if (entry.contains("nodeID")) {
                    const MatterEndpoint endpoint = MatterEndpoint::fromJson(entry);
                    const MatterEndpoint back = Fuzz::readsBack(
                        [&] { return MatterEndpoint::fromJson(ExactJson::parse(ExactJson::write(endpoint.toJson()))); },
                        "an endpoint reads back");
                    Fuzz::require(back.nodeID == endpoint.nodeID && back.id() == endpoint.id() &&
                                      back.clusters == endpoint.clusters && back.status == endpoint.status,
                                  "an endpoint reads back unchanged");
                } else {
                    const MatterNode node = MatterNode::fromJson(entry);
                    const MatterNode back = Fuzz::readsBack(
                        [&] { return MatterNode::fromJson(ExactJson::parse(ExactJson::write(node.toJson()))); },
                        "a node reads back");
                    Fuzz::require(back.id == node.id && back.name == node.name &&
                                      Fuzz::sameInstant(back.added, node.added),
                                  "a node reads back unchanged");
                }
            }
        }
    });
    Fuzz::refusalAllowed([&] {
        const MatterTrust trust = MatterTrust::decode(input);
        const MatterTrust back = Fuzz::readsBack([&] { return MatterTrust::decode(trust.encode()); },
                                                 "a trust file reads back");
        Fuzz::require(back.certificates == trust.certificates && Fuzz::sameInstant(back.fetched, trust.fetched),
                      "a trust file reads back unchanged");
    });
    Fuzz::refusalAllowed([&] {
        const MatterIdentity identity = MatterIdentity::decode(input);
        Fuzz::require(identity.root.size() == 32 && identity.ipk.size() == 16, "identity keys have their sizes");
        const MatterIdentity back = Fuzz::readsBack([&] { return MatterIdentity::decode(identity.encode()); },
                                                    "an identity reads back");
        Fuzz::require(back == identity, "an identity reads back unchanged");
    });
    return 0;
}
