#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// A file that tells work under way from work a dead writer left: its writer
// holds a lock of the open file description on it from its creation until
// the work is done. That lock ends with the writer and tells two threads of
// one process apart; a PID is reused and differs between PID namespaces, and
// a classic fcntl lock belongs to the whole process. A cleaner removes what
// the file stands for only while it holds that lock itself and the name
// still names the file it locked. A writer checks the same after locking, so
// a cleaner that came between the creation and the lock makes it take another
// name: no work is ever removed while its writer lives.
//
// The lock goes when the object goes; nothing is unlinked by that alone.
class WriterLock
{
public:
    enum class State
    {
        // Ours: a new file's writer lock, or the lock of a file its writer left.
        Held,
        // Someone else's: a file of that name exists already, or a cleaner
        // came first (create); a live writer holds it, or the name now names
        // another file (takeAbandoned).
        Taken,
        // No file of that name (takeAbandoned), or none any more once locked.
        Missing,
        // error() tells why.
        Failed,
    };

    // Creates the file new, for writing, and takes its writer's lock. Taken:
    // the caller takes another name. On a file system without such locks the
    // writer holds none (and cleaners remove nothing).
    static WriterLock create(const QString& path);

    // create() under the first name that nextName() gives and that is no one
    // else's, of up to 100; path is the name tried last. Failed with EEXIST
    // when every one was taken.
    static WriterLock createUnderNewName(const std::function<QString()>& nextName, QString& path);

    // Takes the lock of a regular file whose writer is gone, for its cleaner.
    static WriterLock takeAbandoned(const QString& path);

    WriterLock(WriterLock&& other) noexcept;
    WriterLock& operator=(WriterLock&& other) noexcept;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    // The errno of a failure.
    int error() const { return m_error; }
    // The open file while held, for the writer's bytes.
    int fd() const { return m_fd; }

    // Unlinks the name while the lock is still held; before release(), so
    // that no cleaner can take the name in between.
    void remove();
    // Closes the file, and the lock goes with it.
    void release();

private:
    WriterLock(State state, int fd, QByteArray name, int error);

    State m_state;
    int m_fd;
    QByteArray m_name;
    int m_error;
};
