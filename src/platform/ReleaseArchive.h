#pragma once

#include "AppError.h"

#include <QString>

// The release archive "Enlumo-<version>.tar.xz" that holds a bundle folder.
namespace ReleaseArchive {

// Unpacks the archive into the existing, empty folder: permission bits kept,
// owners not restored, and nothing written outside the folder (no ".."
// component, no absolute path, no link that leads out, nothing through a
// link). Throws FileError with the reader's complaint.
void extract(const QString& archive, const QString& folder);

// Takes the write bits off every folder of the tree (links not followed), so
// no entry can be added, removed or renamed; file modes stay as unpacked,
// since the bundle's signature lists them.
void makeReadOnly(const QString& folder);

// Gives the owner write access to the folders back, so the tree can be removed.
void makeWritable(const QString& folder);

} // namespace ReleaseArchive
