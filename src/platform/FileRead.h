#pragma once

#include <QByteArray>
#include <QString>

// Whole files read without blocking and within a bound: only a regular file
// is opened for reading (a link to one is followed unless refused), never a
// folder, socket or device, nor a FIFO unless asked, and a file larger than
// its limit is refused without being held in memory.
namespace FileRead {

enum class Links
{
    Follow,
    Refuse,
};

enum class Pipes
{
    Refuse,
    // A FIFO is read as its writer sends, its open waiting for one: for a
    // file the user picked, never for a data file.
    Wait,
};

enum class Failure
{
    None,
    // The system refused; `code` is its errno.
    System,
    // A link where links are refused.
    Link,
    Folder,
    // A FIFO, a socket or a device.
    NotRegular,
    TooLarge,
};

struct Result
{
    QByteArray bytes;
    Failure failure = Failure::None;
    int code = 0;
    qint64 limit = 0;

    bool read() const { return failure == Failure::None; }
    // Why the file was not read, as a German sentence; empty when it was.
    QString reason() const;
};

// Far above any file the program writes, and little enough to hold in memory.
constexpr qint64 defaultLimit = 64 * 1024 * 1024;

// Reads the file at path, at most limit bytes. Qt resource paths (":/…") are
// read through QFile.
Result whole(const QString& path, qint64 limit, Links links = Links::Follow, Pipes pipes = Pipes::Refuse);

} // namespace FileRead
