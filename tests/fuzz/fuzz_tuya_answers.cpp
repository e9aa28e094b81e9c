// The cloud's answers: the envelope of every call, then its result as the
// three parts of a socket read and as statistics of either kind. Whatever
// passes must be a socket or a record the rest of the system can take.
#include "FuzzSupport.h"
#include "sources/tuya/TuyaCloud.h"
#include "sources/tuya/TuyaRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

// Passed to the socket and statistics decoders as the id, so the fuzzed bytes never choose that
// argument.
const QString socketID = QStringLiteral("bf1234567890abcdefghij");

void checkMeter(const TuyaMeter& meter)
{
    Fuzz::require(TuyaRules::validID(meter.id), "a socket's id passes the id rule");
    // An absent value passes. The isfinite test is needed because infinity also satisfies >= 0.
    for (const std::optional<double>& value : {meter.watts, meter.volts, meter.amps})
        Fuzz::require(!value || (std::isfinite(*value) && *value >= 0), "values are finite and not negative");
    const TuyaMeter again =
        Fuzz::readsBack([&] { return TuyaMeter::fromJson(meter.toJson()); }, "the JSON form reads back");
    Fuzz::require(again.id == meter.id, "the JSON form keeps the id");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer = Fuzz::bytes(data, size);
    QByteArray result;
    // The result is declared outside the lambda so that it survives it. When the envelope is
    // refused it stays empty, and the run ends at the next check.
    Fuzz::refusalAllowed(
        [&] { result = TuyaCloud::result(answer, QStringLiteral("/v1.0/devices/x/status")); });
    if (result.isEmpty())
        return 0;
    const QJsonDocument document = QJsonDocument::fromJson(result);
    // QJsonDocument::fromJson returns a null document on a parse error, which is neither object
    // nor array, so this also requires the result to be well-formed JSON.
    Fuzz::require(document.isObject() || document.isArray(), "the result is an object or an array");

    // [info, model, status]
    if (document.isArray() && document.array().size() == 3) {
        const QJsonArray parts = document.array();
        Fuzz::refusalAllowed([&] {
            // Elements of the wrong type become empty objects or arrays here: [1,2,3] hands decode
            // two empty objects and an empty array.
            checkMeter(
                TuyaRules::decode(socketID, parts[0].toObject(), parts[1].toObject(), parts[2].toArray()));
        });
    }
    if (document.isObject()) {
        // One object stands in for both info and model, with no status entries, so an object
        // result reaches the socket decoder too.
        Fuzz::refusalAllowed(
            [&] { checkMeter(TuyaRules::decode(socketID, document.object(), document.object(), {})); });
    }
    // A year is read by months and a month by days. Each pass has its own refusalAllowed, so a
    // refusal of the first doesn't skip the second.
    for (const auto& choice : {std::pair{"2024", "months"}, std::pair{"202402", "days"}}) {
        const char* period = choice.first;
        const char* kind = choice.second;
        Fuzz::refusalAllowed([&] {
            const TuyaStatistics record = TuyaStatistics::decode(
                result, socketID, QString::fromLatin1(period), QString::fromLatin1(kind));
            for (auto entry = record.values.cbegin(); entry != record.values.cend(); ++entry) {
                // The key "202403" would pass for the period "2024" but fail for "202402".
                Fuzz::require(entry.key().startsWith(QLatin1String(period)), "keys begin with the period");
                Fuzz::require(std::isfinite(entry.value()) && entry.value() >= 0, "values are finite");
            }
        });
    }
    return 0;
}
