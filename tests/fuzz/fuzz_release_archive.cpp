// A release archive handed to the helper: whatever it holds, unpacking it
// writes nothing outside the folder it is unpacked into.
#include "FuzzSupport.h"
#include "platform/ReleaseArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

// Every exit returns 0, so a temporary file that can't be opened ends the run quietly instead of
// counting as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QTemporaryDir root;
    const QString archive = root.path() + QStringLiteral("/in.tar.xz");
    {
        // The inner block closes the file before extraction: QFile buffers writes, and its
        // destructor flushes them, so extract finds the whole input at the path.
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QString folder = root.path() + QStringLiteral("/out");
    QDir().mkpath(folder);
    Fuzz::refusalAllowed([&] { ReleaseArchive::extract(archive, folder); });
    // Hidden and System make dot files and dangling links show up as well. The default sorting is
    // by name, which puts "in.tar.xz" before "out".
    const QStringList top =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    Fuzz::require(top == (QStringList{QStringLiteral("in.tar.xz"), QStringLiteral("out")}),
                  "nothing is written beside the folder");
    ReleaseArchive::makeReadOnly(folder);
    ReleaseArchive::makeWritable(folder);
    return 0;
}
