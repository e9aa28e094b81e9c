// The forecast document as a download, a cache file or a restored file:
// decoded and validated as the store takes it, every summary day derived,
// and a valid document reads back equal from the form we write it in.
#include "FuzzSupport.h"
#include "forecast/FusionForecast.h"

#include <QJsonDocument>

namespace {

void checkDocument(const QByteArray& bytes)
{
    const FusionForecast document = FusionForecast::decode(bytes);
    const FusionForecast& checked = document.validated();
    Fuzz::require(&checked == &document, "the check returns the document itself");
    for (const QString& day : document.summaryDates()) {
        const FusionForecast::Summary summary = document.summary(day);
        Fuzz::require(summary.chartMaximum() >= 1.08, "the axis never ends below 1.08");
        for (FusionForecast::Comparison comparison : FusionForecast::allComparisons())
            (void)summary[comparison];
    }
    (void)document.stale(QDateTime::currentDateTimeUtc());
    const FusionForecast back =
        Fuzz::readsBack([&] { return FusionForecast::decode(QJsonDocument(document.toJson()).toJson()); },
                        "a valid document reads back");
    Fuzz::require(back == document, "a valid document reads back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] { checkDocument(Fuzz::bytes(data, size)); });
    return 0;
}
