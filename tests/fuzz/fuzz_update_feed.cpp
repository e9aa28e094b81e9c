// The update feed "appcast.json": a decoded release encodes and reads back
// equal, and one that passes the release and address rules is installable.
#include "FuzzSupport.h"
#include "update/UpdateInfo.h"
#include "update/UpdateService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const UpdateInfo info = UpdateInfo::decode(bytes);
        const UpdateInfo again = Fuzz::readsBack([&] { return UpdateInfo::decode(info.encode()); },
                                                 "an encoded release reads back");
        Fuzz::require(again == info, "an encoded release reads back equal");
        // Kept in a variable because the address check further down runs for every decoded
        // release, valid or not.
        const bool valid = UpdateService::validRelease(info);
        if (valid) {
            Fuzz::require(info.supportsAutomaticInstallation(), "a valid release is installable");
            // Both ends are included: 1 and 2000000000 pass, 0 and 2000000001 don't.
            Fuzz::require(*info.size >= 1 && *info.size <= 2000000000,
                          "a valid release has a plausible size");
        }
        if (UpdateService::isTrustedDownloadURL(info.downloadURL, UpdateService::defaultFeedURL())) {
            // Full decoding turns "%2E%2E" into "..", so an encoded parent step is caught by the
            // same search as a plain one. The search is by text, so a name such as "a..b" counts
            // too.
            const QString path = info.downloadURL.path(QUrl::FullyDecoded);
            Fuzz::require(info.downloadURL.scheme() == QLatin1String("https"), "a trusted address is HTTPS");
            Fuzz::require(!path.contains(QLatin1String("..")), "a trusted address stays in its folder");
        }
        // The result is dropped; the call only has to cope with arbitrary version texts. A missing
        // build is passed as an empty string.
        UpdateService::compareVersions(info.version, info.build.value_or(QString()));
    });
    return 0;
}
