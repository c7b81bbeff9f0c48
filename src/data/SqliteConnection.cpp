/*
 * Wraps one SQLite handle and its prepared statements, turning each failing result code into a
 * `SqliteError` that carries the SQL text and SQLite's message. The constructor opens the file
 * read-only or read-write-create, then enables extended result codes and a busy timeout. A
 * `Statement` binds text or null, steps through rows and reads columns by index or name. It keeps
 * a reference to its connection and reads errors from it, so it must not outlive that connection.
 */
#include "SqliteConnection.h"

#include <sqlite3.h>

SqliteConnection::SqliteConnection(const QString& path, Mode mode)
    : m_path(path)
{
    const QByteArray file = path.toUtf8();
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_extended_result_codes(m_db, 1);
    // `sqlite3_open_v2` may hand back a handle even on failure; its message is used when present,
    // else the code's generic text, and the handle is closed before throwing.
    if (rc != SQLITE_OK) {
        std::string message = "Error opening the database " + file.toStdString() + ": "
            + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(message);
    }
    // Another connection's lock is waited on for up to 5000 ms before a call fails with
    // `SQLITE_BUSY`.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close(m_db);
}

std::string SqliteConnection::lastError() const
{
    return sqlite3_errmsg(m_db);
}

void SqliteConnection::exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = "Error executing " + sql + ": " + (error ? error : lastError());
        sqlite3_free(error);
        throw SqliteError(message);
    }
}

SqliteConnection::Statement::Statement(SqliteConnection& connection, const std::string& sql)
    : m_connection(connection)
    , m_sql(sql)
{
    if (sqlite3_prepare_v2(connection.m_db, sql.c_str(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        fail();
}

SqliteConnection::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteConnection::Statement::fail() const
{
    throw SqliteError("Error executing " + m_sql + ": " + m_connection.lastError());
}

void SqliteConnection::Statement::bindText(int index, std::string_view text)
{
    // `SQLITE_TRANSIENT` makes SQLite copy the bytes, so the viewed text need not outlive this
    // call.
    if (sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
}

void SqliteConnection::Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail();
}

bool SqliteConnection::Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // `fail` always throws, so no value is returned on this path.
    fail();
}

void SqliteConnection::Statement::reset()
{
    sqlite3_reset(m_stmt);
    // Reset alone keeps the old bindings; clearing sets them all to NULL before the statement is
    // reused.
    sqlite3_clear_bindings(m_stmt);
}

int SqliteConnection::Statement::columnIndex(const char* name) const
{
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        // Names match without regard to case; the first match wins, and -1 means no such column.
        if (sqlite3_stricmp(sqlite3_column_name(m_stmt, i), name) == 0)
            return i;
    }
    return -1;
}

std::string_view SqliteConnection::Statement::columnText(int column) const
{
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // A NULL column gives an empty view; the view stays valid only until the next step, reset or
    // finalize.
    if (!text)
        return {};
    return { text, size_t(sqlite3_column_bytes(m_stmt, column)) };
}

bool SqliteConnection::Statement::isText(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_TEXT;
}
