// Day files of the device histories: splitting into batches, the canonical
// form that decides whether two lines are one batch, and stored instants.
#include "FuzzSupport.h"
#include "core/HistoryLines.h"

// Splits the input into batches, with both split functions held to the same count, then writes
// each batch out, parses it again and compares the canonical forms rather than the bytes. Every
// record that can be read has its "t" taken under both epochs, and an instant that comes out must
// survive being encoded and read again. The refusalAllowed calls are nested by day, record and
// epoch, so that the checks can go on past a value that is refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray day = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const QList<HistoryLines::Batch> batches = HistoryLines::parsedBatches(day);
        Fuzz::require(HistoryLines::batches(day).size() == batches.size(), "both splits agree");
        for (const HistoryLines::Batch& batch : batches) {
            Fuzz::require(!batch.line.isEmpty() && !batch.line.contains('\n'),
                          "a batch is one non-empty line");
            const QByteArray canonical = HistoryLines::canonical(batch.records);
            const QByteArray written = HistoryLines::line(batch.records);
            const QList<HistoryLines::Batch> again = Fuzz::readsBack(
                [&] { return HistoryLines::parsedBatches(written); }, "a written batch is a valid day");
            // The size is tested first because first() must not be called on an empty list; a line
            // that split into two batches would also fail here.
            Fuzz::require(again.size() == 1 && HistoryLines::canonical(again.first().records) == canonical,
                          "a written batch is the same batch");
            for (const QJsonValue& element : batch.records) {
                Fuzz::refusalAllowed([&] {
                    const QJsonObject record = HistoryLines::recordObject(element);
                    for (const auto epoch :
                         {HistoryLines::Epoch::Reference2001, HistoryLines::Epoch::Unix1970}) {
                        // A value refused under one epoch is still tried under the other.
                        Fuzz::refusalAllowed([&] {
                            const QDateTime instant =
                                HistoryLines::requireInstant(record, QStringLiteral("t"), epoch);
                            Fuzz::require(instant.isValid(), "a stored instant is a real instant");
                            // This object hides the list of the same name above. It has to be read
                            // with the epoch it was encoded in, or the instant would shift.
                            const QJsonObject again{
                                {QStringLiteral("t"), HistoryLines::encodeInstant(instant, epoch)}};
                            const QDateTime back = Fuzz::readsBack(
                                [&] {
                                    return HistoryLines::requireInstant(again, QStringLiteral("t"), epoch);
                                },
                                "a written instant reads back");
                            Fuzz::require(Fuzz::sameInstant(back, instant),
                                          "a written instant reads back unchanged");
                        });
                    }
                });
            }
        }
    });
    return 0;
}
