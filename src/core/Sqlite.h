#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <map>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// The one thin layer over the SQLite C API: a connection, its prepared
// statements and transactions, each released on every path. Every failure
// throws MeterError with the connection's label, ": " and SQLite's message.
namespace Sqlite {

class Connection;

// A prepared statement borrowed from its connection. Prepared statements are
// kept for the connection's lifetime and reused, so a statement run once per
// batch is parsed once; on destruction it is reset and its bindings cleared.
class Statement
{
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1; text and blobs are copied by SQLite.
    Statement& bind(int index, const QString& text);
    // Text already in UTF-8.
    Statement& bindText(int index, QByteArrayView utf8);
    Statement& bind(int index, qint64 value);
    Statement& bindBlob(int index, const QByteArray& bytes);

    // True with a row to read, false when done; anything else throws.
    bool step();
    // Steps a statement that returns no rows.
    void run();

    QString text(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;
    QByteArray blob(int column) const;
    // The column's bytes in SQLite's memory, valid until the next step.
    QByteArrayView view(int column) const;

private:
    friend class Connection;
    // A kept statement has its connection's in-use mark; any other is
    // finalized on destruction.
    Statement(Connection& connection, sqlite3_stmt* handle, bool* inUse);

    Connection* m_connection;
    sqlite3_stmt* m_handle;
    bool* m_inUse;
};

class Connection
{
public:
    // Opens read-write, creating the file when missing, in serialized
    // threading mode. A failure throws MeterError(openFailure).
    Connection(const QString& path, QString label, const QString& openFailure);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setBusyTimeout(int milliseconds);
    // Runs one or more statements, ignoring their rows.
    void execute(const char* sql);
    // SQLite's primary result code of the last failure thrown (SQLITE_BUSY,
    // ...), kept as it was when thrown: statements reset while the exception
    // unwinds would leave SQLite's own code at SQLITE_OK.
    int lastErrorCode() const;
    // The whole text must be one statement.
    Statement prepare(const char* sql);
    // Rows changed by the last statement.
    int changes() const;

    [[noreturn]] void fail() const;

private:
    friend class Statement;

    struct Cached
    {
        sqlite3_stmt* handle = nullptr;
        bool inUse = false;
    };

    sqlite3* m_db = nullptr;
    QString m_label;
    mutable int m_failure = 0;
    std::map<std::string, Cached, std::less<>> m_statements;
};

// BEGIN on construction; rolled back on destruction unless committed. A
// failing rollback is ignored: the error that caused it is what counts.
class Transaction
{
public:
    enum class Mode
    {
        // Takes the write lock only at the first write; a reader's fixed view.
        Deferred,
        // Takes the write lock at once, waiting up to the busy time-out.
        Immediate,
    };

    Transaction(Connection& connection, Mode mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

} // namespace Sqlite
