#include "LocalDatabase.h"

#include "BoxStore.h"
#include "Category.h"
#include "Identifier.h"
#include "LegacyStore.h"
#include "Setting.h"
#include "SqliteStore.h"
#include "TextFields.h"
#include "Vault.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>

namespace {

Q_LOGGING_CATEGORY(lcDatabase, "zava.database")

using RecordCheck = void (*)(const Json&);

// The collections there are, each with the conversion a stored record must pass. Names reach us from the
// network and name box files, so nothing else is accepted.
RecordCheck recordCheckOf(const QString& name)
{
    if (name == QLatin1String(Category::kTypeName))
        return [](const Json& record) { Category::fromJson(record); };
    if (name == QLatin1String(Vault::kTypeName))
        return [](const Json& record) { Vault::fromJson(record); };
    if (name == QLatin1String(Setting::kTypeName))
        return [](const Json& record) { Setting::fromJson(record); };
    return nullptr;
}

// A record that the screens could not read would block every copy that loads it: refused before it is stored.
void checkRecord(RecordCheck check, const Json& record)
{
    try {
        check(record);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the record cannot be stored: ") + e.what());
    }
}

// Rows whose text is not a JSON object (written by another program, or damaged) are left out of a load, so
// that its answer is always valid JSON; they stay stored.
ApiResponse loadAnswer(RecordTexts texts, const QString& collection)
{
    // Checking is a scan of every text: a big vault shares it out in chunks over the thread pool.
    const size_t count = texts.size();
    std::vector<char> good(count, 1);
    constexpr size_t kChunk = 1024;
    std::vector<size_t> chunks;
    for (size_t from = 0; from < count; from += kChunk)
        chunks.push_back(from);
    const auto check = [&](size_t from) {
        for (size_t i = from; i < std::min(count, from + kChunk); ++i)
            good[i] = TextFields::isJsonObject(texts[i]) ? 1 : 0;
    };
    if (chunks.size() > 1)
        QtConcurrent::blockingMap(chunks, check);
    else if (!chunks.empty())
        check(0);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!good[i])
            continue;
        if (kept != i)
            texts[kept] = std::move(texts[i]);
        ++kept;
    }
    const size_t skipped = count - kept;
    texts.resize(kept);
    ApiResponse answer = ApiResponse::okRecords(std::move(texts));
    if (skipped > 0) {
        qCWarning(lcDatabase, "left out %zu stored %s record(s) whose text is not a JSON object", skipped,
                  qPrintable(collection));
        answer.skippedRecords = skipped;
        answer.skippedReason = QStringLiteral("the stored text of a %1 record is not a JSON object").arg(collection);
    }
    return answer;
}

QString requireText(const Json& value, const char* what)
{
    if (!value.is_string())
        throw std::runtime_error(std::string(what) + " must be a text, got " + value.type_name());
    return toQString(value.get_ref<const std::string&>());
}

QString recordKey(const Json& record)
{
    if (!record.is_object())
        throw std::runtime_error(std::string("a record must be a JSON object, got ") + record.type_name());
    auto key = record.find("key");
    if (key == record.end())
        key = record.find("id");
    if (key == record.end())
        throw std::runtime_error("the record has neither \"key\" nor \"id\"");
    return requireText(*key, "the record's key");
}

const Json& requireList(const Json& params)
{
    if (!params.is_array())
        throw std::runtime_error(std::string("the parameters must be a list, got ") + params.type_name());
    return params;
}

} // namespace

