/*
 * Unpacks a tar archive with libarchive and switches the write bits of a folder tree off or on.
 * Extraction is one loop that takes an entry's header, checks its name, type and link target,
 * moves its path below the destination, and then copies its data from reader to writer. Any
 * failure throws FileError and leaves what was already written in place. The mode switch is a
 * separate recursive walk shared by makeReadOnly and makeWritable.
 */
#include "ReleaseArchive.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace ReleaseArchive {

namespace {

// The deleters free the libarchive handles on every way out of extract, thrown errors included.
struct ReaderDeleter
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter
{
    void operator()(archive* writer) const { archive_write_free(writer); }
};

FileError failure(archive* handle, const QString& what)
{
    // libarchive may have no text for a failure, so a null reason falls back to a fixed one.
    const char* reason = handle ? archive_error_string(handle) : nullptr;
    return FileError(
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(reason ? reason : "unknown error")));
}

// Whether a link stored at `entry` (relative to the folder) with this target
// stays inside the folder.
bool linkStaysInside(const QString& entry, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // Starts from the folders above the link and walks the target as text. For "a/b/link", the
    // target "../c" goes from a/b to a and then a/c, while "../../../x" runs out of folders at the
    // third step and is refused. The entry needs at least one component, or removeLast has nothing
    // to take.
    QStringList depth = entry.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    depth.removeLast();
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (depth.isEmpty())
                return false;
            depth.removeLast();
        } else {
            depth.append(part);
        }
    }
    return true;
}

void changeModes(const QByteArray& path, bool writable)
{
    struct stat status;
    // lstat looks at a link itself, so links are skipped instead of followed; a path that cannot
    // be examined is skipped silently.
    if (::lstat(path.constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return;
    if (S_ISDIR(status.st_mode)) {
        // The owner needs read and search permission before the folder can be listed and its
        // children reached, so this comes ahead of opendir.
        if (writable)
            ::chmod(path.constData(), (status.st_mode & 07777) | S_IWUSR | S_IXUSR | S_IRUSR);
        if (DIR* directory = ::opendir(path.constData())) {
            while (const dirent* entry = ::readdir(directory)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    changeModes(path + '/' + entry->d_name, writable);
            }
            ::closedir(directory);
        }
    }
    // Only folders lose their write bits: nothing can be added, removed or
    // renamed, while the files keep the modes their signature lists.
    if (!S_ISDIR(status.st_mode))
        return;
    // Read-only turns 0775 into 0555, and writable turns 0555 into 0755: only the owner's write
    // bit comes back, not the group's.
    const mode_t mode = status.st_mode & 07777;
    ::chmod(path.constData(), writable ? (mode | S_IWUSR) : (mode & ~static_cast<mode_t>(0222)));
}

} // namespace

void extract(const QString& archivePath, const QString& folder)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        throw FileError(QStringLiteral("Archiv-Leser nicht verfügbar."));
    // Any compression libarchive supports is accepted, but only tar as the format inside.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    // The SECURE options make libarchive itself refuse ".." and writing through symbolic links, in
    // addition to the checks in the loop.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                          ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) !=
        ARCHIVE_OK)
        throw failure(reader.get(), archivePath);

    // Entries are written below the resolved folder, so the path checks see
    // no link above it; absolute entry names are refused before that.
    const QString root = QDir(folder).canonicalPath();
    // canonicalPath is empty for a folder that does not exist.
    if (root.isEmpty())
        throw FileError(QStringLiteral("%1 fehlt.").arg(folder));
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // Even a mere warning from the reader ends the extraction.
        if (next != ARCHIVE_OK)
            throw failure(reader.get(), archivePath);

        // Falls back to the raw name when no UTF-8 form is available; if both are null, the name
        // is empty and refused below.
        const QString name =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        // Whole components are compared, so "a..b" passes while "a/../b" is refused.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) ||
            name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            throw FileError(QStringLiteral("%1: unzulässiger Pfad %2").arg(archivePath, name));
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            throw FileError(
                QStringLiteral("%1: %2 ist weder Datei, Ordner noch Link").arg(archivePath, name));
        // libarchive marks a hard link by its target name and not by a file type, so the type test
        // above does not cover it.
        if (archive_entry_hardlink(entry))
            throw FileError(QStringLiteral("%1: harter Link %2").arg(archivePath, name));
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, QString::fromUtf8(target)))
                throw FileError(QStringLiteral("%1: Link %2 führt aus dem Archiv").arg(archivePath, name));
        }
        // Whoever unpacks owns the files; set-id bits are never kept.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_uid(entry, ::getuid());
        archive_entry_set_gid(entry, ::getgid());
        // With the root "/opt/x", the entry "app/bin" becomes "/opt/x/app/bin"; a link's target
        // stays as stored.
        archive_entry_set_pathname_utf8(entry, (root + QLatin1Char('/') + name).toUtf8().constData());

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw failure(writer.get(), name);
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // The block belongs to the reader and is valid only until its next read, so it is
                // written at once. The offset lets sparse files keep their holes.
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    throw failure(reader.get(), name);
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    throw failure(writer.get(), name);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw failure(writer.get(), name);
    }
    // Closing applies folder modes and times that libarchive puts off until the contents are
    // written. Left to the deleter, an error here would go unnoticed.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw failure(writer.get(), folder);
}

void makeReadOnly(const QString& folder)
{
    changeModes(QFile::encodeName(folder), false);
}

void makeWritable(const QString& folder)
{
    changeModes(QFile::encodeName(folder), true);
}

} // namespace ReleaseArchive
