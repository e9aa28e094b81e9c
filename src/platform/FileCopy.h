#pragma once

#include <filesystem>

// Single files as a backup takes them: opened without following a link and
// without blocking.
namespace FileCopy {

// Copies the regular file source into the new file destination, which must not exist yet:
// a copy-on-write clone where the file system offers one, else the bytes;
// with the source's mode (plus owner read and write) and modification time,
// and on the disk before it returns. Returns 0, or the errno of the failure.
int cloneOrCopy(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace FileCopy
