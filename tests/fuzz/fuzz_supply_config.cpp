// The supply files a restored backup hands over: "supply-contracts.json" and
// "index-series.json", decoded and checked as the store takes them; what
// passes reads back equal from the form we write it in.
#include "FuzzSupport.h"
#include "supply/SupplyConfig.h"

namespace {

void checkConfig(const QByteArray& bytes)
{
    const SupplyConfig config = SupplyConfig::decode(bytes);
    config.validated();
    const SupplyConfig back =
        Fuzz::readsBack([&] { return SupplyConfig::decode(config.encoded()); }, "a configuration reads back");
    Fuzz::require(back == config, "a configuration reads back unchanged");
    Fuzz::readsBack([&] { return back.validated(); }, "a read-back configuration stays valid");
}

void checkIndexes(const QByteArray& bytes)
{
    const QList<SupplyIndex> indexes = SupplyIndexes::decode(bytes);
    const QList<SupplyIndex> sorted = SupplyConfig::validateIndexes(indexes, QStringLiteral("2027-01-01"));
    Fuzz::require(sorted.size() == indexes.size(), "the check keeps every month");
    for (qsizetype i = 1; i < sorted.size(); ++i)
        Fuzz::require(sorted[i - 1].month < sorted[i].month, "months come back sorted and unique");
    const QList<SupplyIndex> back = Fuzz::readsBack(
        [&] { return SupplyIndexes::decode(SupplyIndexes::encoded(indexes)); }, "an index series reads back");
    Fuzz::require(back == indexes, "an index series reads back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] { checkConfig(bytes); });
    Fuzz::refusalAllowed([&] { checkIndexes(bytes); });
    return 0;
}
