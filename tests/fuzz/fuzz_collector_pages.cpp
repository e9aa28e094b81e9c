// Pages of records from the household's collector: decoding, the page and
// record checks, and that a checked record keeps its identity through both
// forms it is stored in (the collector's and the history day batches').
#include "FuzzSupport.h"
#include "core/Json.h"
#include "sources/collector/CollectorPage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767222000000, Qt::UTC);
    Fuzz::refusalAllowed([&] {
        const CollectorPage page = CollectorPage::fromJson(
            Json::parseObject(Fuzz::bytes(data, size), QStringLiteral("Kein Objekt.")));
        // The cursor the page would have been asked for, so the record checks are reached.
        const qint64 after = page.records.isEmpty() ? page.next : page.records.first().sequence - 1;
        page.validate(after, page.serverID, now);

        const CollectorPage back = Fuzz::readsBack([&] { return CollectorPage::fromJson(page.toJson()); },
                                                   "a checked page reads back");
        Fuzz::require(back == page, "a checked page reads back unchanged");
        for (const CollectorRecord& record : page.records) {
            const CollectorRecord stored = Fuzz::readsBack(
                [&] { return CollectorRecord::fromJson(record.toJson(HistoryLines::Epoch::Reference2001)); },
                "a checked record reads back from its day batch");
            Fuzz::require(stored == record && stored.id() == record.id(),
                          "a checked record keeps its identity in its day batch");
        }
    });
    return 0;
}
