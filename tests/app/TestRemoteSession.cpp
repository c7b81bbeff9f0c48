/*
 * Tests RemoteSession and the address rules it builds on, partly as pure functions and partly
 * against a LoopbackHttpServer on 127.0.0.1. initTestCase points QSettings and the local data
 * folder at a temporary directory, then wires LocalDatabase, NavigationService, RestartHost,
 * AuthCodeHolder, ApiClient and RemoteSession once for every test. The ApiClient gets the data
 * address and the held code through callbacks rather than fixed values, so the address last passed
 * to RestartHost::restart decides which device a request reaches. Before each test, init empties
 * the recent list and restarts on the local address, so no test sees another's history or remote
 * mode. Futures from the session are awaited with waitFor, and signal spies record toasts,
 * restarts, key renewals and navigation.
 */
#include "FutureWait.h"
#include "LoopbackHttpServer.h"
#include "app/AppInfo.h"
#include "app/AuthCodeHolder.h"
#include "app/DataLocation.h"
#include "app/NavigationService.h"
#include "app/RecentAddresses.h"
#include "app/RemoteAddress.h"
#include "app/RemoteSession.h"
#include "app/RestartHost.h"
#include "data/ApiResponse.h"
#include "data/LocalDatabase.h"
#include "net/transport/ApiClient.h"
#include "net/transport/AuthCode.h"
#include "net/transport/PayloadCipher.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Lets QTest::addColumn and QFETCH carry an optional match in infoAnswer_data, where an empty
// optional stands for an answer that cannot be read at all.
Q_DECLARE_METATYPE(std::optional<RemoteAddress::Match>)

// The rules of connecting to another device, and the session's checks and login against a real HTTP endpoint
// on 127.0.0.1.
class TestRemoteSession : public QObject
{
    Q_OBJECT

    // A home folder named in Chinese, as on many users' machines: the local data address then cannot key AES,
    // and nothing sent to another device may depend on it.
    QTemporaryDir m_dir { QDir::tempPath() + QStringLiteral("/张三-XXXXXX") };
    // Created in initTestCase in the order listed, because each later object takes references to
    // the earlier ones; the session, built last, holds on to the client, code holder, host and
    // navigation.
    std::unique_ptr<LocalDatabase> m_database;
    std::unique_ptr<NavigationService> m_navigation;
    std::unique_ptr<RestartHost> m_host;
    std::unique_ptr<AuthCodeHolder> m_code;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<RemoteSession> m_session;
    // Used only to decrypt what the session sends and to encrypt the loopback device's replies,
    // always keyed with the device's address.
    PayloadCipher m_cipher;

    // The toasts of the session since the spy was made, as "top:<text>" or "bottom:<text>".
    static QStringList toasts(const QSignalSpy& spy)
    {
        // Spy entries hold the toast text at argument 0 and its Place at argument 1; anything
        // other than Top is written as bottom.
        QStringList shown;
        for (const QList<QVariant>& toast : spy) {
            const bool top = toast.at(1).value<RemoteSession::Place>() == RemoteSession::Place::Top;
            shown << (top ? QStringLiteral("top:") : QStringLiteral("bottom:")) + toast.at(0).toString();
        }
        return shown;
    }

