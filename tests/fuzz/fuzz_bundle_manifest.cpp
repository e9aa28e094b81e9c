// A bundle's manifest: whatever the reader accepts names only safe relative
// paths in ascending order with permission bits, and reads back equal from
// its own encoding.
#include "FuzzSupport.h"
#include "platform/BundleSignature.h"
#include "platform/RelativePath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const BundleSignature::Manifest manifest = BundleSignature::decodeManifest(bytes);
        for (qsizetype i = 0; i < manifest.files.size(); ++i) {
            Fuzz::require(RelativePath::safe(manifest.files[i].path), "a listed path is safe");
            Fuzz::require(i == 0 || manifest.files[i - 1].path < manifest.files[i].path, "paths ascend");
            Fuzz::require(manifest.files[i].mode >= 0 && manifest.files[i].mode <= 07777,
                          "a mode is permission bits");
        }
        const BundleSignature::Manifest again = Fuzz::readsBack(
            [&] { return BundleSignature::decodeManifest(BundleSignature::encodeManifest(manifest)); },
            "an encoded manifest reads back");
        Fuzz::require(again == manifest, "an encoded manifest reads back equal");
    });
    return 0;
}
