#include "SqliteStore.h"

#include "JsonParse.h"

#include <QFileInfo>
#include <QStringList>
#include <cstring>

const char* const SqliteStore::kCreateTable = "        CREATE TABLE IF NOT EXISTS store (\n"
                                              "            id TEXT NOT NULL PRIMARY KEY,\n"
                                              "            type TEXT NOT NULL,\n"
                                              "            value TEXT NOT NULL,\n"
                                              "            createdAt TEXT NOT NULL,\n"
                                              "            updatedAt TEXT NOT NULL\n"
                                              "        );\n"
                                              "    ";

const char* const SqliteStore::kCreateTypeIndex = "CREATE INDEX IF NOT EXISTS store_type ON store (type)";

namespace {

const std::string kReplace = "REPLACE INTO store (id, type, value, createdAt, updatedAt) VALUES (?,?,?,?,?)";
const std::string kDelete = "DELETE FROM store WHERE type=? AND id=?";

QStringList lazyFieldNames(const Json& record)
{
    auto it = record.find("lazyFields");
    if (it == record.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return {};
    return toQString(it->get_ref<const std::string&>()).split(QLatin1Char('|'));
}

// Byte length of the UTF-8 prefix holding at most `units` UTF-16 code units. A character outside the BMP
// counts two units and is never split.
size_t utf8PrefixForUtf16Units(const std::string& s, int units)
{
    size_t i = 0;
    int used = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const int cost = len == 4 ? 2 : 1;
        if (used + cost > units)
            break;
        used += cost;
        i += len;
    }
    return std::min(i, s.size());
}

void bindTimestamp(SqliteConnection::Statement& st, int index, const Json& record, const char* name)
{
    auto it = record.find(name);
    if (it == record.end() || it->is_null())
        st.bindNull(index); // refused by NOT NULL: a record cannot be stored without its timestamps
    else if (it->is_string())
        st.bindText(index, it->get_ref<const std::string&>());
    else
        st.bindText(index, it->dump());
}

} // namespace

SqliteStore::SqliteStore(QString type, QString path, std::unique_ptr<SqliteConnection>& connection)
    : m_type(std::move(type))
    , m_typeUtf8(m_type.toStdString())
    , m_path(std::move(path))
    , m_connection(connection)
{
}

SqliteConnection& SqliteStore::connection()
{
    const QString file = m_path + QStringLiteral(".db");
    // A database file replaced or removed behind our back (restore, migration) must not keep receiving writes
    // through a stale handle.
    if (m_connection && (m_connection->path() != file || !QFileInfo::exists(file)))
        m_connection.reset();
    if (!m_connection) {
        auto opened = std::make_unique<SqliteConnection>(file);
        opened->exec(kCreateTable);
        // Every load asks for one type: without an index each of them reads the whole file, and at 100,000
        // entries the loads of the few categories and settings took as long as that of the entries. Other
        // programs writing the file keep the index up to date as SQLite does for any index; without it (a
        // file we may not change) loads are slower, not wrong.
        try {
            opened->exec(kCreateTypeIndex);
        } catch (const SqliteError& e) {
            qWarning("loading without the index of record types: %s", e.what());
        }
        m_connection = std::move(opened);
    }
    return *m_connection;
}

void SqliteStore::cutLazyFields(Json& record)
{
    const QStringList names = lazyFieldNames(record);
    if (names.isEmpty())
        return;
    for (const QString& name : names) {
        auto it = record.find(name.toStdString());
        if (it == record.end() || !it->is_string())
            continue;
        auto& text = it->get_ref<std::string&>();
        text.resize(utf8PrefixForUtf16Units(text, kLazyCutLength));
    }
    record["loaded"] = false;
}

bool SqliteStore::mayNameLazyFields(std::string_view text)
{
    // In JSON text a quote inside a string is always escaped, so an unescaped "lazyFields" followed by a colon
    // is a member name (of this record or of a nested object). Only a non-empty text value can name fields.
    static constexpr std::string_view kName = "\"lazyFields\"";
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto find = [text](size_t from) -> size_t {
        // glibc's memmem is several times faster than a naive search on JSON, where quotes are everywhere.
        const void* hit = ::memmem(text.data() + from, text.size() - from, kName.data(), kName.size());
        return hit ? size_t(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
    };
    for (size_t at = find(0); at != std::string_view::npos; at = find(at + 1)) {
        size_t i = at + kName.size();
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size() || text[i] != ':')
            continue;
        ++i;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i + 1 < text.size() && text[i] == '"' && text[i + 1] != '"')
            return true;
    }
    return false;
}

RecordTexts SqliteStore::load()
{
    return loadFrom(connection(), m_typeUtf8);
}

