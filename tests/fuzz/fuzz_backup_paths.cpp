// Paths named inside a backup: a path judged safe never leaves the folder it
// is joined to, and only safe paths are supported.
#include "FuzzSupport.h"
#include "core/BackupFiles.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = QString::fromUtf8(Fuzz::bytes(data, size));
    const bool safe = BackupFiles::safePath(path);
    if (BackupFiles::supported(path))
        Fuzz::require(safe, "a supported path is a safe one");
    if (safe) {
        const QString folder = QStringLiteral("/daten/Enlumo");
        const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + path);
        Fuzz::require(joined.startsWith(folder + QLatin1Char('/')) && joined.size() > folder.size() + 1,
                      "a safe path stays inside its folder");
        Fuzz::require(joined == folder + QLatin1Char('/') + path, "a safe path means exactly one file");
    }
    return 0;
}
