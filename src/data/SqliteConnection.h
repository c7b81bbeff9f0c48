#pragma once

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class SqliteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A small RAII layer over the SQLite C API: one connection, prepared statements with positional parameters
// and columns read by name.
class SqliteConnection
{
public:
    class Statement
    {
    public:
        Statement(SqliteConnection& connection, const std::string& sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        void bindText(int index, std::string_view text); // 1-based
        void bindNull(int index);
        bool step(); // true while a row is available; throws on error
        void reset(); // ready to run again with new parameters
        int columnIndex(const char* name) const; // -1 when the result has no such column
        std::string_view columnText(int column) const;
        bool isText(int column) const; // false for a number, a blob or null

    private:
        [[noreturn]] void fail() const;
        SqliteConnection& m_connection;
        std::string m_sql;
        sqlite3_stmt* m_stmt = nullptr;
    };

    enum class Mode { ReadWrite, ReadOnly };

    // Opens for reading and writing, creating the file if missing; or only for reading an existing file.
    // Throws SqliteError naming "opening the database".
    explicit SqliteConnection(const QString& path, Mode mode = Mode::ReadWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(const std::string& sql); // statement without parameters
    const QString& path() const { return m_path; }
    std::string lastError() const;

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};
