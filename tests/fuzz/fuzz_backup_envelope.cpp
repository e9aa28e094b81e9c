// Backup envelopes from anywhere: inspection and restore validation refuse
// with our own errors only, and a validated backup holds exactly the files
// the inspection accepted.
#include "FuzzSupport.h"
#include "core/BackupFiles.h"
#include "recovery/BackupInspection.h"
#include "recovery/Recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    Fuzz::refusalAllowed([&] {
        const BackupInspection inspection = BackupInspection::inspect(input);
        for (const BackupEntry& entry : inspection.entries)
            Fuzz::require(BackupFiles::supported(entry.name), "only supported files get an entry");
        Fuzz::refusalAllowed([&] {
            const auto files = Recovery::validatedFiles(input);
            Fuzz::require(files.size() == inspection.entries.size(),
                          "the restore holds every inspected file");
            for (const BackupEntry& entry : inspection.entries)
                Fuzz::require(files.value(entry.name).size() == entry.bytes, "sizes agree");
        });
    });
    return 0;
}