    // An address on which nothing listens.
    static QString deadAddress()
    {
        // Listening on port 0 lets the system pick a free port; the probe closes when it goes out
        // of scope at the return, so the address names a port with no listener.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }

    // Restarting on the local URI brings dataUri back to the local folder and takes the session
    // out of remote mode.
    void backToLocal() { m_host->restart(DataLocation::instance().localUri()); }

private slots:
    void initTestCase()
    {
        // Must run before any QSettings object is created, so that preferences and the recent list
        // are written under the temporary directory and not the user's real configuration.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        QCoreApplication::setOrganizationName(QStringLiteral("qingwu"));
        QCoreApplication::setApplicationName(QStringLiteral("zava-test"));
        // The local folder is set before init, so localUri is derived from the Chinese-named
        // temporary path.
        DataLocation::instance().setLocalFolder(m_dir.filePath(QStringLiteral("data")));
        DataLocation::instance().init(std::nullopt);
        const QString folder = DataLocation::instance().localFolder();
        // The folder is captured by value once, so the database keeps the local folder even after
        // dataUri moves to a device.
        m_database = std::make_unique<LocalDatabase>(QStringLiteral("zava"), [folder] { return folder; });
        m_navigation = std::make_unique<NavigationService>();
        m_host = std::make_unique<RestartHost>(*m_database, *m_navigation);
        m_code = std::make_unique<AuthCodeHolder>(QStringLiteral("com.qingwu.zava.test"));
        // Both lambdas are evaluated at request time: a later restart or setCode changes the
        // target and the auth_code header without rebuilding the client.
        m_api = std::make_unique<ApiClient>([] { return DataLocation::instance().dataUri(); },
                                            [this] { return m_code->code(); });
        m_session = std::make_unique<RemoteSession>(*m_api, *m_code, *m_host, *m_navigation, AppInfo());
    }

    void init()
    {
        // Removes only the recent-list key; other settings from earlier tests stay.
        QSettings().remove(QString::fromLatin1(RecentAddresses::kKey));
        // Resets any remote mode a failed assertion in the previous test may have left behind.
        backToLocal();
    }

    // ---- Pure rules

    void normalise_data()
    {
        // Each row pairs what a user types with the address normalise must return; a missing
        // scheme becomes http, one trailing slash goes, and the default port of the scheme is
        // dropped.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::newRow("bare with slash") << "192.168.1.5:7788/"
                                         << "http://192.168.1.5:7788";
        QTest::newRow("scheme with slash") << "http://192.168.1.5:7788/"
                                           << "http://192.168.1.5:7788";
        QTest::newRow("as it should be") << "http://192.168.1.5:7788"
                                         << "http://192.168.1.5:7788";
        // Only a single trailing slash is stripped: "host//" loses one and keeps "/" as the path.
        QTest::newRow("only one slash goes") << "host//"
                                             << "http://host/";
        QTest::newRow("https stays") << "https://a.example/"
                                     << "https://a.example";
        QTest::newRow("https default port goes") << "https://[fd00::5]:443/"
                                                 << "https://[fd00::5]";
        // Port 80 is dropped only for http and port 443 only for https, so 80 survives after
        // https.
        QTest::newRow("port 80 of https stays") << "https://a.example:80"
                                                << "https://a.example:80";
        QTest::newRow("bare host") << "nas.local"
                                   << "http://nas.local";
        QTest::newRow("default port goes") << "http://192.168.1.5:80"
                                           << "http://192.168.1.5";
        QTest::newRow("default port before slash") << "nas.local:80/"
                                                   << "http://nas.local";
        QTest::newRow("default port of ipv6") << "[fd00::5]:80"
                                              << "http://[fd00::5]";
        // Checks that only a real port is dropped, not the digits 80 at the end of the host text.
        QTest::newRow("ipv6 ending in 80 keeps it") << "[fd00::80]"
                                                    << "http://[fd00::80]";
        QTest::newRow("port 8080 stays") << "nas.local:8080"
                                         << "http://nas.local:8080";
        QTest::newRow("port 800 stays") << "nas.local:800"
                                        << "http://nas.local:800";
        // The default port is removed even when a path follows it, leaving the path as typed.
        QTest::newRow("default port with path") << "nas.local:80/vault"
                                                << "http://nas.local/vault";
    }

    void normalise()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QCOMPARE(RemoteAddress::normalise(typed), address);
    }

    void validity_data()
    {
        // isValid expects an already normalised address: a missing scheme is rejected instead of
        // added.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ipv4 and port") << "http://192.168.1.5:7788" << true;
        QTest::newRow("ipv6") << "http://[::1]:7780" << true;
        QTest::newRow("name") << "http://nas.local" << true;
        QTest::newRow("fragment") << "http://nas.local#top" << false;
        QTest::newRow("no scheme") << "nas.local" << false;
        QTest::newRow("blank inside") << "http://nas local" << false;
        QTest::newRow("broken ipv6") << "http://[::1:7780" << false;
    }

