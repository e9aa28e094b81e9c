// The Matter nodes, latest and trust files and the identity item through the exact reader:
// what is accepted reads back unchanged from the bytes our writer makes, with
// every identifier exact.
#include "FuzzSupport.h"
#include "sources/matter/MatterEndpoint.h"
#include "sources/matter/MatterFiles.h"
#include "sources/matter/MatterIdentity.h"
#include "sources/matter/MatterNode.h"
#include "sources/matter/MatterTrust.h"

#include <QSet>

// Hands the same input to four readers in turn: nodes, endpoints, trust and identity. Each has its
// own refusalAllowed call, so input that one reader refuses still reaches the next. Whatever a
// reader accepts is encoded, decoded again and compared with the first result, so a change to an
// encoder must be matched in its decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const QList<MatterNode> nodes = MatterFiles::decodeNodes(input);
        QSet<std::uint64_t> ids;
        for (const MatterNode& node : nodes) {
            Fuzz::require(node.id >= 1 && node.id <= MatterFiles::largestNodeID, "node ids are in range");
            ids.insert(node.id);
        }
        // Duplicates collapse in the set: two nodes with id 5 give one entry against a list of
        // two, and the check fails.
        Fuzz::require(ids.size() == nodes.size(), "node ids are distinct");
        const QList<MatterNode> back =
            Fuzz::readsBack([&] { return MatterFiles::decodeNodes(MatterFiles::encodeNodes(nodes)); },
                            "a nodes file reads back");
        // The sizes must match before the loop, which uses the positions of the first list to
        // index the second. Comparing by position also means that the order of the nodes has to
        // survive.
        Fuzz::require(back.size() == nodes.size(), "a nodes file reads back whole");
        for (qsizetype i = 0; i < nodes.size(); ++i)
            Fuzz::require(back[i].id == nodes[i].id && back[i].name == nodes[i].name &&
                              Fuzz::sameInstant(back[i].added, nodes[i].added),
                          "a node reads back unchanged");
    });
    Fuzz::refusalAllowed([&] {
        const QList<MatterEndpoint> endpoints = MatterFiles::decodeEndpoints(input);
        const QList<MatterEndpoint> back = Fuzz::readsBack(
            [&] { return MatterFiles::decodeEndpoints(MatterFiles::encodeEndpoints(endpoints)); },
            "a latest file reads back");
        Fuzz::require(back.size() == endpoints.size(), "a latest file reads back whole");
        // Id, clusters and status are compared by value, while for watts this check asks only
        // whether both sides have one.
        for (qsizetype i = 0; i < endpoints.size(); ++i)
            Fuzz::require(back[i].id() == endpoints[i].id() && back[i].clusters == endpoints[i].clusters &&
                              back[i].status == endpoints[i].status &&
                              back[i].watts.has_value() == endpoints[i].watts.has_value(),
                          "an endpoint reads back unchanged");
    });
    Fuzz::refusalAllowed([&] {
        const MatterTrust trust = MatterTrust::decode(input);
        const MatterTrust back =
            Fuzz::readsBack([&] { return MatterTrust::decode(trust.encode()); }, "a trust file reads back");
        // The certificates are compared as a whole, so a lost or altered one fails, and the fetch
        // time goes through sameInstant.
        Fuzz::require(back.certificates == trust.certificates &&
                          Fuzz::sameInstant(back.fetched, trust.fetched),
                      "a trust file reads back unchanged");
    });
    Fuzz::refusalAllowed([&] {
        const MatterIdentity identity = MatterIdentity::decode(input);
        // The sizes are checked on the first decode, before anything is encoded, so a key of the
        // wrong length shows up as a decoding error and not as a failed round trip.
        Fuzz::require(identity.root.size() == 32 && identity.ipk.size() == 16,
                      "identity keys have their sizes");
        const MatterIdentity back = Fuzz::readsBack([&] { return MatterIdentity::decode(identity.encode()); },
                                                    "an identity reads back");
        Fuzz::require(back == identity, "an identity reads back unchanged");
    });
    return 0;
}
