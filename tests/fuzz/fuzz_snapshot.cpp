// The snapshot file as the widget program reads it: any bytes either decode
// as a whole or are refused with our own error, and what decodes and can be
// written again reads back the same.
#include "FuzzSupport.h"
#include "services/snapshot/PowerSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const PowerSnapshot snapshot = PowerSnapshot::fromJson(Fuzz::bytes(data, size));
        Fuzz::require(snapshot.generated.isValid(), "a decoded snapshot has its time");
        (void)snapshot.fresh(snapshot.generated);
        QByteArray written;
        // Instants outside years 1 to 9999 in UTC are readable but not writable.
        Fuzz::refusalAllowed([&] { written = snapshot.toJson(); });
        if (!written.isEmpty())
            Fuzz::require(Fuzz::readsBack([&] { return PowerSnapshot::fromJson(written); },
                                          "a written snapshot reads back") == snapshot,
                          "a snapshot reads back unchanged");
    });
    return 0;
}