    void validity()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(RemoteAddress::isValid(address), valid);
    }

    void infoAnswer_data()
    {
        using M = RemoteAddress::Match;
        QTest::addColumn<QString>("answer");
        QTest::addColumn<std::optional<M>>("match");
        // compare splits the answer into an app name and a version at a blank; only the major
        // version has to equal the expected one, so 1.9 and a bare 1 both count as Same against
        // 1.0.
        QTest::newRow("same") << "zava 1.0" << std::optional(M::Same);
        QTest::newRow("newer minor") << "zava 1.9" << std::optional(M::Same);
        QTest::newRow("no minor") << "zava 1" << std::optional(M::Same);
        QTest::newRow("next major") << "zava 2.0" << std::optional(M::OtherVersion);
        QTest::newRow("other app") << "other 1.0" << std::optional(M::OtherApp);
        // The name is compared before the version, so a foreign app with another major is still
        // OtherApp.
        QTest::newRow("name decides first") << "other 2.0" << std::optional(M::OtherApp);
        // With two blanks the name still matches but the version part is not read as major 1,
        // giving OtherVersion.
        QTest::newRow("two blanks") << "zava  1.0" << std::optional(M::OtherVersion);
        // No blank, or an empty answer, gives no match at all; checkAnswers shows that the session
        // treats this like an unreachable device.
        QTest::newRow("no blank") << "zava1.0" << std::optional<M>();
        QTest::newRow("empty") << "" << std::optional<M>();
    }

    void infoAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(std::optional<RemoteAddress::Match>, match);
        QCOMPARE(RemoteAddress::compare(answer, QStringLiteral("zava"), QStringLiteral("1.0")), match);
    }

    void recentList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("after");
        // Five entries fill the list: the tests below show that five is the most RecentAddresses
        // keeps.
        const QStringList five = { "http://e", "http://d", "http://c", "http://b", "http://a" };
        QTest::newRow("add to empty") << QStringList() << "add"
                                      << "http://a" << QStringList { "http://a" };
        QTest::newRow("add in front") << QStringList { "http://a" } << "add"
                                      << "http://b" << QStringList { "http://b", "http://a" };
        // Adding to a full list puts the new address in front and drops the last, oldest entry.
        QTest::newRow("sixth drops the oldest")
            << five << "add"
            << "http://f" << QStringList { "http://f", "http://e", "http://d", "http://c", "http://b" };
        // added does not remove duplicates; the same address is put in front again.
        QTest::newRow("same twice is listed twice") << QStringList { "http://a" } << "add"
                                                    << "http://a" << QStringList { "http://a", "http://a" };
        // removed takes out only the first equal entry, leaving later copies in place.
        QTest::newRow("remove the first equal") << QStringList { "http://a", "http://b", "http://a" } << "remove"
                                                << "http://a" << QStringList { "http://b", "http://a" };
        QTest::newRow("remove what is not there") << QStringList { "http://a" } << "remove"
                                                  << "http://x" << QStringList { "http://a" };
        // Removing from a list longer than five also trims the result to five entries, here seven
        // minus one minus the sixth-to-last overflow.
        QTest::newRow("remove cuts a long list") << QStringList { "1", "2", "3", "4", "5", "6", "7" } << "remove"
                                                 << "1" << QStringList { "2", "3", "4", "5", "6" };
    }

    void recentList()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, operation);
        QFETCH(QString, address);
        QFETCH(QStringList, after);
        // Any operation text other than "add" runs removed.
        const QStringList result = operation == QLatin1String("add") ? RecentAddresses::added(before, address)
                                                                     : RecentAddresses::removed(before, address);
        QCOMPARE(result, after);
    }

    void recentListIsStoredAsJsonTextUnderHistory()
    {
        // init removed the key, so loading starts from an empty list.
        QCOMPARE(RecentAddresses::load(), QStringList());
        RecentAddresses::store({ QStringLiteral("http://b:1"), QStringLiteral("http://a") });
        // Preferences wraps the array's JSON text as it wraps every value.
        QCOMPARE(QSettings().value(QStringLiteral("history")).toString(),
                 QStringLiteral("{\"history\":\"[\\\"http://b:1\\\",\\\"http://a\\\"]\"}"));
        QCOMPARE(RecentAddresses::load(), (QStringList { QStringLiteral("http://b:1"), QStringLiteral("http://a") }));

        // Text that is valid outer JSON but holds no JSON array inside gives an empty list instead
        // of an error.
        QSettings().setValue(QStringLiteral("history"), QStringLiteral("{\"history\":\"not json\"}"));
        QCOMPARE(RecentAddresses::load(), QStringList());
        // Text that is not JSON at all is treated the same: load returns an empty list.
        QSettings().setValue(QStringLiteral("history"), QStringLiteral("damaged"));
        QCOMPARE(RecentAddresses::load(), QStringList());
    }

    // ---- Checking a device

    void checkAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("shown");
        // Unreadable answers and HTTP errors both end in this same top toast, while a readable
        // mismatch gets a bottom toast.
        const QString unreachable = QStringLiteral("top:服务不可达，请确认服务已开启");
        QTest::newRow("same") << 200 << QByteArray("zava 1.0") << true << QStringList();
        QTest::newRow("newer minor") << 200 << QByteArray("zava 1.9") << true << QStringList();
        QTest::newRow("next major") << 200 << QByteArray("zava 2.0") << false << QStringList { "bottom:版本不匹配" };
        QTest::newRow("other app") << 200 << QByteArray("keepass 1.0") << false << QStringList { "bottom:应用不匹配" };
        QTest::newRow("no blank") << 200 << QByteArray("zava1.0") << false << QStringList { unreachable };
        // A 500 status is refused before the body is read, even though the body would match.
        QTest::newRow("error status") << 500 << QByteArray("zava 1.0") << false << QStringList { unreachable };
    }

    void checkAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(QStringList, shown);
        // The handler captures status and answer by reference, so each data row gets the server's
        // reply for that row.
        LoopbackHttpServer device([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.status = status;
            response.body = answer;
            return response;
        });
        QSignalSpy toastSpy(m_session.get(), &RemoteSession::toastRequested);
        // check returns a future that resolves once the device has answered or failed; waitFor
        // runs the event loop until then.
        const QFuture<bool> checked = m_session->check(device.address());
        QVERIFY(waitFor(checked));
        QCOMPARE(checked.result(), ok);
        QCOMPARE(toasts(toastSpy), shown);

        // POST "/info" with the encrypted "null", keyed with the device's own address (the local one, under a
        // Chinese home folder, is no AES key), and the held code.
        QVERIFY(PayloadCipher::keyFor(DataLocation::instance().localUri()).size() != 32);
        // check sends exactly one request, with no retry or second probe.
        QCOMPARE(device.requests().size(), 1);
        const auto& request = device.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/info"));
        QVERIFY(request.headers.contains("auth_code"));
        // Decrypting with the device's address, not the local one, recovers the JSON text "null"
        // that is sent as the body.
        QCOMPARE(m_cipher.decrypt(device.address(), QString::fromLatin1(request.body)), QStringLiteral("null"));
    }

    void checkRefusesWhatIsNoAddress()
    {
        QSignalSpy toastSpy(m_session.get(), &RemoteSession::toastRequested);
        // The blank inside makes the address invalid, so check fails without any request and shows
        // a bottom toast.
        const QFuture<bool> checked = m_session->check(QStringLiteral("http://nas local"));
        QVERIFY(waitFor(checked));
        QVERIFY(!checked.result());
        QCOMPARE(toasts(toastSpy), QStringList { "bottom:不是有效的远程连接地址" });
    }

    void checkOfADeadAddressSaysUnreachableAtTheTop()
    {
        QSignalSpy toastSpy(m_session.get(), &RemoteSession::toastRequested);
        // A refused connection ends in the same top toast as an unreadable answer.
        const QFuture<bool> checked = m_session->check(deadAddress());
        QVERIFY(waitFor(checked));
        QVERIFY(!checked.result());
        QCOMPARE(toasts(toastSpy), QStringList { "top:服务不可达，请确认服务已开启" });
    }

    // ---- Connecting

    void typedAddressIsNormalisedRecordedAndOpened()
    {
        LoopbackHttpServer device([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.body = "zava 1.0";
            return response;
        });
        RecentAddresses::store({ QStringLiteral("http://older") });
        const QString typed = device.address().mid(QStringLiteral("http://").size()) + QLatin1Char('/');
        QSignalSpy restarted(m_host.get(), &RestartHost::appStateChanged);
        QSignalSpy keys(m_navigation.get(), &NavigationService::keysRenewed);
        QSignalSpy mode(m_session.get(), &RemoteSession::remoteChanged);

        // connect normalises, checks, restarts on the device and records the address; the spies
        // below count each effect.
        const QFuture<bool> connected = m_session->connect(typed);
        QVERIFY(waitFor(connected));
        QVERIFY(connected.result());
        QCOMPARE(DataLocation::instance().dataUri(), device.address());
        QVERIFY(m_session->remote());
        // One restart and one key renewal per successful connection.
        QCOMPARE(restarted.size(), 1);
        QCOMPARE(keys.size(), 1);
        QVERIFY(!mode.isEmpty());
        // The new address goes in front of the stored one, as RecentAddresses::added does.
        QCOMPARE(RecentAddresses::load(), (QStringList { device.address(), QStringLiteral("http://older") }));
        // The session's own list and the stored list stay equal after connect.
        QCOMPARE(m_session->recent(), RecentAddresses::load());

        // disconnect restarts on the local address, undoing both the data address and remote mode.
        m_session->disconnect();
        QCOMPARE(DataLocation::instance().dataUri(), DataLocation::instance().localUri());
        QVERIFY(!m_session->remote());
    }

    void refusedAddressChangesNothing()
    {
        LoopbackHttpServer device([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.body = "zava 2.0";
            return response;
        });
        QSignalSpy restarted(m_host.get(), &RestartHost::appStateChanged);
        // A device answering with another major version is refused before any restart, so neither
        // the recent list nor the data address changes.
        const QFuture<bool> connected = m_session->connect(device.address());
        QVERIFY(waitFor(connected));
        QVERIFY(!connected.result());
        QCOMPARE(restarted.size(), 0);
        QCOMPARE(RecentAddresses::load(), QStringList());
        QVERIFY(!m_session->remote());
    }

    void recentAddressIsUsedAsStoredAndListStaysAsItIs()
    {
        RecentAddresses::store({ QStringLiteral("http://a"), QStringLiteral("http://b") });
        LoopbackHttpServer device([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.body = "zava 1.0";
            return response;
        });
        // The trailing slash is kept: connectRecent uses the stored text without normalising it.
        const QFuture<bool> connected = m_session->connectRecent(device.address() + QLatin1Char('/'));
        QVERIFY(waitFor(connected));
        QVERIFY(connected.result());
        QCOMPARE(DataLocation::instance().dataUri(), device.address() + QLatin1Char('/'));
        // connectRecent neither moves the address to the front nor adds it, so the list is
        // unchanged.
        QCOMPARE(RecentAddresses::load(), (QStringList { QStringLiteral("http://a"), QStringLiteral("http://b") }));

        // Leaves remote mode first, so that the failed attempt below is judged from the local
        // state.
        backToLocal();
        QSignalSpy toastSpy(m_session.get(), &RemoteSession::toastRequested);
        const QFuture<bool> dead = m_session->connectRecent(deadAddress());
        QVERIFY(waitFor(dead));
        QVERIFY(!dead.result());
        QCOMPARE(toasts(toastSpy), QStringList { "top:服务不可达，请确认服务已开启" });
        // A failed recent connection leaves the session local and the list untouched, with the
        // same unreachable toast as check.
        QVERIFY(!m_session->remote());
        QCOMPARE(RecentAddresses::load(), (QStringList { QStringLiteral("http://a"), QStringLiteral("http://b") }));
    }

    void removingARecentAddress()
    {
        RecentAddresses::store({ QStringLiteral("http://a"), QStringLiteral("http://b"), QStringLiteral("http://a") });
        // loadRecent is needed first so the session's list reflects what was stored; removeRecent
        // works on that list.
        m_session->loadRecent();
        QSignalSpy changed(m_session.get(), &RemoteSession::recentChanged);
        m_session->removeRecent(QStringLiteral("http://a"));
        // recentChanged fires once for one removal.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_session->recent(), (QStringList { QStringLiteral("http://b"), QStringLiteral("http://a") }));
        // The removal is written back to the stored list.
        QCOMPARE(RecentAddresses::load(), m_session->recent());
    }

    // ---- Login

    void login_data()
    {
        // Only "123456" is accepted by the device handler below.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "123456" << true;
        QTest::newRow("wrong") << "654321" << false;
    }

    void login()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        // The device compares against the code derived from the right password, not the password
        // itself.
        const QString right = AuthCode::of(QStringLiteral("123456"));
        // Declared before the server and filled in after it exists, because the handler needs the
        // device's address as cipher key and captures it by reference.
        QString address;
        QStringList presented;
        LoopbackHttpServer device([&](const LoopbackHttpServer::Request& request) {
            // The code arrives as an encrypted JSON string, keyed with the device's address.
            const Json code = Json::parse(m_cipher.decrypt(address, QString::fromLatin1(request.body)).toStdString());
            // Every code the device receives is kept, to check that exactly one login request was
            // made.
            presented << QString::fromStdString(code.get<std::string>());
            LoopbackHttpServer::Response response;
            // The reply is an encrypted ok response whose value is true only when the presented
            // code is the right one.
            response.body
                = m_cipher
                      .encrypt(address,
                               QString::fromStdString(ApiResponse::ok(Json(presented.last() == right)).toJsonText()))
                      .toLatin1();
            return response;
        });
        address = device.address();
        // Points dataUri at the device, so the login request reaches it through ApiClient's
        // address callback.
        m_host->restart(address);
        // A known code to detect whether login replaces it.
        m_code->setCode(QStringLiteral("old"));

        QSignalSpy toastSpy(m_session.get(), &RemoteSession::toastRequested);
        QSignalSpy opened(m_navigation.get(), &NavigationService::openRequested);
        QSignalSpy restarted(m_host.get(), &RestartHost::appStateChanged);
        const QFuture<bool> login = m_session->login(password);
        QVERIFY(waitFor(login));
        QCOMPARE(login.result(), accepted);
        // The password is sent only as AuthCode::of(password), and only once.
        QCOMPARE(presented, QStringList { AuthCode::of(password) });
        QCOMPARE(device.requests().first().target, QByteArray("/auth"));
        if (accepted) {
            // On acceptance the held code becomes the derived code of the password.
            QCOMPARE(m_code->code(), right);
            QVERIFY(toastSpy.isEmpty());
            // The vault screen on the root navigator, every other route gone, over a fresh load.
            QCOMPARE(opened.size(), 1);
            // Arguments 1 and 4 of the open request are checked; the others are not.
            QCOMPARE(opened[0][0].toBool(), true);
            QCOMPARE(opened[0][1].toString(), QStringLiteral("vaultScreen"));
            QCOMPARE(opened[0][4].toBool(), true);
            // Success also restarts once on the same device address.
            QCOMPARE(restarted.size(), 1);
            QCOMPARE(DataLocation::instance().dataUri(), address);
        } else {
            // A refused password leaves the held code as it was, shows one top toast, and neither
            // navigates nor restarts.
            QCOMPARE(m_code->code(), QStringLiteral("old"));
            QCOMPARE(toasts(toastSpy), QStringList { "top:密码不正确" });
            QCOMPARE(opened.size(), 0);
            QCOMPARE(restarted.size(), 0);
        }
    }

    void loginWithoutAnAnswerShowsNothing()
    {
        // The data address now names a port with no listener, so login gets no answer.
        m_host->restart(deadAddress());
        m_code->setCode(QStringLiteral("old"));
        QSignalSpy toastSpy(m_session.get(), &RemoteSession::toastRequested);
        QSignalSpy opened(m_navigation.get(), &NavigationService::openRequested);
        const QFuture<bool> login = m_session->login(QStringLiteral("123456"));
        QVERIFY(waitFor(login));
        QVERIFY(!login.result());
        // Unlike a refused password, a missing answer shows no toast at all.
        QVERIFY(toastSpy.isEmpty());
        QVERIFY(opened.isEmpty());
        QCOMPARE(m_code->code(), QStringLiteral("old"));
    }

    void cleanupTestCase()
    {
        // Returns to local first, then releases the session before the host it refers to.
        backToLocal();
        m_session.reset();
        m_host.reset();
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestRemoteSession)
#include "TestRemoteSession.moc"