LocalDatabase::LocalDatabase(QString name, std::function<QString()> folder, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_folder(std::move(folder))
    , m_lastCommitId(newBase24Id())
{
}

LocalDatabase::~LocalDatabase() = default;

QString LocalDatabase::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString LocalDatabase::storableKey(const QString& name, const Json& record)
{
    const RecordCheck check = recordCheckOf(name);
    if (!check)
        throw std::runtime_error("there is no collection named " + name.toStdString());
    const QString key = recordKey(record);
    checkRecord(check, record);
    return key;
}

QString LocalDatabase::databasePath() const
{
    return QDir::cleanPath(m_folder()) + QLatin1Char('/') + m_name + QStringLiteral(".db");
}

void LocalDatabase::closeConnection()
{
    dropReadAhead();
    m_connection.reset();
}

void LocalDatabase::restartChain()
{
    dropReadAhead();
    m_lastCommitId = newBase24Id();
}

void LocalDatabase::announceReplaced(const QString& nodeId)
{
    restartChain();
    const ApiResponse answer
        = execute(DbAction::PutMany, QString::fromLatin1(Setting::kTypeName), nodeId, Json::array());
    if (!answer.success)
        qCWarning(lcDatabase, "cannot tell the followers to reload: %s", qPrintable(answer.message));
}

void LocalDatabase::readAhead()
{
    const QStringList collections { QString::fromLatin1(Category::kTypeName), QString::fromLatin1(Setting::kTypeName),
                                    QString::fromLatin1(Vault::kTypeName) };
    dropReadAhead();
    if (m_folder().isEmpty())
        return;
    // Only an existing SQLite file: a first start creates it on the screens' first load, and legacy boxes are
    // read as they always were.
    const QString path = databasePath();
    // A big vault is read as before: what a thread of its own allocates is freed back to that thread's heap
    // and cannot serve the entries built on the main thread, so its texts would stay as a second copy (+55 MiB
    // and slower at 100,000 entries, where 10,000 start 40 ms sooner).
    constexpr qint64 kReadAheadLimit = 32 * 1024 * 1024;
    const QFileInfo file(path);
    if (!file.exists() || file.size() > kReadAheadLimit)
        return;
    for (const QString& collection : collections) {
        if (!dynamic_cast<SqliteStore*>(chooseStore(collection).get()))
            return;
    }
    m_readingAhead = QtConcurrent::run([file = path, collections] {
        LoadAnswers answers;
        try {
            // Only reading: a file replaced or removed meanwhile is never created again from here.
            SqliteConnection connection(file, SqliteConnection::Mode::ReadOnly);
            for (const QString& collection : collections) {
                answers.insert(collection,
                               loadAnswer(SqliteStore::loadFrom(connection, collection.toStdString()), collection));
            }
        } catch (const std::exception& e) {
            // The first loads read the file themselves and report what fails.
            qCInfo(lcDatabase, "reading ahead failed: %s", e.what());
            answers.clear();
        }
        return answers;
    });
}

std::optional<ApiResponse> LocalDatabase::takeReadAhead(const QString& collection)
{
    if (m_readingAhead) {
        m_readAhead = m_readingAhead->takeResult();
        m_readingAhead.reset();
    }
    const auto found = m_readAhead.find(collection);
    if (found == m_readAhead.end())
        return std::nullopt;
    ApiResponse answer = std::move(found.value());
    m_readAhead.erase(found);
    return answer;
}

void LocalDatabase::dropReadAhead()
{
    // Waits for a reading still under way, so that nothing holds the file open once this returns (an archive is
    // about to read or replace it); its answers are never used.
    if (m_readingAhead) {
        m_readingAhead->waitForFinished();
        m_readingAhead.reset();
    }
    m_readAhead.clear();
}

std::unique_ptr<Store> LocalDatabase::chooseStore(const QString& collection)
{
    const QString folder = m_folder();
    if (folder.isEmpty())
        throw std::runtime_error("the application-support folder cannot be determined");
    if (BoxStore::exists(folder, collection))
        return std::make_unique<LegacyStore>(collection, folder);
    const QString legacyFolder = QDir::cleanPath(folder) + QLatin1Char('/') + m_name;
    const QString legacyBox = m_name + QLatin1Char('_') + collection;
    if (BoxStore::exists(legacyFolder, legacyBox))
        return std::make_unique<LegacyStore>(legacyBox, legacyFolder);
    return std::make_unique<SqliteStore>(collection, legacyFolder, m_connection);
}

void LocalDatabase::emitCommit(const QString& nodeId, const QString& collection, DbAction action, Json params)
{
    Commit commit { newBase24Id(), m_lastCommitId, nodeId, collection, dbActionName(action), std::move(params) };
    m_lastCommitId = commit.commitId;
    emit committed(commit);
}

ApiResponse LocalDatabase::execute(DbAction action, const QString& name, const QString& nodeId, const Json& params)
{
    if (action == DbAction::Stat) {
        Json data = Json::object();
        data["lastCommitId"] = toStdString(m_lastCommitId);
        return ApiResponse::ok(std::move(data));
    }
    const RecordCheck check = recordCheckOf(name);
    if (!check)
        return ApiResponse::failure(QStringLiteral("unknown collection: ") + name);

    if (action == DbAction::Load) {
        if (std::optional<ApiResponse> ahead = takeReadAhead(name))
            return std::move(*ahead);
    } else if (action != DbAction::Get) {
        dropReadAhead(); // it may not hold this change
    }
    std::unique_ptr<Store> store = chooseStore(name);
    try {
        switch (action) {
        case DbAction::Stat:
            break;
        case DbAction::Load:
            return loadAnswer(store->load(), name);
        case DbAction::Get:
            return ApiResponse::ok(store->get(requireText(params, "the id")));
        case DbAction::Put: {
            const QString key = recordKey(params);
            checkRecord(check, params);
            store->put(key, params);
            emitCommit(nodeId, name, action, params);
            return ApiResponse::ok();
        }
        case DbAction::PutMany: {
            QStringList keys;
            std::vector<const Json*> values;
            for (const Json& record : requireList(params)) {
                keys.push_back(recordKey(record));
                checkRecord(check, record);
                values.push_back(&record);
            }
            store->putMany(keys, values);
            emitCommit(nodeId, name, action, params);
            return ApiResponse::ok(Json(std::vector<std::nullptr_t>(values.size(), nullptr)));
        }
        case DbAction::Delete: {
            const QString id = requireText(params, "the id");
            store->remove(id);
            emitCommit(nodeId, name, action, params);
            return ApiResponse::ok();
        }
        case DbAction::DeleteMany: {
            QStringList ids;
            for (const Json& id : requireList(params))
                ids.push_back(requireText(id, "an id"));
            store->removeMany(ids);
            emitCommit(nodeId, name, action, params);
            return ApiResponse::ok(Json(std::vector<std::nullptr_t>(size_t(ids.size()), nullptr)));
        }
        case DbAction::Clear:
            store->clear();
            emitCommit(nodeId, name, action, params);
            return ApiResponse::ok();
        }
    } catch (const std::exception& e) {
        return ApiResponse::failure(QString::fromUtf8(e.what()));
    }
    return ApiResponse::failure(QStringLiteral("unknown action"));
}

ApiResponse LocalDatabase::putBatch(const QString& nodeId, std::vector<std::pair<QString, Json>> lists)
{
    std::vector<BatchList> texts;
    try {
        for (auto& [name, records] : lists) {
            BatchList list { name, {} };
            for (const Json& record : requireList(records))
                list.records.push_back(record.dump());
            records = Json(); // held once, as text
            texts.push_back(std::move(list));
        }
    } catch (const std::exception& e) {
        return ApiResponse::failure(QString::fromUtf8(e.what()));
    }
    return putBatchTexts(nodeId, std::move(texts));
}

ApiResponse LocalDatabase::putBatchTexts(const QString& nodeId, std::vector<BatchList> lists)
{
    try {
        std::vector<std::unique_ptr<Store>> stores;
        std::vector<SqliteStore::Rows> rows;
        for (const BatchList& list : lists) {
            const RecordCheck check = recordCheckOf(list.name);
            if (!check)
                return ApiResponse::failure(QStringLiteral("unknown collection: ") + list.name);
            stores.push_back(chooseStore(list.name));
            SqliteStore::Rows part { dynamic_cast<SqliteStore*>(stores.back().get()), {}, {} };
            part.texts = &list.records;
            part.keyOf = [check](const Json& record) {
                const QString key = recordKey(record);
                checkRecord(check, record);
                return key;
            };
            rows.push_back(std::move(part));
        }
        dropReadAhead();
        const bool oneFile = std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.store != nullptr; });
        if (oneFile) {
            // Each record is parsed, checked and written in turn; one that fails undoes the transaction.
            SqliteStore::putManyTogether(rows);
        } else {
            // Legacy boxes know no transactions: every record is checked first, then each collection written on
            // its own, as their putMany does.
            std::vector<std::vector<Json>> values(rows.size());
            std::vector<QStringList> keys(rows.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                for (const std::string& text : *rows[i].texts) {
                    values[i].push_back(Json::parse(text));
                    keys[i].push_back(rows[i].keyOf(values[i].back()));
                }
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                std::vector<const Json*> pointers;
                for (const Json& v : values[i])
                    pointers.push_back(&v);
                stores[i]->putMany(keys[i], pointers);
            }
        }
        rows.clear(); // they point into the lists
        for (BatchList& list : lists) {
            Commit commit { newBase24Id(), m_lastCommitId, nodeId, list.name, dbActionName(DbAction::PutMany), Json() };
            commit.recordTexts = std::make_shared<const std::vector<std::string>>(std::move(list.records));
            m_lastCommitId = commit.commitId;
            emit committed(commit);
        }
        return ApiResponse::ok();
    } catch (const std::exception& e) {
        return ApiResponse::failure(QString::fromUtf8(e.what()));
    }
}
