#include "LocalDatabase.h"

#include "BoxStore.h"
#include "Identifier.h"
#include "LegacyStore.h"
#include "SqliteStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>

namespace {

// Collection names reach us from the network; they name box files, so only plain names are accepted.
bool isPlainName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(name).hasMatch();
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
{
}

LocalDatabase::~LocalDatabase() = default;

QString LocalDatabase::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString LocalDatabase::databasePath() const
{
    return QDir::cleanPath(m_folder()) + QLatin1Char('/') + m_name + QStringLiteral(".db");
}

void LocalDatabase::closeConnection()
{
    m_connection.reset();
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

void LocalDatabase::emitCommit(const QString& nodeId, const QString& collection, DbAction action, const Json& params)
{
    Commit commit { newBase24Id(), m_lastCommitId, nodeId, collection, dbActionName(action), params };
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
    if (!isPlainName(name))
        return ApiResponse::failure(QStringLiteral("unknown collection: ") + name);

    std::unique_ptr<Store> store = chooseStore(name);
    try {
        switch (action) {
        case DbAction::Stat:
            break;
        case DbAction::Load:
            return ApiResponse::okRecords(std::make_shared<const RecordTexts>(store->load()));
        case DbAction::Get:
            return ApiResponse::ok(store->get(requireText(params, "the id")));
        case DbAction::Put: {
            const QString key = recordKey(params);
            emitCommit(nodeId, name, action, params);
            store->put(key, params);
            return ApiResponse::ok();
        }
        case DbAction::PutMany: {
            QStringList keys;
            std::vector<const Json*> values;
            for (const Json& record : requireList(params)) {
                keys.push_back(recordKey(record));
                values.push_back(&record);
            }
            emitCommit(nodeId, name, action, params);
            store->putMany(keys, values);
            return ApiResponse::ok(Json(std::vector<std::nullptr_t>(values.size(), nullptr)));
        }
        case DbAction::Delete: {
            const QString id = requireText(params, "the id");
            emitCommit(nodeId, name, action, params);
            store->remove(id);
            return ApiResponse::ok();
        }
        case DbAction::DeleteMany: {
            QStringList ids;
            for (const Json& id : requireList(params))
                ids.push_back(requireText(id, "an id"));
            emitCommit(nodeId, name, action, params);
            store->removeMany(ids);
            return ApiResponse::ok(Json(std::vector<std::nullptr_t>(size_t(ids.size()), nullptr)));
        }
        case DbAction::Clear:
            emitCommit(nodeId, name, action, params);
            store->clear();
            return ApiResponse::ok();
        }
    } catch (const std::exception& e) {
        return ApiResponse::failure(QString::fromUtf8(e.what()));
    }
    return ApiResponse::failure(QStringLiteral("unknown action"));
}
