// Saved evaluations as they are read back from disk: decoding, the JSON form
// they are written in, and the exports made from them.
#include "FuzzSupport.h"
#include "core/Json.h"
#include "reports/EnergyReport.h"

#include <QJsonArray>

namespace {

void check(const QJsonObject& object)
{
    const EnergyReport report = EnergyReport::fromJson(object);
    const EnergyReport back = Fuzz::readsBack([&] { return EnergyReport::fromJson(report.toJson()); },
                                              "a report reads back from its JSON form");
    Fuzz::require(back.id() == report.id() && back.title() == report.title() &&
                      back.rows() == report.rows() && back.meterReadings() == report.meterReadings() &&
                      back.sourceStatus() == report.sourceStatus(),
                  "a report reads back unchanged");
    (void)report.json();
    (void)report.csv();
    // The same report with "<" taken out of every user text must give a page
    // with as many "<" as this one: the export adds none of its own for them.
    const auto tame = [](QString text) { return text.replace(QLatin1Char('<'), QLatin1Char('x')); };
    QJsonObject tamed = report.toJson();
    tamed.insert(QStringLiteral("title"), tame(report.title()));
    QJsonArray lines;
    for (const QString& line : report.sourceStatus())
        lines.append(tame(line));
    tamed.insert(QStringLiteral("sourceStatus"), lines);
    QJsonArray readings;
    for (MeterReading reading : report.meterReadings()) {
        reading.note = tame(reading.note);
        readings.append(reading.toJson());
    }
    tamed.insert(QStringLiteral("meterReadings"), readings);
    const EnergyReport plain =
        Fuzz::readsBack([&] { return EnergyReport::fromJson(tamed); }, "a report without \"<\" reads back");
    Fuzz::require(report.html().count(QLatin1Char('<')) == plain.html().count(QLatin1Char('<')),
                  "user texts are escaped in the HTML export");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const QJsonDocument document = Json::parse(Fuzz::bytes(data, size));
        if (document.isObject()) {
            Fuzz::refusalAllowed([&] { check(document.object()); });
            return;
        }
        for (const QJsonValue& element : document.array()) {
            if (element.isObject())
                Fuzz::refusalAllowed([&] { check(element.toObject()); });
        }
    });
    return 0;
}
