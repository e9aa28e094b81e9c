// The checks a fetched tariff-index feed passes before the store sees it,
// over arbitrary bodies. A first byte picks the status and the size flag, so
// refusals before decoding are reached too; whatever passes is a feed that
// was stamped within the accepted window and whose months are complete.
#include "FuzzSupport.h"
#include "core/Dates.h"
#include "supply/SupplyDisk.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    const std::optional<int> status = (selector & 3) == 0   ? std::optional<int>(200)
                                      : (selector & 3) == 1 ? std::optional<int>(302)
                                      : (selector & 3) == 2 ? std::nullopt
                                                            : std::optional<int>(200);
    const bool oversized = (selector & 4) != 0;
    const QDateTime now = QDateTime(QDate(2026, 11, 2), QTime(8, 0), Qt::UTC);
    Fuzz::refusalAllowed([&] {
        const CociterFeed feed = SupplyDisk::checkedFeed(status, body, oversized, now);
        Fuzz::require(status == 200 && !oversized, "only a whole 200 answer passes");
        Fuzz::require(feed.version == 1 && feed.status == QLatin1String("ok"),
                      "only a plausible feed passes");
        const std::optional<QDateTime> generated = Dates::parseInternetDateTime(feed.generated);
        Fuzz::require(generated.has_value(), "a passing feed has a stamp");
        const qint64 age = generated->msecsTo(now);
        Fuzz::require(age >= -300000 && age < 172800000, "a passing feed is fresh");
    });
    return 0;
}
