#pragma once

#include <QString>
#include <sys/types.h>

// A synced file survives a power cut only once the folder that lists it was
// synced too: a rename, a new file or a new folder is a change of the folder.
// Every rename into the data folder, the shared container or the settings
// folder goes through here, so that a save that reports success is on disk.
namespace FileSync {

// Syncs the folder's list of names. False with errno set.
bool syncFolder(const QString& folder);

// Syncs the bytes of a file written by other means. False with errno set.
bool syncFile(const QString& path);

enum class Existing
{
    // Fails with EEXIST when `to` exists, as QDir::rename does.
    Refuse,
    // Replaces the file at `to` in one step.
    Replace,
    // Swaps the two, both of which exist, in one step; EINVAL where the file
    // system cannot.
    Exchange,
};

// Renames, then syncs the folder that now lists `to` and, when it is another
// one, the folder that listed `from`. False with errno set; `renamed`, when
// given, tells whether the names changed, as they have when only a sync
// after the rename failed.
bool rename(const QString& from, const QString& to, Existing existing = Existing::Refuse,
            bool* renamed = nullptr);

// Creates the folder with its missing parents, each new one synced into its
// parent. False with errno set.
bool makeFolders(const QString& folder);

// Syncs every folder of a tree, its root included: for a tree built under a
// temporary name, whose files their writers synced, before it is renamed
// into place. False with errno set.
bool syncTree(const QString& root);

// The system calls by which saves reach the disk, called through this table
// so that a test can watch their order; the C library's own otherwise.
struct Calls
{
    ssize_t (*write)(int, const void*, size_t);
    int (*fdatasync)(int);
    int (*fsync)(int);
    int (*renameat2)(int, const char*, int, const char*, unsigned int);
};
extern Calls calls;

} // namespace FileSync
