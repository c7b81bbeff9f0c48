#include "../server/ServerFixture.h"
#include "FutureWait.h"
#include "data/Replica.h"
#include "data/Vault.h"
#include "net/client/RemoteLink.h"
#include "net/transport/ApiClient.h"

#include <QPromise>
#include <QTest>

namespace {

// Holds back one client's next put: either before it is sent (it reaches the server late) or after (the
// server has it, the client hears so late).
struct Gate
{
    enum class Hold { Nothing, Request, Answer };
    Hold hold = Hold::Nothing;
    std::function<void()> release;
};

// One copy of the program on the device's vault: its Replica follows the device over the real routes and the
// real live channel.
struct Client
{
    Client(ServerFixture& device, const QString& nodeId)
    {
        const QString address = device.base(QStringLiteral("127.0.0.1"));
        const QString code = device.code();
        api = std::make_unique<ApiClient>([address] { return address; }, [code] { return code; });
        const StoreCall::RemoteBranch branch = RemoteLink::storeBranch(*api, nodeId);
        auto gated = [branch, gate = gate](const QString& collection, DbAction action,
                                           const Json& params) -> QFuture<ApiResponse> {
            const Gate::Hold hold
                = action == DbAction::Put ? std::exchange(gate->hold, Gate::Hold::Nothing) : Gate::Hold::Nothing;
            if (hold == Gate::Hold::Nothing)
                return branch(collection, action, params);
            auto promise = std::make_shared<QPromise<ApiResponse>>();
            promise->start();
            auto pass = [promise](QFuture<ApiResponse> answer) {
                answer.then([promise](QFuture<ApiResponse> done) {
                    try {
                        promise->addResult(done.result());
                    } catch (...) {
                        promise->setException(std::current_exception());
                    }
                    promise->finish();
                });
            };
            if (hold == Gate::Hold::Request) {
                gate->release = [=] { pass(branch(collection, action, params)); };
            } else {
                const QFuture<ApiResponse> sent = branch(collection, action, params);
                gate->release = [=] { pass(sent); };
            }
            return promise->future();
        };
        replica = std::make_unique<Replica>(StoreCall(
            *device.database, nodeId, true, gated,
            RemoteLink::liveChannel([address] { return address; }, [code] { return code; }, PayloadCipher(), [] {})));
    }

    QString content(const QString& id) const
    {
        const auto vault = replica->find<Vault>(id);
        return vault ? vault->content : QStringLiteral("<missing>");
    }

    // What typing into the notes does: a changed copy handed to the Replica, written at once here.
    void type(const QString& id, const QString& content)
    {
        auto edited = std::make_shared<Vault>(*replica->find<Vault>(id));
        edited->content = content;
        replica->put(edited);
        replica->flushPendingWrites();
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<Replica> replica;
};

} // namespace

// Two copies of the program typing into the same entry of one device, over a real server on loopback: every
// copy ends on what the device stores, and that is the write that reached it last.
class TestTwoClients : public QObject
{
    Q_OBJECT

    static QString stored(ServerFixture& device, const QString& id)
    {
        const ApiResponse answer = device.database->execute(DbAction::Get, QStringLiteral("vault"),
                                                            QStringLiteral("test"), Json(id.toStdString()));
        return answer.data.is_object() ? QString::fromStdString(answer.data.value("content", std::string()))
                                       : QStringLiteral("<missing>");
    }

private slots:
    void lastWriteToReachTheDeviceWins_data()
    {
        QTest::addColumn<int>("hold");
        QTest::addColumn<QString>("winner");
        // A's write is sent after B's has been stored: A's is the last, and B follows it.
        QTest::newRow("A arrives after B") << int(Gate::Hold::Request) << "A 的输入";
        // A's write is stored before B's, but A hears so only after B's Commit: B's is the last.
        QTest::newRow("A answered after B") << int(Gate::Hold::Answer) << "B 的输入";
    }

    void lastWriteToReachTheDeviceWins()
    {
        QFETCH(int, hold);
        QFETCH(QString, winner);
        ServerFixture device;
        QVERIFY(device.start());
        Vault entry = Vault::create(QStringLiteral("共享条目"));
        entry.content = QStringLiteral("原来的备注");
        QVERIFY(
            device.database->execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("device"), entry.toJson())
                .success);

        Client a(device, QStringLiteral("aaaa"));
        Client b(device, QStringLiteral("bbbb"));
        QVERIFY(waitFor(a.replica->start()));
        QVERIFY(waitFor(b.replica->start()));
        QCOMPARE(a.content(entry.id), QStringLiteral("原来的备注"));
        QCOMPARE(b.content(entry.id), QStringLiteral("原来的备注"));

        a.gate->hold = Gate::Hold(hold);
        a.type(entry.id, QStringLiteral("A 的输入"));
        QVERIFY(a.gate->release);
        if (Gate::Hold(hold) == Gate::Hold::Answer)
            QTRY_COMPARE(stored(device, entry.id), QStringLiteral("A 的输入"));
        b.type(entry.id, QStringLiteral("B 的输入"));
        QTRY_COMPARE(stored(device, entry.id), QStringLiteral("B 的输入"));
        // B's Commit has reached A while A's write is still on its way.
        const QString last = device.database->lastCommitId();
        QTRY_COMPARE(a.replica->currentCommitId(), last);
        QCOMPARE(a.content(entry.id), QStringLiteral("A 的输入")); // not taken from under A's typing

        a.gate->release();
        QTRY_COMPARE(stored(device, entry.id), winner);
        QTRY_COMPARE(a.content(entry.id), winner);
        QTRY_COMPARE(b.content(entry.id), winner);
        QTRY_COMPARE(a.replica->currentCommitId(), device.database->lastCommitId());
        QTRY_COMPARE(b.replica->currentCommitId(), device.database->lastCommitId());
        QCOMPARE(a.content(entry.id), winner);
        QCOMPARE(b.content(entry.id), winner);
    }
};

QTEST_GUILESS_MAIN(TestTwoClients)
#include "TestTwoClients.moc"
