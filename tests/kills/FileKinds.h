#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

// The file kinds the program writes, each saved and loaded through its
// store's own code, for the kill test (enlumo-kill-test). A kind works in a
// folder of its own: HOME and the XDG folders point below it, so stores that
// find their files themselves find them there.
namespace FileKinds {

struct Kind
{
    QString name;
    // Saves version n of the whole state (every file of one save together)
    // through the store's own save. Runs in a worker that may be killed at any
    // instant; throws on a failure.
    std::function<void(const QString& folder, int version)> save;
    // Reads the folder back through the store's own load, as the next start
    // would, and returns the version the whole state is. Throws (any
    // std::exception) when the state is no whole version: unreadable, refused,
    // or a mix of two versions.
    std::function<int(const QString& folder)> load;
    // The files a state may consist of, as globs of paths relative to the
    // folder ("Enlumo/*.json"). Any other file after a load is a leftover.
    QStringList files;
    // Whether the folder holds what the next load completes (a journal, a
    // restore swapped halfway); may wait for a repair already under way.
    // While it does, the load is killed too, at instants spread over its
    // length. Unset for kinds whose load repairs nothing.
    std::function<bool(const QString& folder)> repairs = {};
    // What the save marks with within(), for the count of kills that hit it
    // ("between the renames"); empty when it marks nothing.
    QString window = {};
};

// From a save in the worker: whether the instant now lies in the kind's window.
void within(bool inside);
// Whether this is a worker that its kill may reach now (not the test, nor a
// worker before it answered that it is ready).
bool awaitsKill();
// The worker's flag that within() sets, once its kill may come.
void markWindowIn(std::atomic<int>* flag);

// Registers a kind (from a static Registration in the kind's own file).
void add(Kind kind);
const std::vector<Kind>& all();
const Kind* find(const QString& name);

struct Registration
{
    explicit Registration(Kind kind) { add(std::move(kind)); }
};

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME below the
// folder ("home", "home/.local/share", "home/.config", "home/.cache").
void useFolder(const QString& folder);

// Throws with the text when the condition does not hold.
void require(bool condition, const QString& what);

// "<word> <number>" at the start of text: the number, or throws.
int numberAfter(const QString& word, const QString& text);

// The backup beside path holds the file's version `version` or `previous`
// (a kill between the copy and the replace leaves the file's own bytes
// there), whole: holds(bytes, v) tells whether the bytes are version v. With
// no previous version (-1) there may be none.
void requireBackup(const QString& path, int version, int previous,
                   const std::function<bool(const QByteArray& bytes, int version)>& holds);
// The same where every version has one byte form.
void requireBackupBytes(const QString& path, int version, int previous,
                        const std::function<QByteArray(int version)>& bytesOf);

// Globs for every file below prefix, up to depth folders down.
QStringList below(const QString& prefix, int depth);

} // namespace FileKinds
