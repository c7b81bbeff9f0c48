#include "JsonCompare.h"
#include "ScratchVault.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"
#include "data/Replica.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

namespace {

const QString kOwnNode = QStringLiteral("own");

Json vaultJson(const std::string& id, const std::string& title, const std::string& content = "c")
{
    Vault v = Vault::create(toQString(title));
    v.id = toQString(id);
    v.content = toQString(content);
    return v.toJson();
}

} // namespace

// The Replica over a real zava.db in a temporary folder.
class TestReplica : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchVault> m_vault;
    LocalDatabase* m_db = nullptr;
    std::unique_ptr<Replica> m_replica;

    // Another client's change, made directly on the database as the server would.
    void foreignPut(const Json& record)
    {
        QVERIFY(m_db->execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("other"), record).success);
    }

    void startReplica()
    {
        m_replica = std::make_unique<Replica>(StoreCall(*m_db, kOwnNode, false));
        auto started = m_replica->start();
        QTRY_VERIFY(started.isFinished());
        started.waitForFinished(); // rethrows a failure
    }

    int rowsInDatabase()
    {
        return int(m_db->execute(DbAction::Load, QStringLiteral("vault"), kOwnNode, nullptr).records->size());
    }

private slots:
    void init()
    {
        m_vault = std::make_unique<ScratchVault>();
        m_db = &m_vault->database();
    }

    void cleanup()
    {
        m_replica.reset();
        m_db = nullptr;
        m_vault.reset();
    }

    void startLoadsEverything()
    {
        foreignPut(vaultJson("a", "A"));
        QVERIFY(m_db->execute(DbAction::Put, QStringLiteral("category"), kOwnNode,
                              Category::create(QStringLiteral("c")).toJson())
                    .success);
        startReplica();
        QCOMPARE(m_replica->list<Vault>().size(), 1);
        QCOMPARE(m_replica->list<Category>().size(), 1);
        QCOMPARE(m_replica->currentCommitId(), m_db->lastCommitId());
    }

    void putsAreDelayedAndCoalesced()
    {
        startReplica();
        // A delay far longer than the pauses below, so that a slow machine cannot let a write slip in between.
        m_replica->setWriteDelay(1500);
        QSignalSpy commits(m_db, &LocalDatabase::committed);
        QSignalSpy changes(m_replica.get(), &Replica::changed);
        auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("t1")));

        QElapsedTimer clock;
        clock.start();
        m_replica->put(vault);
        QCOMPARE(m_replica->list<Vault>().size(), 1); // in memory at once
        // Each put starts the wait again: the later ones come while the first one's wait is well under way.
        QTRY_VERIFY(clock.elapsed() >= 100);
        vault->title = QStringLiteral("t2");
        m_replica->put(vault);
        QTRY_VERIFY(clock.elapsed() >= 200);
        vault->title = QStringLiteral("t3");
        m_replica->put(vault);
        const qint64 lastPut = clock.elapsed();
        QCOMPARE(commits.size(), 0);
        QCOMPARE(m_replica->pendingWriteCount(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(commits.size(), 1, 10000);
        QVERIFY(clock.elapsed() - lastPut >= m_replica->writeDelay() * 95 / 100); // coarse timers may be 5 % early
        QCOMPARE(commits[0][0].value<Commit>().params["title"], Json("t3")); // the last state
        QCOMPARE(rowsInDatabase(), 1);

        // Our own Commit only moves the position: the three puts made three change events, nothing more.
        QCOMPARE(m_replica->currentCommitId(), commits[0][0].value<Commit>().commitId);
        QTRY_COMPARE(m_replica->writesInFlight(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changes.size(), 3);
    }

    void writesOfDifferentRecordsAreIndependent()
    {
        startReplica();
        QSignalSpy commits(m_db, &LocalDatabase::committed);
        m_replica->put(std::make_shared<Vault>(Vault::create(QStringLiteral("a"))));
        m_replica->put(std::make_shared<Vault>(Vault::create(QStringLiteral("b"))));
        QTRY_COMPARE(commits.size(), 2);
    }

    void foreignCommitsAreApplied()
    {
        foreignPut(vaultJson("a", "A"));
        foreignPut(vaultJson("b", "B"));
        startReplica();
        QSignalSpy changes(m_replica.get(), &Replica::changed);

        foreignPut(vaultJson("b", "B2")); // known id: replaced in place
        QCOMPARE(m_replica->list<Vault>().size(), 2);
        QCOMPARE(m_replica->list<Vault>()[1]->title, QStringLiteral("B2"));
        foreignPut(vaultJson("c", "C")); // new id: appended
        QCOMPARE(m_replica->list<Vault>().size(), 3);
        QCOMPARE(m_replica->list<Vault>()[2]->id, QStringLiteral("c"));
        QVERIFY(m_db->execute(DbAction::Delete, QStringLiteral("vault"), QStringLiteral("other"), "a").success);
        QCOMPARE(m_replica->list<Vault>().size(), 2);
        QCOMPARE(m_replica->list<Vault>()[0]->id, QStringLiteral("b"));
        QCOMPARE(changes.size(), 3);
        QCOMPARE(m_replica->currentCommitId(), m_db->lastCommitId());

        // An import's batch carries its records as texts: applied in place like any other list, no reload.
        QVERIFY(m_db->putBatchTexts(
                        QStringLiteral("other"),
                        std::vector<LocalDatabase::BatchList> {
                            { QStringLiteral("vault"), { vaultJson("b", "B3").dump(), vaultJson("d", "D").dump() } } })
                    .success);
        QCOMPARE(m_replica->list<Vault>().size(), 3);
        QCOMPARE(m_replica->list<Vault>()[0]->title, QStringLiteral("B3"));
        QCOMPARE(m_replica->list<Vault>()[2]->id, QStringLiteral("d"));
        QCOMPARE(changes.size(), 4);
        QCOMPARE(changes.last()[0].value<ReplicaChange>().kind, ReplicaChange::Upserted);
        QCOMPARE(m_replica->currentCommitId(), m_db->lastCommitId());
    }

    void commitRules()
    {
        startReplica();
        const QString at = m_replica->currentCommitId();
        QSignalSpy changes(m_replica.get(), &Replica::changed);

        // A Commit already reflected is ignored.
        m_replica->apply(Commit { at, QStringLiteral("x"), QStringLiteral("other"), QStringLiteral("vault"),
                                  QStringLiteral("put"), vaultJson("z", "Z") });
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changes.size(), 0);
        QVERIFY(m_replica->list<Vault>().isEmpty());

        // A Commit naming an unknown collection cannot be applied: the position stays.
        m_replica->apply(Commit { QStringLiteral("n1"), at, QStringLiteral("other"), QStringLiteral("nothing"),
                                  QStringLiteral("put"), vaultJson("z", "Z") });
        QCOMPARE(m_replica->currentCommitId(), at);

        // One that skips a Commit reloads; afterwards the position is that Commit's id.
        foreignPut(vaultJson("d", "D")); // seen and applied
        m_replica->apply(Commit { QStringLiteral("later"), QStringLiteral("missed"), QStringLiteral("other"),
                                  QStringLiteral("vault"), QStringLiteral("put"), vaultJson("never", "N") });
        QTRY_COMPARE(m_replica->currentCommitId(), QStringLiteral("later"));
        QCOMPARE(m_replica->list<Vault>().size(), 1); // the reload shows what the database holds
        QCOMPARE(m_replica->list<Vault>()[0]->id, QStringLiteral("d"));
        QCOMPARE(changes.last()[0].value<ReplicaChange>().kind, ReplicaChange::Reloaded);
    }

    void cutCopyKeepsTheFullTextInMemory()
    {
        const std::string full(80, 'x');
        foreignPut(vaultJson("a", "A", full));
        startReplica();
        Json cut = vaultJson("a", "A2", full.substr(0, 50));
        cut["lazyFields"] = "content";
        cut["loaded"] = false;
        m_replica->apply(Commit { QStringLiteral("next"), m_replica->currentCommitId(), QStringLiteral("other"),
                                  QStringLiteral("vault"), QStringLiteral("put"), cut });
        const auto held = m_replica->list<Vault>()[0];
        QCOMPARE(held->title, QStringLiteral("A2"));
        QCOMPARE(held->content, toQString(full));
        QVERIFY(held->loaded);
    }

    void putManyTouchesBeforeWriting()
    {
        foreignPut(vaultJson("a", "A"));
        startReplica();
        auto held = m_replica->list<Vault>()[0];
        const Timestamp before = held->updatedAt;
        QSignalSpy commits(m_db, &LocalDatabase::committed);
        auto done = m_replica->putMany<Vault>({ held, std::make_shared<Vault>(Vault::create(QStringLiteral("B"))) });
        QVERIFY(held->updatedAt > before);
        QCOMPARE(m_replica->list<Vault>().size(), 2);
        QCOMPARE(commits.size(), 1); // one call, no delayed writes
        QCOMPARE(commits[0][0].value<Commit>().params[0]["updatedAt"], Json(toStdString(held->updatedAt.toString())));
        QCOMPARE(m_replica->pendingWriteCount(), 0);
        QTRY_VERIFY(done.isFinished());
        QCOMPARE(commits.size(), 1);
    }

    void deleteDropsAPendingWrite()
    {
        startReplica();
        auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("gone")));
        m_replica->put(vault);
        auto done = m_replica->remove(vault);
        QTRY_VERIFY(done.isFinished());
        QCOMPARE(m_replica->pendingWriteCount(), 0);
        m_replica->flushPendingWrites();
        QTRY_COMPARE(m_replica->writesInFlight(), 0);
        QCOMPARE(rowsInDatabase(), 0); // the delayed write did not bring it back
    }

    void pendingWritesSurviveTheEnd()
    {
        startReplica();
        auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("late")));
        m_replica->put(vault);
        QCOMPARE(m_replica->pendingWriteCount(), 1);
        m_replica.reset(); // as when the program quits or the screens restart
        QCOMPARE(rowsInDatabase(), 1);
    }

    // Rows another program or a later version wrote, which this one cannot read: left out and reported once,
    // never in the way of the rest, and never touched.
    void unreadableRecordsAreSkipped()
    {
        foreignPut(vaultJson("good", "G"));
        const QString path = m_db->databasePath();
        m_db->closeConnection();
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(
                         db,
                         "INSERT INTO store VALUES ('flag','vault','{\"id\":\"flag\",\"onTop\":\"yes\"}','a','a');"
                         "INSERT INTO store VALUES ('date','vault','{\"id\":\"date\",\"createdAt\":\"a\"}','a','a');"
                         "INSERT INTO store VALUES ('text','vault','{not json','a','a');",
                         nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        m_replica = std::make_unique<Replica>(StoreCall(*m_db, kOwnNode, false));
        QSignalSpy skipped(m_replica.get(), &Replica::recordsSkipped);
        auto started = m_replica->start();
        QTRY_VERIFY(started.isFinished());
        started.waitForFinished();
        QCOMPARE(m_replica->list<Vault>().size(), 1);
        QCOMPARE(m_replica->list<Vault>()[0]->id, QStringLiteral("good"));
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped[0][0].toInt(), 3);
        QCOMPARE(rowsInDatabase(), 3); // the store's load leaves out only the text that is not JSON...
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM store", -1, &st, nullptr);
        sqlite3_step(st);
        QCOMPARE(sqlite3_column_int(st, 0), 4); // ...but every row is still stored
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // put() of an object the list no longer holds (the screen kept it across another client's change) takes
    // the place of the record with its id instead of adding a second one.
    void staleObjectReplacesItsRecord()
    {
        foreignPut(vaultJson("a", "A"));
        foreignPut(vaultJson("b", "B"));
        startReplica();
        const auto stale = m_replica->list<Vault>()[0];
        foreignPut(vaultJson("a", "A from elsewhere"));
        QVERIFY(m_replica->list<Vault>()[0] != stale);
        stale->title = QStringLiteral("A edited");
        m_replica->put(stale);
        QCOMPARE(m_replica->list<Vault>().size(), 2);
        QCOMPARE(m_replica->list<Vault>()[0], stale);
        QTRY_COMPARE(m_replica->pendingWriteCount(), 0);
        QCOMPARE(m_db->execute(DbAction::Get, QStringLiteral("vault"), kOwnNode, "a").data["title"], Json("A edited"));
    }

    // Another client's change arriving while our write of the same record waits: memory, disk and every
    // follower end on one version. A put from elsewhere reached the store before our write will, so ours wins;
    // a deletion wins over our write.
    void delayedWriteRacingAForeignChange_data()
    {
        QTest::addColumn<QString>("foreign");
        QTest::addColumn<bool>("reloadToo");
        QTest::addColumn<QString>("endTitle"); // empty: the record is gone everywhere
        QTest::newRow("put from elsewhere") << "put" << false << "mine";
        QTest::newRow("put from elsewhere, then a missed Commit") << "put" << true << "mine";
        QTest::newRow("delete from elsewhere") << "delete" << false << "";
        QTest::newRow("delete from elsewhere, then a missed Commit") << "delete" << true << "";
    }

    void delayedWriteRacingAForeignChange()
    {
        QFETCH(QString, foreign);
        QFETCH(bool, reloadToo);
        QFETCH(QString, endTitle);
        foreignPut(vaultJson("a", "original"));
        startReplica();
        QSignalSpy commits(m_db, &LocalDatabase::committed);

        auto mine = m_replica->find<Vault>(QStringLiteral("a"));
        mine->title = QStringLiteral("mine");
        m_replica->put(mine);
        if (foreign == QLatin1String("put"))
            foreignPut(vaultJson("a", "theirs"));
        else
            QVERIFY(m_db->execute(DbAction::Delete, QStringLiteral("vault"), QStringLiteral("other"), "a").success);
        if (reloadToo) {
            // A gap in the chain reloads every list while the write still waits.
            auto reloaded = m_replica->reload();
            QTRY_VERIFY(reloaded.isFinished());
        }
        QTRY_COMPARE(m_replica->pendingWriteCount(), 0);
        QTRY_COMPARE(m_replica->writesInFlight(), 0);
        QCoreApplication::sendPostedEvents();

        const auto held = m_replica->find<Vault>(QStringLiteral("a"));
        const Json stored = m_db->execute(DbAction::Get, QStringLiteral("vault"), kOwnNode, "a").data;
        if (endTitle.isEmpty()) {
            QVERIFY(!held);
            QCOMPARE(stored, Json());
            QCOMPARE(commits.size(), 1); // the deletion only: our write did not bring the record back
            return;
        }
        QVERIFY(held);
        QCOMPARE(held->title, endTitle);
        QCOMPARE(stored["title"], Json(toStdString(endTitle)));
        // What other followers received last for this record is the same version.
        QCOMPARE(commits.last()[0].value<Commit>().params["title"], Json(toStdString(endTitle)));
        QCOMPARE(m_replica->currentCommitId(), m_db->lastCommitId());
    }

    // A copy whose long texts were cut by the load is made whole before anyone edits it, so an edit keeps
    // the whole text.
    void cutCopyIsFetchedWholeBeforeEditing()
    {
        const std::string full = std::string(70, 'x') + "END";
        Json stored = vaultJson("a", "A", full);
        stored["lazyFields"] = "content";
        foreignPut(stored);
        startReplica();
        QCOMPARE(m_replica->list<Vault>()[0]->content.size(), 50);
        QVERIFY(!m_replica->list<Vault>()[0]->loaded);

        QSignalSpy changes(m_replica.get(), &Replica::changed);
        auto fetched = m_replica->fetchFull<Vault>(QStringLiteral("a"));
        QTRY_VERIFY(fetched.isFinished());
        const auto whole = fetched.result();
        QCOMPARE(whole, m_replica->list<Vault>()[0]);
        QVERIFY(whole->loaded);
        QCOMPARE(whole->content, toQString(full));
        QCOMPARE(changes.size(), 1);

        whole->content += QStringLiteral(" edited");
        m_replica->put(whole);
        QTRY_COMPARE(m_replica->pendingWriteCount(), 0);
        const Json saved = m_db->execute(DbAction::Get, QStringLiteral("vault"), kOwnNode, "a").data;
        QCOMPARE(saved["content"], Json(full + " edited"));
    }

    // On another device's vault the Replica waits for the live channel: the first opening synchronises and
    // completes the start; Commits arrive through the channel; the channel goes with the Replica.
    void remoteStartFollowsTheLiveChannel()
    {
        foreignPut(vaultJson("v1", "first"));
        int calls = 0;
        StoreCall::RemoteBranch remote
            = [this, &calls](const QString& collection, DbAction action, const Json& params) {
                  ++calls;
                  return QtFuture::makeReadyFuture(m_db->execute(action, collection, kOwnNode, params));
              };
        StoreCall::LiveHandlers channel;
        QPointer<QObject> channelObject;
        StoreCall::LiveChannel live = [&](StoreCall::LiveHandlers handlers) {
            channel = std::move(handlers);
            auto object = std::make_unique<QObject>();
            channelObject = object.get();
            return object;
        };
        auto replica = std::make_unique<Replica>(StoreCall(*m_db, kOwnNode, true, remote, live));
        QSignalSpy online(replica.get(), &Replica::connectionChanged);
        QFuture<void> started = replica->start();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!started.isFinished());
        QCOMPARE(calls, 0);

        channel.onOpen();
        QTRY_VERIFY(started.isFinished());
        started.waitForFinished();
        QCOMPARE(replica->list<Vault>().size(), 1);
        QCOMPARE(online.takeFirst().at(0).toBool(), true);

        // The device's Commits, as its live channel hands them on.
        connect(m_db, &LocalDatabase::committed, replica.get(), [&](const Commit& c) { channel.onCommit(c); });
        foreignPut(vaultJson("v2", "second"));
        QCOMPARE(replica->list<Vault>().size(), 2);

        channel.onFailure();
        QCOMPARE(online.takeFirst().at(0).toBool(), false);
        // A reopening synchronises again; nothing was missed, so nothing reloads.
        const int before = calls;
        channel.onOpen();
        QTRY_COMPARE(online.size(), 1);
        QCOMPARE(calls, before + 1);

        QVERIFY(channelObject);
        replica.reset();
        QVERIFY(!channelObject);
    }

    // A delayed write the data source refuses is said (writeFailed), sooner or later after it was sent; the change
    // stays in memory. A refused code is said the same way, for the owner to send the user to the login.
    void refusedWriteIsReported_data()
    {
        QTest::addColumn<bool>("answeredAtOnce");
        QTest::addColumn<QString>("type");
        QTest::newRow("answered at once") << true << "AppException";
        QTest::newRow("answered later") << false << "AppException";
        QTest::newRow("refused code") << false << "AuthError";
    }

    void refusedWriteIsReported()
    {
        QFETCH(bool, answeredAtOnce);
        QFETCH(QString, type);
        foreignPut(vaultJson("v1", "first"));
        StoreCall::RemoteBranch remote = [&](const QString& collection, DbAction action, const Json& params) {
            if (action != DbAction::Put)
                return QtFuture::makeReadyFuture(m_db->execute(action, collection, kOwnNode, params));
            const AppException refusal = type == QLatin1String("AuthError")
                ? AppException::authError()
                : AppException::general(QStringLiteral("disk full"));
            if (answeredAtOnce)
                return QtFuture::makeExceptionalFuture<ApiResponse>(std::make_exception_ptr(refusal));
            auto later = std::make_shared<QPromise<ApiResponse>>();
            later->start();
            QTimer::singleShot(0, [later, refusal] {
                later->setException(std::make_exception_ptr(refusal));
                later->finish();
            });
            return later->future();
        };
        StoreCall::LiveHandlers channel;
        StoreCall::LiveChannel live = [&](StoreCall::LiveHandlers handlers) {
            channel = std::move(handlers);
            return std::make_unique<QObject>();
        };
        Replica replica(StoreCall(*m_db, kOwnNode, true, remote, live));
        QFuture<void> started = replica.start();
        channel.onOpen();
        QTRY_VERIFY(started.isFinished());
        QSignalSpy refused(&replica, &Replica::writeFailed);
        auto edited = std::make_shared<Vault>(*replica.find<Vault>(QStringLiteral("v1")));
        edited->title = QStringLiteral("typed");
        replica.put(edited);
        replica.flushPendingWrites();
        QTRY_COMPARE(refused.size(), 1);
        try {
            std::rethrow_exception(refused[0][0].value<std::exception_ptr>());
        } catch (const AppException& e) {
            QCOMPARE(e.type(), type);
        }
        QCOMPARE(replica.find<Vault>(QStringLiteral("v1"))->title, QStringLiteral("typed"));
    }

    void failingStoreReachesTheCaller()
    {
        // A database that cannot be opened: its folder lies below a plain file.
        QFile blocker(QDir(m_vault->folder()).filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = blocker.fileName() + QStringLiteral("/data");
        LocalDatabase broken(QStringLiteral("zava"), [folder] { return folder; });
        Replica replica(StoreCall(broken, kOwnNode, false));
        auto started = replica.start();
        QTRY_VERIFY(started.isFinished());
        try {
            started.waitForFinished();
            QFAIL("the start should have failed");
        } catch (const AppException& e) {
            QCOMPARE(e.type(), QStringLiteral("AppException"));
            QVERIFY2(e.message().contains(QStringLiteral("opening the database")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestReplica)
#include "TestReplica.moc"
