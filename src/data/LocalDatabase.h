#pragma once

#include "ApiResponse.h"
#include "Commit.h"
#include "DbAction.h"
#include "SqliteConnection.h"
#include "Store.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// The single entry point to the local records: runs one store action on one collection, answers with an
// ApiResponse and announces every change as a Commit.
class LocalDatabase : public QObject
{
    Q_OBJECT

public:
    // `folder` yields the application-support folder; it is asked again for every action.
    explicit LocalDatabase(QString name = QStringLiteral("zava"), std::function<QString()> folder = defaultFolder,
                           QObject* parent = nullptr);
    ~LocalDatabase() override;

    static QString defaultFolder();

    // Never throws for a failing action (success false with the error's text); throws std::runtime_error only
    // when no store can be chosen, for example when the application-support folder is unknown.
    ApiResponse execute(DbAction action, const QString& name, const QString& nodeId, const Json& params);

    // Writes the records of several collections (name, list of records) as one change: in one transaction
    // where the collections share the database file, so a failure stores none of them. Announces a "putMany"
    // Commit per collection, in the order given, once everything is stored. Answers like execute.
    ApiResponse putBatch(const QString& nodeId, std::vector<std::pair<QString, Json>> lists);
    // The same with each record as its JSON text, for batches of thousands: each record is parsed only while it
    // is checked and written, and the texts move into the Commits, so the records are never held as one tree
    // of values (several times their text) nor twice.
    struct BatchList
    {
        QString name;
        std::vector<std::string> records;
    };
    ApiResponse putBatchTexts(const QString& nodeId, std::vector<BatchList> lists);

    // The key under which a record of collection `name` is stored, once it has passed the checks every write
    // passes. Throws std::runtime_error naming what is wrong: an unknown collection, a record without a key, or
    // one the screens could not read.
    static QString storableKey(const QString& name, const Json& record);

    const QString& name() const { return m_name; }
    const QString& lastCommitId() const { return m_lastCommitId; }
    QString databasePath() const; // folder/zava.db

    // Lets go of the database file, so that it can be read or replaced; the next action opens it again.
    void closeConnection();
    // For data replaced as a whole (import, migration): the chain of Commits goes on from a head no follower
    // has seen, so every one of them reloads instead of trusting what it holds.
    void restartChain();
    // After the data was replaced as a whole: a change that stores nothing (a putMany of no records) from a
    // restarted chain, so that every follower meets a Commit it cannot place and reloads at once, with no
    // message peers do not already know.
    void announceReplaced(const QString& nodeId);

    // Starts reading every collection's records on a thread of its own, over a connection of its own: the first
    // load of each then takes what was read instead of reading again. Meant for the start, where the reading
    // runs while the window is being built. Any change, and letting go of the file, drops what was read ahead.
    // Nothing is read ahead from a folder without a database file, with legacy boxes, or with a big database.
    void readAhead();

signals:
    // After the change has been stored; a change that failed is never announced.
    void committed(const Commit& commit);

private:
    using LoadAnswers = QHash<QString, ApiResponse>;

    std::unique_ptr<Store> chooseStore(const QString& collection);
    std::optional<ApiResponse> takeReadAhead(const QString& collection);
    void dropReadAhead();
    void emitCommit(const QString& nodeId, const QString& collection, DbAction action, Json params);

    QString m_name;
    std::function<QString()> m_folder;
    QString m_lastCommitId;
    std::unique_ptr<SqliteConnection> m_connection;
    std::optional<QFuture<LoadAnswers>> m_readingAhead;
    LoadAnswers m_readAhead;
};
