/*
 * Tests LocalDatabase, the store behind execute(action, collection, nodeId, params), over a
 * ScratchVault folder. The helpers also open the database file directly with sqlite3, to see what
 * is really stored or to change it the way another program would. Each successful write emits
 * committed with a Commit whose lastCommitId is the previous head, so commits form a chain; a
 * refused request emits nothing and leaves the head unchanged. Some collections are served from an
 * older Box store instead of SQLite when such a store exists, and each collection's first load may
 * be answered by readAhead until the next change.
 */
#include "DeepJson.h"
#include "JsonCompare.h"
#include "ScratchVault.h"
#include "data/BoxStore.h"
#include "data/LegacyStore.h"
#include "data/LocalDatabase.h"
#include "data/SqliteStore.h"
#include "data/Vault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The parsed timestamp is dereferenced without a check, so the literal must stay parseable.
Json record(const std::string& id, const std::string& content = "text")
{
    // Fixed timestamps, so that two calls give equal records.
    Vault v = Vault::create(QStringLiteral("title"));
    v.id = toQString(id);
    v.content = toQString(content);
    v.createdAt = v.updatedAt = *Timestamp::parse(QStringLiteral("2024-05-06T10:11:12.345678"));
    return v.toJson();
}

// Runs one statement straight on the file, as another program would.
void sqlOnFile(const QString& dbPath, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Rows of the table read straight from the file, bypassing the program.
QList<QStringList> rows(const QString& dbPath)
{
    QList<QStringList> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, type, value FROM store ORDER BY id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        out.push_back({ QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))) });
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

} // namespace

class TestLocalDatabase : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchVault> m_vault;
    LocalDatabase* m_db = nullptr;

    ApiResponse run(DbAction action, const char* name, const Json& params = nullptr)
    {
        // Every request is made as node "node1", which is what the commit assertions expect.
        return m_db->execute(action, QString::fromLatin1(name), QStringLiteral("node1"), params);
    }

