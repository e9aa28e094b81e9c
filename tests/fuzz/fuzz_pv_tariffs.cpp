// The tariff references and personal cards of PV economics, which a restored
// backup can hand us: decoding, the checks the store runs, and the completion
// of the model against a series from the same input. Nothing may crash or
// walk without end; an accepted document reads back equal.
#include "FuzzSupport.h"
#include "core/Json.h"
#include "economics/AnnualCOCITER.h"
#include "economics/HistoricalCOCITER.h"
#include "economics/PVPersonalTariff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const QJsonObject input = Json::parseObject(bytes, QStringLiteral("kein Objekt"));
        QList<SupplyIndex> series;
        Fuzz::refusalAllowed([&] { series = SupplyIndexes::fromJson(Json::requireArray(input, "series")); });
        const QString today = input.value("today").toString(QStringLiteral("2026-07-10"));

        Fuzz::refusalAllowed([&] {
            const HistoricalCOCITER archive =
                HistoricalCOCITER::fromJson(Json::requireObject(input, "archive")).validated();
            Fuzz::require(HistoricalCOCITER::fromJson(archive.toJson()) == archive, "an archive reads back");
        });
        Fuzz::refusalAllowed([&] {
            const AnnualCOCITER model =
                AnnualCOCITER::fromJson(Json::requireObject(input, "model")).validated();
            Fuzz::require(AnnualCOCITER::fromJson(model.toJson()) == model, "a model reads back");
            const AnnualCOCITER resolved = model.resolving(series, today);
            Fuzz::require(resolved.rates.size() >= model.rates.size(), "completion only adds months");
        });
        Fuzz::refusalAllowed([&] {
            QList<PVPersonalTariff> cards;
            for (const QJsonObject& card : Json::requireObjectArray(input, "cards"))
                cards.append(PVPersonalTariff::fromJson(card));
            PVPersonalTariff::validate(cards);
            for (const PVPersonalTariff& card : cards)
                card.price(card.from, series);
        });
    });
    return 0;
}
