#pragma once

#include "SqliteConnection.h"
#include "Store.h"

#include <functional>
#include <memory>
#include <string>

// One collection's rows of the table `store` in <path>.db.
class SqliteStore : public Store
{
public:
    static const char* const kCreateTable;
    static const char* const kCreateTypeIndex;
    static constexpr int kLazyCutLength = 50; // UTF-16 code units kept of a lazy field by load

    // `connection` is the database's connection slot, shared between actions; it is (re)opened at first use.
    SqliteStore(QString type, QString path, std::unique_ptr<SqliteConnection>& connection);

    RecordTexts load() override;
    // The records of `type` as load() gives them, read through `connection`.
    static RecordTexts loadFrom(SqliteConnection& connection, const std::string& type);
    Json get(const QString& id) override;
    void put(const QString& key, const Json& value) override;
    void remove(const QString& key) override;
    void clear() override;
    void putMany(const QStringList& keys, const std::vector<const Json*>& values) override;
    void removeMany(const QStringList& keys) override;

    // Several collections' records in one transaction of their shared connection: every record is written or
    // none. The stores must share one connection slot.
    struct Rows
    {
        SqliteStore* store;
        QStringList keys;
        std::vector<const Json*> values;
        // Records given as their JSON texts instead of keys and values: each is parsed only while it is written,
        // and `keyOf` gives its key, throwing for a record that may not be stored.
        const std::vector<std::string>* texts = nullptr;
        std::function<QString(const Json&)> keyOf = {};
    };
    static void putManyTogether(const std::vector<Rows>& rows);

    // Cuts the record's lazy fields to their first 50 code units and marks it not loaded.
    static void cutLazyFields(Json& record);
    // False only when the record's text certainly names no lazy field; then it needs no parsing on load.
    static bool mayNameLazyFields(std::string_view text);

private:
    SqliteConnection& connection();
    void putOne(SqliteConnection::Statement& replace, const QString& key, const Json& value);
    template<typename F> void inTransaction(F&& work);

    QString m_type;
    std::string m_typeUtf8;
    QString m_path;
    std::unique_ptr<SqliteConnection>& m_connection;
};
