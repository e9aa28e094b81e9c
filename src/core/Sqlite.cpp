/*
 * Wraps SQLite handles so that C++ scopes release them and error codes become exceptions. A
 * connection keeps one prepared statement per SQL text and lends it out as a Statement; the caller
 * binds, steps and reads columns, and destruction hands the statement back for the next use.
 * Errors from binding, stepping and preparing meet in one function that records the code and
 * throws. Transactions run through the same statement cache. Statements and transactions point
 * into their connection, so they must be gone before it is.
 */
#include "Sqlite.h"

#include "MeterError.h"

#include <sqlite3.h>

namespace Sqlite {

Statement::Statement(Connection& connection, sqlite3_stmt* handle, bool* inUse)
    : m_connection(&connection), m_handle(handle), m_inUse(inUse)
{
}

// The moved-from statement keeps its in-use pointer, but its null handle makes the destructor
// return early, so the loan ends just once.
Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_handle(other.m_handle), m_inUse(other.m_inUse)
{
    other.m_handle = nullptr;
}

Statement::~Statement()
{
    if (!m_handle)
        return;
    if (!m_inUse) {
        sqlite3_finalize(m_handle);
        return;
    }
    // The reset ends the running query and lets go of its locks; bindings survive a reset and
    // would otherwise reach the next borrower. The in-use mark falls last, when the statement is
    // ready to lend.
    sqlite3_reset(m_handle);
    sqlite3_clear_bindings(m_handle);
    *m_inUse = false;
}

Statement& Statement::bind(int index, const QString& text)
{
    return bindText(index, text.toUtf8());
}

Statement& Statement::bindText(int index, QByteArrayView utf8)
{
    if (sqlite3_bind_text64(m_handle, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        m_connection->fail();
    return *this;
}

Statement& Statement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_handle, index, value) != SQLITE_OK)
        m_connection->fail();
    return *this;
}

Statement& Statement::bindBlob(int index, const QByteArray& bytes)
{
    // An empty QByteArray may have a null data pointer, which SQLite binds as
    // NULL; a zero-length blob keeps NOT NULL columns satisfied.
    const int result = bytes.isEmpty() ? sqlite3_bind_zeroblob(m_handle, index, 0)
                                       : sqlite3_bind_blob64(m_handle, index, bytes.constData(),
                                                             sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        m_connection->fail();
    return *this;
}

bool Statement::step()
{
    switch (sqlite3_step(m_handle)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        m_connection->fail();
    }
}

void Statement::run()
{
    while (step()) {
    }
}

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    // The length is read after the text call, so it counts the UTF-8 bytes of the converted value.
    // A NULL column gives a null pointer and length 0, hence a null QString.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_handle, column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(m_handle, column);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_handle, column) == SQLITE_NULL;
}

QByteArray Statement::blob(int column) const
{
    return view(column).toByteArray();
}

QByteArrayView Statement::view(int column) const
{
    // The pointer first: asking for the size before it may convert the value.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_handle, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_handle, column));
}

Connection::Connection(const QString& path, QString label, const QString& openFailure)
    : m_label(std::move(label))
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails; it must be closed.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw MeterError::invalid(openFailure);
    }
}

Connection::~Connection()
{
    // SQLite refuses to close a connection that still has unfinalized statements, so the cached
    // ones go first.
    for (auto& [sql, cached] : m_statements)
        sqlite3_finalize(cached.handle);
    sqlite3_close(m_db);
}

void Connection::setBusyTimeout(int milliseconds)
{
    if (sqlite3_busy_timeout(m_db, milliseconds) != SQLITE_OK)
        fail();
}

int Connection::lastErrorCode() const
{
    return m_failure;
}

void Connection::execute(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

Statement Connection::prepare(const char* sql)
{
    // Looks the text up without building a std::string. The map's nodes stay in place when others
    // are added, so a Statement can hold a pointer to its entry's in-use mark.
    auto found = m_statements.find(std::string_view(sql));
    if (found == m_statements.end())
        found = m_statements.emplace(sql, Cached{}).first;
    Cached& cached = found->second;
    if (cached.handle && !cached.inUse) {
        cached.inUse = true;
        return Statement(*this, cached.handle, &cached.inUse);
    }

    // The same text already running (a nested use) gets a statement of its own.
    const bool keep = !cached.handle;
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const int result =
        sqlite3_prepare_v3(m_db, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &handle, &tail);
    // Text with only blanks or a comment prepares successfully but yields no handle, hence the
    // separate message. A fresh cache entry is erased on failure, so no entry without a handle
    // stays behind.
    if (result != SQLITE_OK || !handle) {
        sqlite3_finalize(handle);
        if (keep)
            m_statements.erase(found);
        if (result == SQLITE_OK)
            throw MeterError::invalid(m_label + QStringLiteral(": leere Anweisung."));
        fail();
    }
    // After "SELECT 1;\n" the tail is "\n" and is accepted. Only blanks and newlines are skipped,
    // so even a trailing comment counts as a second statement.
    while (tail && (*tail == ' ' || *tail == '\n'))
        ++tail;
    if (tail && *tail) {
        sqlite3_finalize(handle);
        if (keep)
            m_statements.erase(found);
        throw MeterError::invalid(m_label + QStringLiteral(": mehr als eine Anweisung."));
    }
    if (!keep)
        return Statement(*this, handle, nullptr);
    cached.handle = handle;
    cached.inUse = true;
    return Statement(*this, handle, &cached.inUse);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

void Connection::fail() const
{
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
    m_failure = sqlite3_errcode(m_db) & 0xff;
    throw MeterError::invalid(m_label + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
}

// Prepared once per connection like every other statement: a writer runs
// them for each batch.
Transaction::Transaction(Connection& connection, Mode mode) : m_connection(connection)
{
    m_connection.prepare(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN").run();
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    // An exception leaving a destructor would end the program.
    try {
        m_connection.prepare("ROLLBACK").run();
    } catch (const MeterError&) {
    }
}

void Transaction::commit()
{
    m_connection.prepare("COMMIT").run();
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

} // namespace Sqlite
