// Answers of a Shelly's local HTTP API: the identification, the status of
// both generations, and that every sample we keep reads back from our own form.
#include "FuzzSupport.h"
#include "sources/shelly/ShellyParser.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray answer = Fuzz::bytes(data + 1, size - 1);
    const QDateTime received = QDateTime::fromMSecsSinceEpoch(1767222000000, Qt::UTC);
    Fuzz::refusalAllowed([&] {
        switch (data[0] % 3) {
        case 0:
            ShellyParser::Info::decode(answer);
            break;
        default: {
            const QList<ShellySample> samples =
                data[0] % 3 == 1 ? ShellyParser::gen1Samples(answer, QStringLiteral("shelly-1"), received)
                                 : ShellyParser::samples(answer, QStringLiteral("shelly-1"), received);
            for (const ShellySample& sample : samples) {
                Fuzz::refusalAllowed([&] {
                    sample.validate();
                    const ShellySample back = Fuzz::readsBack(
                        [&] { return ShellySample::fromJson(sample.toJson()); }, "a valid sample reads back");
                    Fuzz::require(back == sample, "a valid sample reads back unchanged");
                });
            }
            break;
        }
        }
    });
    return 0;
}
