// Live documents of every feed, and the JSON form a decoded reading is kept in.
#include "FuzzSupport.h"
#include "feeds/LiveReading.h"

#include <QJsonDocument>
#include <cmath>

// Decodes the same bytes as a live document of each source and checks that the source and the
// fetch time passed in come back, with no negative watts and no invalid measurement time. The
// reading is then written to JSON text, read again and compared by source, note and measurement
// time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    // A fixed time instead of the clock keeps a run repeatable for the same input.
    const QDateTime fetched = QDateTime::fromMSecsSinceEpoch(1711879200000, Qt::UTC);
    for (Source source : Source::allCases()) {
        Fuzz::refusalAllowed([&] {
            const LiveReading reading = LiveReading::decode(body, source, fetched);
            Fuzz::require(reading.source == source && reading.fetched == fetched && !reading.offline,
                          "decode keeps the feed and the fetch time");
            if (reading.watts)
                Fuzz::require(!std::isnan(*reading.watts) && *reading.watts >= 0, "watts are never negative");
            if (reading.measured)
                Fuzz::require(reading.measured->isValid(), "a measurement time is a real instant");

            // Going through text rather than passing the object straight on puts the JSON writer
            // and parser into the round trip too.
            const QByteArray stored = QJsonDocument(reading.toJson()).toJson();
            const LiveReading back = Fuzz::readsBack(
                [&] { return LiveReading::fromJson(QJsonDocument::fromJson(stored).object()); },
                "a reading reads back from its JSON form");
            Fuzz::require(back.source == reading.source && back.note == reading.note &&
                              back.measured.has_value() == reading.measured.has_value() &&
                              (!reading.measured || Fuzz::sameInstant(*back.measured, *reading.measured)),
                          "a reading reads back from its JSON form");
        });
    }
    return 0;
}
