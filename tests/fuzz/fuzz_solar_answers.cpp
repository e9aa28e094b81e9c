// Answers of the solar estimate service, one per array: the input holds up to
// two bodies split at the first NUL byte. Each is read by the answer rules and
// the two combined; whatever passes keeps the promises of an estimate.
#include "FuzzSupport.h"
#include "core/Dates.h"
#include "planning/SolarAnswer.h"

#include <cmath>

namespace {

void checkAnswers(const QByteArray& bytes)
{
    const qsizetype split = bytes.indexOf('\0');
    QList<SolarAnswer> answers{SolarAnswer::read(split < 0 ? bytes : bytes.left(split))};
    for (auto it = answers[0].days.constBegin(); it != answers[0].days.constEnd(); ++it)
        Fuzz::require(std::isfinite(it.value()) && it.value() >= 0 && Dates::parse(it.key()).has_value(),
                      "a kept day is a day key with a usable value");
    for (double watts : answers[0].watts)
        Fuzz::require(std::isfinite(watts) && watts >= 0, "a kept timestamp has a usable value");
    if (split >= 0)
        answers << SolarAnswer::read(bytes.mid(split + 1));
    const SolarAnswer::Combined combined = SolarAnswer::combine(answers);
    Fuzz::require(!combined.days.isEmpty(), "an estimate has a day");
    for (auto it = combined.days.constBegin(); it != combined.days.constEnd(); ++it)
        for (const SolarAnswer& answer : answers)
            Fuzz::require(answer.days.contains(it.key()), "a combined day is in every answer");
    for (auto it = combined.watts.constBegin(); it != combined.watts.constEnd(); ++it)
        for (const SolarAnswer& answer : answers)
            Fuzz::require(answer.watts.contains(it.key()), "a combined timestamp is in every answer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] { checkAnswers(Fuzz::bytes(data, size)); });
    return 0;
}