RecordTexts SqliteStore::loadFrom(SqliteConnection& connection, const std::string& type)
{
    SqliteConnection::Statement st(connection, "SELECT * FROM store WHERE type=?");
    st.bindText(1, type);
    const int value = st.columnIndex("value");
    RecordTexts texts;
    while (st.step()) {
        const std::string_view text = st.columnText(value);
        if (!mayNameLazyFields(text)) {
            texts.emplace_back(text);
            continue;
        }
        Json record = parseJson(text, false);
        if (!record.is_object()) {
            texts.emplace_back(text); // the load leaves it out, as every text that is not an object
            continue;
        }
        cutLazyFields(record);
        texts.push_back(record.dump());
    }
    return texts;
}

Json SqliteStore::get(const QString& id)
{
    SqliteConnection::Statement st(connection(), "SELECT * FROM store WHERE type=? AND id=?");
    st.bindText(1, m_typeUtf8);
    st.bindText(2, id.toStdString());
    if (!st.step())
        return nullptr;
    const std::string_view text = st.columnText(st.columnIndex("value"));
    return parseJson(text);
}

void SqliteStore::putOne(SqliteConnection::Statement& replace, const QString& key, const Json& value)
{
    Json copy = value;
    const QStringList lazy = lazyFieldNames(copy);
    auto loaded = copy.find("loaded");
    if (!lazy.isEmpty() && loaded != copy.end() && loaded->is_boolean() && !loaded->get<bool>()) {
        // A cut copy: put the full texts back from the stored record before overwriting it.
        auto id = copy.find("id");
        const Json stored = (id != copy.end() && id->is_string()) ? get(toQString(id->get<std::string>())) : Json();
        for (const QString& name : lazy) {
            const std::string member = name.toStdString();
            auto it = copy.find(member);
            if (it == copy.end() || !it->is_string())
                continue;
            if (stored.is_object()) {
                if (auto full = stored.find(member); full != stored.end())
                    *it = *full;
            }
        }
        copy["loaded"] = true;
    }
    replace.bindText(1, key.toStdString());
    replace.bindText(2, m_typeUtf8);
    replace.bindText(3, copy.dump());
    bindTimestamp(replace, 4, copy, "createdAt");
    bindTimestamp(replace, 5, copy, "updatedAt");
    replace.step();
}

void SqliteStore::put(const QString& key, const Json& value)
{
    SqliteConnection::Statement replace(connection(), kReplace);
    putOne(replace, key, value);
}

template<typename F> void SqliteStore::inTransaction(F&& work)
{
    SqliteConnection& db = connection();
    db.exec("BEGIN IMMEDIATE");
    try {
        work(db);
        db.exec("COMMIT");
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

void SqliteStore::putMany(const QStringList& keys, const std::vector<const Json*>& values)
{
    inTransaction([&](SqliteConnection& db) {
        SqliteConnection::Statement replace(db, kReplace);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            putOne(replace, keys[i], *values[size_t(i)]);
            replace.reset();
        }
    });
}

void SqliteStore::putManyTogether(const std::vector<Rows>& rows)
{
    if (rows.empty())
        return;
    rows.front().store->inTransaction([&](SqliteConnection& db) {
        for (const Rows& part : rows) {
            if (&part.store->m_connection != &rows.front().store->m_connection)
                throw std::logic_error("a batch spans two databases");
            SqliteConnection::Statement replace(db, kReplace);
            if (part.texts) {
                for (const std::string& text : *part.texts) {
                    const Json value = Json::parse(text);
                    part.store->putOne(replace, part.keyOf(value), value);
                    replace.reset();
                }
                continue;
            }
            for (qsizetype i = 0; i < part.keys.size(); ++i) {
                part.store->putOne(replace, part.keys[i], *part.values[size_t(i)]);
                replace.reset();
            }
        }
    });
}

void SqliteStore::remove(const QString& key)
{
    SqliteConnection::Statement st(connection(), kDelete);
    st.bindText(1, m_typeUtf8);
    st.bindText(2, key.toStdString());
    st.step();
}

void SqliteStore::removeMany(const QStringList& keys)
{
    inTransaction([&](SqliteConnection& db) {
        SqliteConnection::Statement st(db, kDelete);
        for (const QString& key : keys) {
            st.bindText(1, m_typeUtf8);
            st.bindText(2, key.toStdString());
            st.step();
            st.reset();
        }
    });
}

void SqliteStore::clear()
{
    SqliteConnection::Statement st(connection(), "DELETE FROM store WHERE type=?");
    st.bindText(1, m_typeUtf8);
    st.step();
}
