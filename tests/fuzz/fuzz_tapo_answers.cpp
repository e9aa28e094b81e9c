// Answers of a Tapo plug: the result objects of the five read methods,
// separated by NUL bytes, decoded into a reading that keeps the promises of
// the decoder and reads back from its own JSON form.
#include "FuzzSupport.h"
#include "sources/tapo/TapoMeterRules.h"

#include <QJsonDocument>
#include <cmath>

namespace {

QJsonObject part(const QList<QByteArray>& parts, qsizetype index)
{
    return QJsonDocument::fromJson(parts.value(index)).object();
}

bool usable(const std::optional<double>& value)
{
    return !value || (std::isfinite(*value) && *value >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<QByteArray> parts = Fuzz::bytes(data, size).split('\0');
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767222000000, Qt::UTC);
    Fuzz::refusalAllowed([&] {
        const std::optional<int> version = TapoMeterRules::energyVersion(part(parts, 1));
        const TapoMeter meter =
            TapoMeterRules::decode(QStringLiteral("192.168.1.20"), part(parts, 0), part(parts, 1),
                                   part(parts, 2), part(parts, 3), part(parts, 4), now);
        Fuzz::require(version && *version >= 1, "only devices with energy monitoring are read");
        Fuzz::require(!meter.id.isEmpty(), "a meter has an id");
        Fuzz::require(meter.status == QStringLiteral("Aktuell") && meter.fresh(now),
                      "a new reading is current");
        Fuzz::require(meter.watts || meter.todayKWh || meter.monthKWh, "a meter has a value");
        Fuzz::require(usable(meter.watts) && usable(meter.todayKWh) && usable(meter.monthKWh),
                      "values are finite and not negative");
        const TapoMeter back =
            Fuzz::readsBack([&] { return TapoMeter::fromJson(meter.toJson()); }, "a reading reads back");
        Fuzz::require(back == meter, "a reading reads back unchanged");
        TapoMeterRules::csv({meter});
    });
    return 0;
}