private slots:
    void init()
    {
        m_vault = std::make_unique<ScratchVault>();
        m_db = &m_vault->database();
    }

    void cleanup()
    {
        m_db = nullptr;
        m_vault.reset();
    }

    void statFollowsTheCommitChain()
    {
        QSignalSpy commits(m_db, &LocalDatabase::committed);
        ApiResponse stat = run(DbAction::Stat, "category");
        QVERIFY(stat.success);
        // The chain starts from a fresh head: a follower of an earlier run never takes it for one it has seen.
        const QString start = toQString(stat.data["lastCommitId"].get<std::string>());
        QVERIFY(!start.isEmpty());
        QVERIFY(start != LocalDatabase(QStringLiteral("zava"), [] { return QString(); }).lastCommitId());
        QVERIFY(!QFileInfo::exists(m_db->databasePath())); // stat opens nothing

        QVERIFY(run(DbAction::Put, "vault", record("a")).success);
        QVERIFY(run(DbAction::Delete, "vault", "a").success);
        QCOMPARE(commits.size(), 2);
        const auto first = commits[0][0].value<Commit>();
        const auto second = commits[1][0].value<Commit>();
        QCOMPARE(first.lastCommitId, start);
        QCOMPARE(first.nodeId, QStringLiteral("node1"));
        QCOMPARE(first.name, QStringLiteral("vault"));
        QCOMPARE(first.action, QStringLiteral("put"));
        QCOMPARE(first.params, record("a"));
        // The delete links to the put's commit id, and its params are the bare id.
        QCOMPARE(second.lastCommitId, first.commitId);
        QCOMPARE(second.params, Json("a"));
        // A stat now reports the latest commit as the head.
        QCOMPARE(toQString(run(DbAction::Stat, "vault").data["lastCommitId"].get<std::string>()), second.commitId);
        const Json wire = first.toJson();
        QStringList members;
        for (const auto& [name, value] : wire.items())
            members.push_back(toQString(name));
        // The members are compared as a list, so the order of the wire form is checked too.
        QCOMPARE(members, QStringList({ "commitId", "lastCommitId", "nodeId", "name", "action", "params" }));
    }

    void putGetLoadDelete()
    {
        const Json a = record("a");
        QVERIFY(run(DbAction::Put, "vault", a).success);
        QCOMPARE(run(DbAction::Get, "vault", "a").data, a);
        // A missing id is a success with null data, not a failure.
        QCOMPARE(run(DbAction::Get, "vault", "missing").data, Json());
        QVERIFY(run(DbAction::Get, "vault", "missing").success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array({ a }));

        const auto stored = rows(m_db->databasePath());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][1], QStringLiteral("vault"));
        // The value column holds exactly the dumped JSON of the record.
        QCOMPARE(stored[0][2], toQString(a.dump()));

        QVERIFY(run(DbAction::Delete, "vault", "a").success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array());
    }

    // What is read ahead at the start answers each collection's first load and nothing after: a later load,
    // and any load after a change, reads the file again.
    void readAheadServesOnlyFirstLoadsBeforeAnyChange()
    {
        m_db->readAhead();
        QVERIFY(!QFileInfo::exists(m_db->databasePath())); // a first start: nothing to read, nothing created

        QVERIFY(run(DbAction::Put, "vault", record("a")).success);
        m_db->readAhead();
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array({ record("a") }));
        // The category load is also a first load, answered from what was read ahead.
        QCOMPARE(run(DbAction::Load, "category").dataJson(), Json::array());
        sqlOnFile(m_db->databasePath(), "DELETE FROM store");
        // The rows were deleted behind the database. The first vault load still returned "a" from
        // the read-ahead, and this second load reads the now empty file.
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array());

        // A change made after the reading started is never hidden by it.
        QVERIFY(run(DbAction::Put, "vault", record("b")).success);
        m_db->readAhead();
        QVERIFY(run(DbAction::Put, "vault", record("c")).success);
        // The put of "c" after readAhead makes the load read the file, so both "b" and "c" appear.
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array({ record("b"), record("c") }));

        // Nor one made by replacing the file (an import).
        m_db->readAhead();
        m_db->closeConnection();
        sqlOnFile(m_db->databasePath(), "DELETE FROM store");
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array());
    }

    void keyWinsOverId()
    {
        Json withKey = record("the-id");
        withKey["key"] = "the-key";
        QVERIFY(run(DbAction::Put, "vault", withKey).success);
        const auto stored = rows(m_db->databasePath());
        QCOMPARE(stored.size(), 1);
        // When a record has "key", the id column takes it instead of "id".
        QCOMPARE(stored[0][0], QStringLiteral("the-key"));
    }

    void lazyFieldsAreCutOnLoadAndMergedOnPut()
    {
        // 70 ASCII characters plus 10 CJK characters make 80 UTF-16 code units, which a load cuts
        // to 50. "missing" names a member the record lacks.
        Json full = record("a", std::string(70, 'x') + "一二三四五六七八九十"); // 80 code units
        full["lazyFields"] = "content|missing";
        QVERIFY(run(DbAction::Put, "vault", full).success);

        Json cut = run(DbAction::Load, "vault").dataJson().at(0);
        // A cut copy is marked with loaded set to false; get returns the full text.
        QCOMPARE(cut["loaded"], Json(false));
        QCOMPARE(toQString(cut["content"].get<std::string>()).size(), 50);
        QCOMPARE(cut["title"], full["title"]);
        // get is never cut
        QCOMPARE(run(DbAction::Get, "vault", "a").data["content"], full["content"]);

        cut["title"] = "renamed";
        // Putting the cut copy back keeps its new title but takes the full content from the stored
        // record, and marks it loaded.
        QVERIFY(run(DbAction::Put, "vault", cut).success);
        const Json saved = run(DbAction::Get, "vault", "a").data;
        QCOMPARE(saved["content"], full["content"]);
        QCOMPARE(saved["loaded"], Json(true));
        QCOMPARE(saved["title"], Json("renamed"));
    }

    void lazyFieldScan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("may");
        QTest::newRow("none named") << R"({"title":"t","lazyFields":""})" << false;
        QTest::newRow("no member") << R"({"title":"t"})" << false;
        QTest::newRow("named") << R"({"lazyFields":"content"})" << true;
        QTest::newRow("spaces") << R"({"lazyFields" :  "content"})" << true;
        // {"content":"\"lazyFields\":\"content\"","lazyFields":""}, written without a raw string for moc's sake
        QTest::newRow("inside a text") << "{\"content\":\"\\\"lazyFields\\\":\\\"content\\\"\",\"lazyFields\":\"\"}"
                                       << false;
        QTest::newRow("nested object") << R"({"items":[{"lazyFields":"x"}],"lazyFields":""})" << true;
    }

    // The scan may only err towards parsing: a record it lets through unparsed never names lazy fields.
    void lazyFieldScan()
    {
        QFETCH(QString, text);
        QFETCH(bool, may);
        const std::string utf8 = text.toStdString();
        // "nested object" shows that the scan may say yes when only a nested object names lazy
        // fields, while "inside a text" shows that an escaped name inside a string is not mistaken
        // for the member.
        QCOMPARE(SqliteStore::mayNameLazyFields(utf8), may);
        Json record = Json::parse(utf8);
        const Json before = record;
        SqliteStore::cutLazyFields(record);
        // Whenever the scan says no, cutting the parsed record must leave it unchanged.
        if (!may)
            QCOMPARE(record, before);
    }

    void cutCopyOfUnknownRecordKeepsItsText()
    {
        Json cut = record("new", "short");
        cut["lazyFields"] = "content";
        cut["loaded"] = false;
        // With no stored copy to merge from, the given "short" content is kept as is and loaded
        // becomes true.
        QVERIFY(run(DbAction::Put, "vault", cut).success);
        const Json saved = run(DbAction::Get, "vault", "new").data;
        QCOMPARE(saved["content"], Json("short"));
        QCOMPARE(saved["loaded"], Json(true));
    }

    void lazyCutNeverSplitsACharacter()
    {
        // 49 ASCII characters then an emoji (two code units): the emoji does not fit in 50 and is dropped whole.
        Json full = record("e", std::string(49, 'a') + "\xF0\x9F\x98\x80" + "tail");
        full["lazyFields"] = "content";
        QVERIFY(run(DbAction::Put, "vault", full).success);
        // 49 code units plus the two of the emoji make 51, which is over 50, so only the 49 'a's
        // are left.
        QCOMPARE(run(DbAction::Load, "vault").dataJson().at(0)["content"], Json(std::string(49, 'a')));
    }

    void collectionsAreIsolated()
    {
        QVERIFY(run(DbAction::Put, "vault", record("v")).success);
        QVERIFY(run(DbAction::Put, "category", record("c")).success);
        QVERIFY(run(DbAction::Put, "setting", record("s")).success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson().size(), size_t(1));
        // A get in "vault" does not find the record stored under "category".
        QCOMPARE(run(DbAction::Get, "vault", "c").data, Json());

        // Clear empties only the named collection.
        QVERIFY(run(DbAction::Clear, "vault").success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array());
        QCOMPARE(run(DbAction::Load, "category").dataJson().size(), size_t(1));
        QCOMPARE(run(DbAction::Load, "setting").dataJson().size(), size_t(1));
    }

    void deleteOfMissingIdSucceedsAndCommits()
    {
        QSignalSpy commits(m_db, &LocalDatabase::committed);
        QVERIFY(run(DbAction::Delete, "vault", "nope").success);
        // Deleting an id that is not stored still counts as a change and is announced.
        QCOMPARE(commits.size(), 1);
    }

    // A refused request stores nothing and announces nothing: other copies must never apply a change that is
    // not stored.
    void refusedRequests_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("message");
        // These valid timestamps let the rows that use them fail for a different reason.
        const QString stamps = R"("createdAt":"2024-01-01T00:00:00.000","updatedAt":"2024-01-01T00:00:00.000")";
        QTest::newRow("put without key or id") << "vault" << int(DbAction::Put) << R"({"title":"x"})"
                                               << "key";
        QTest::newRow("put of a list") << "vault" << int(DbAction::Put) << R"([1])"
                                       << "object";
        QTest::newRow("put with numeric id") << "vault" << int(DbAction::Put) << R"({"id":5})"
                                             << "text";
        QTest::newRow("putMany of an object") << "vault" << int(DbAction::PutMany) << R"({"id":"a"})"
                                              << "list";
        QTest::newRow("get with numeric id") << "vault" << int(DbAction::Get) << R"(5)"
                                             << "text";
        QTest::newRow("delete with null id") << "vault" << int(DbAction::Delete) << R"(null)"
                                             << "text";
        // The record has createdAt but no updatedAt, and the database refuses it; the message
        // mentions "executing".
        QTest::newRow("put refused by the database")
            << "vault" << int(DbAction::Put) << R"({"id":"a","createdAt":"2024-01-01T00:00:00.000"})"
            << "executing";
        QTest::newRow("vault that cannot be read: flag")
            << "vault" << int(DbAction::Put) << R"({"id":"a","onTop":"yes",)" + stamps + "}"
            << "cannot be stored";
        QTest::newRow("vault that cannot be read: date")
            << "vault" << int(DbAction::Put) << R"({"id":"a","createdAt":"a","updatedAt":"a"})"
            << "cannot be stored";
        QTest::newRow("category that cannot be read")
            << "category" << int(DbAction::Put) << R"({"id":"a","order":"first",)" + stamps + "}"
            << "cannot be stored";
        QTest::newRow("one bad record in a batch")
            << "vault" << int(DbAction::PutMany)
            << R"([{"id":"ok",)" + stamps + R"(},{"id":"bad","items":5,)" + stamps + "}]"
            << "cannot be stored";
        QTest::newRow("unknown collection") << "notes" << int(DbAction::Put) << R"({"id":"a",)" + stamps + "}"
                                            << "unknown collection";
        // A path-like name is refused like any other name that is not a known collection.
        QTest::newRow("collection name leaving the folder")
            << "../escape" << int(DbAction::Put) << R"({"id":"a",)" + stamps + "}"
            << "unknown collection";
    }

    void refusedRequests()
    {
        QFETCH(QString, collection);
        QFETCH(int, action);
        QFETCH(QString, params);
        QFETCH(QString, message);
        QSignalSpy spy(m_db, &LocalDatabase::committed);
        const QString headBefore = m_db->lastCommitId();
        const ApiResponse r
            = m_db->execute(DbAction(action), collection, QStringLiteral("node1"), Json::parse(params.toStdString()));
        QVERIFY(!r.success);
        QVERIFY2(r.message.contains(message), qPrintable(r.message));
        QCOMPARE(spy.size(), 0);
        // Besides no signal, the head is unchanged, and neither collection holds a record.
        QCOMPARE(m_db->lastCommitId(), headBefore);
        for (const char* name : { "vault", "category" })
            QCOMPARE(run(DbAction::Load, name).dataJson(), Json::array());
    }

    // Rows written by another program are left out of a load when they are not JSON objects, and stay stored.
    void loadLeavesOutTextsThatAreNotObjects()
    {
        QVERIFY(run(DbAction::Put, "vault", record("good")).success);
        // Four rows inserted directly: malformed text, a number, a truncated object, and a list
        // stored under "category".
        sqlOnFile(m_db->databasePath(),
                  "INSERT INTO store VALUES ('broken','vault','{not json','a','a');"
                  "INSERT INTO store VALUES ('number','vault','5','a','a');"
                  "INSERT INTO store VALUES ('cut','vault','{\"id\":\"cut\"','a','a');"
                  "INSERT INTO store VALUES ('other','category','[1]','a','a');");
        const ApiResponse load = run(DbAction::Load, "vault");
        QVERIFY(load.success);
        // The three bad vault rows are counted in skippedRecords, and the good one is returned;
        // the response text still parses as JSON.
        QCOMPARE(load.skippedRecords, size_t(3));
        QCOMPARE(load.dataJson(), Json::array({ record("good") }));
        QVERIFY(Json::accept(load.toJsonText()));
        QCOMPARE(run(DbAction::Load, "category").skippedRecords, size_t(1));
        // All five rows stay in the file.
        QCOMPARE(rows(m_db->databasePath()).size(), 5);
    }

    // A record nested deeper than the limit (from another program or an imported archive) is a text that is
    // not JSON: left out of a load and refused by a get, while the rest loads.
    void deepRowsAreLeftOut_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("lazy"); // a record with lazy fields is cut on load, through the tree
        for (const bool lazy : { false, true }) {
            // These depths sit around the limit of 64, plus one extreme value.
            for (const int depth : { 63, 64, 65, 200000 })
                QTest::addRow("%s, %d deep", lazy ? "lazy" : "plain", depth) << depth << lazy;
        }
    }

    void deepRowsAreLeftOut()
    {
        QFETCH(int, depth);
        QFETCH(bool, lazy);
        QVERIFY(run(DbAction::Put, "vault", record("good")).success);
        // The lists are nested inside the top-level object, so the whole record is exactly depth
        // levels deep.
        const QByteArray deep = R"({"id":"deep","title":"t",)"
            + (lazy ? R"("lazyFields":"content","content":"c",)"_ba : QByteArray()) + R"("x":)"
            + DeepJson::lists(depth - 1) + "}";
        sqlOnFile(m_db->databasePath(), "INSERT INTO store VALUES ('deep','vault','" + deep + "','a','a');");
        // 64 is the largest depth accepted: at 65 the load skips the row and the get fails with a
        // parse_error message.
        const bool accepted = depth <= 64;
        const ApiResponse load = run(DbAction::Load, "vault");
        QVERIFY(load.success);
        QCOMPARE(load.skippedRecords, size_t(accepted ? 0 : 1));
        QCOMPARE(load.records->size(), size_t(accepted ? 2 : 1));
        const ApiResponse get = run(DbAction::Get, "vault", "deep");
        QCOMPARE(get.success, accepted);
        if (!accepted)
            QVERIFY2(get.message.contains(QLatin1String("parse_error")), qPrintable(get.message));
        QVERIFY(run(DbAction::Get, "vault", "good").success);
        // The deep row is not removed from the file.
        QCOMPARE(rows(m_db->databasePath()).size(), 2);
    }

    void replacingTheDataStartsAFreshChain()
    {
        QVERIFY(run(DbAction::Put, "vault", record("a")).success);
        const QString head = m_db->lastCommitId();
        m_db->closeConnection();
        QCOMPARE(m_db->lastCommitId(), head); // reading the file (a backup) is no new chain
        // restartChain gives a new, non-empty head, and the next commit links to it instead of the
        // old one.
        m_db->restartChain();
        QVERIFY(m_db->lastCommitId() != head);
        QVERIFY(!m_db->lastCommitId().isEmpty());
        QSignalSpy commits(m_db, &LocalDatabase::committed);
        QVERIFY(run(DbAction::Put, "vault", record("b")).success);
        QVERIFY(commits[0][0].value<Commit>().lastCommitId != head);
    }

    void manyFormsAreAllOrNothing()
    {
        Json batch = Json::array({ record("a"), record("b") });
        ApiResponse r = run(DbAction::PutMany, "vault", batch);
        QVERIFY(r.success);
        // PutMany answers with one null for each record.
        QCOMPARE(r.data, Json::array({ nullptr, nullptr }));
        QCOMPARE(run(DbAction::Load, "vault").dataJson().size(), size_t(2));

        Json broken = record("c");
        broken.erase("updatedAt");
        // broken has no updatedAt, so the whole batch is refused and "d" is not written either.
        r = run(DbAction::PutMany, "vault", Json::array({ record("d"), broken }));
        QVERIFY(!r.success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson().size(), size_t(2)); // "d" was not written either

        // The unknown id "zz" does not fail DeleteMany, which still answers one null for each id.
        r = run(DbAction::DeleteMany, "vault", Json::array({ "a", "b", "zz" }));
        QVERIFY(r.success);
        QCOMPARE(r.data, Json::array({ nullptr, nullptr, nullptr }));
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array());
    }

    void unopenableDatabaseIsAFailure()
    {
        // A folder below a plain file cannot hold a database, whoever runs the test.
        QFile blocker(QDir(m_vault->folder()).filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = blocker.fileName() + QStringLiteral("/data");
        // The folder lies under a plain file, so opening fails. The load reports "opening the
        // database", and the put fails too.
        LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
        QSignalSpy commits(&db, &LocalDatabase::committed);
        const ApiResponse load = db.execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("n"), nullptr);
        QVERIFY(!load.success);
        QVERIFY2(load.message.contains(QStringLiteral("opening the database")), qPrintable(load.message));
        QVERIFY(!db.execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("n"), record("a")).success);
    }

    void unknownFolderIsRaised()
    {
        LocalDatabase db(QStringLiteral("zava"), [] { return QString(); });
        // An empty folder is raised as std::runtime_error instead of coming back as a failed
        // response.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 db.execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("n"), nullptr));
    }

    void databaseReplacedBehindTheConnection()
    {
        QVERIFY(run(DbAction::Put, "vault", record("a")).success);
        QVERIFY(QFile::remove(m_db->databasePath()));
        QVERIFY(run(DbAction::Put, "vault", record("b")).success);
        // The file was removed under the open connection; the put writes a file again, and it
        // holds only "b".
        QCOMPARE(rows(m_db->databasePath()).size(), 1);
    }

    void legacyBoxIsChosenForItsCollectionOnly()
    {
        // An older installation left its entries in folder/zava/zava_vault.
        const QString legacyFolder = QDir(m_vault->folder()).filePath(QStringLiteral("zava"));
        QVERIFY(QDir().mkpath(legacyFolder));
        {
            // A vault box left in folder/zava under the name zava_vault.
            Box& box = BoxStore::open(legacyFolder, QStringLiteral("zava_vault"));
            box.put(LegacyStore::encodeKey(QStringLiteral("old")), record("old"));
            BoxStore::close(legacyFolder, QStringLiteral("zava_vault"));
        }
        // exists also finds it when given the folder with a trailing slash and the name in upper
        // case.
        QVERIFY(BoxStore::exists(legacyFolder + QLatin1Char('/'), QStringLiteral("ZAVA_VAULT")));

        // While the box exists, the vault collection is served from it: the load, the put, the get
        // and the delete all go to the box.
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array({ record("old") }));
        QVERIFY(run(DbAction::Put, "vault", record("new")).success);
        QVERIFY(run(DbAction::Put, "category", record("c")).success);
        QCOMPARE(run(DbAction::Get, "vault", "new").data, record("new"));
        QVERIFY(run(DbAction::Delete, "vault", "old").success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array({ record("new") }));

        // Only the category went to SQLite.
        const auto stored = rows(m_db->databasePath());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][1], QStringLiteral("category"));

        // Clear empties the vault box too.
        QVERIFY(run(DbAction::Clear, "vault").success);
        QCOMPARE(run(DbAction::Load, "vault").dataJson(), Json::array());
    }

    void legacyBoxInTheDataFolderComesFirst()
    {
        {
            // A box named "setting" directly in the data folder serves the setting collection;
            // category still goes to SQLite and is empty.
            Box& box = BoxStore::open(m_vault->folder(), QStringLiteral("setting"));
            box.put(QStringLiteral("s"), record("s"));
            BoxStore::close(m_vault->folder(), QStringLiteral("setting"));
        }
        QCOMPARE(run(DbAction::Load, "setting").dataJson(), Json::array({ record("s") }));
        QCOMPARE(run(DbAction::Load, "category").dataJson(), Json::array());
    }

    void legacyKeysAreUriEncoded_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("encoded");
        // Letters, digits and the marks in the first two rows stay as they are. A space becomes
        // %20 and '/' becomes %2F while '|' is kept, and non-ASCII text is written as its UTF-8
        // bytes in upper-case hex.
        QTest::newRow("identifier") << "6aZ_-09xyz"
                                    << "6aZ_-09xyz";
        QTest::newRow("kept marks") << "a.b!c~d*e'f(g)"
                                    << "a.b!c~d*e'f(g)";
        QTest::newRow("parts") << "a b|c/d"
                               << "a%20b|c%2Fd";
        QTest::newRow("utf-8") << "密"
                               << "%E5%AF%86";
    }

    void legacyKeysAreUriEncoded()
    {
        QFETCH(QString, key);
        QFETCH(QString, encoded);
        QCOMPARE(LegacyStore::encodeKey(key), encoded);
    }
};

QTEST_GUILESS_MAIN(TestLocalDatabase)
#include "TestLocalDatabase.moc"
