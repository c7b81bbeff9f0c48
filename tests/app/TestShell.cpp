/*
 * Tests the app shell against a real database kept in a temporary folder: first start and
 * restarts, navigation through small QML scenes, and the back-to-quit rule. initTestCase points
 * settings and the data folder at that temporary folder. It then builds one LocalDatabase,
 * NavigationService, RestartHost and BackToQuit, which every slot shares, and registers them for
 * QML. The slots run in declaration order and depend on that order: firstStartSeedsOnce needs an
 * empty database, and later restarts reuse what it seeded. Navigators loaded through QmlHarness
 * attach to the shared NavigationService, and the back-rule tests drive BackToQuit with fixed
 * timestamps or a scripted clock.
 */
#include "JsonCompare.h"
#include "QmlHarness.h"
#include "app/AppState.h"
#include "app/BackToQuit.h"
#include "app/DataLocation.h"
#include "app/ErrorZone.h"
#include "app/NavigationService.h"
#include "app/QmlRegistration.h"
#include "app/RestartHost.h"
#include "data/LocalDatabase.h"
#include "data/AppException.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The screen tree's shell: first start and restarts against a real zava.db, navigation with the real QML
// navigators, and the rule for quitting.
class TestShell : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_host so that, with members destroyed in reverse order, the host goes
    // before the database and navigation service it holds by reference.
    std::unique_ptr<LocalDatabase> m_db;
    std::unique_ptr<NavigationService> m_navigation;
    std::unique_ptr<RestartHost> m_host;
    std::unique_ptr<BackToQuit> m_back;

    // Reads a collection straight from the database rather than from any Replica, so the count
    // shows only what has actually been written. It dereferences the loaded records without a
    // check, so Load must return them for every collection asked about.
    int stored(const char* collection)
    {
        return int(m_db->execute(DbAction::Load, QString::fromLatin1(collection), QStringLiteral("t"), nullptr)
                       .records->size());
    }

    // Initialisation runs asynchronously, so the event loop is spun until it reports done.
    // QTRY_VERIFY fails the test if that takes longer than its default five seconds.
    void initialize(AppState* state)
    {
        state->ensureInitStarted();
        QTRY_VERIFY(state->initialized());
    }

    // A navigator whose pages are plain test pages, so that any route can be shown.
    static QByteArray navigatorQml(bool withContent)
    {
        // The root navigator maps four routes to one empty page component, so depth and
        // currentPage alone show where a route went.
        QByteArray qml = R"(
            import QtQuick
            import Zava
            Item {
                width: 1080; height: 800
                Component { id: page; Item { property var routeArguments: ({}) } }
                Navigator { objectName: "root"; anchors.fill: parent; root: true
                    pages: ({ "vaultScreen": page, "entry": page, "settings": page, "login": page }) }
        )";
        // The content navigator knows only entry and settings, so any route shown in the detail
        // pane must map to one of those two pages.
        if (withContent)
            qml += R"(Navigator { objectName: "content"; width: 500; height: 800; root: false
                    pages: ({ "entry": page, "settings": page }) })";
        // The outer Item's brace is left open above so that the optional content navigator is
        // placed inside it.
        return qml + "}";
    }

private slots:
    // Runs once before any slot. The settings path and local folder are set before
    // DataLocation::init and before the database is built, because the database's folder lambda
    // captures the folder resolved at this point.
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        DataLocation::instance().setLocalFolder(m_dir.filePath(QStringLiteral("data")));
        DataLocation::instance().init(std::nullopt);
        const QString folder = DataLocation::instance().localFolder();
        m_db = std::make_unique<LocalDatabase>(QStringLiteral("zava"), [folder] { return folder; });
        m_navigation = std::make_unique<NavigationService>();
        m_host = std::make_unique<RestartHost>(*m_db, *m_navigation);
        m_back = std::make_unique<BackToQuit>();
        QmlRegistration::registerShell(*m_host, *m_navigation, *m_back);
    }

    // Needs an empty database, so it must stay the first slot. The first start seeds 8 categories,
    // 1 setting and 1 vault that is on top.
    void firstStartSeedsOnce()
    {
        AppState* first = m_host->appState();
        QVERIFY(!first->initialized());
        initialize(first);
        const Replica& replica = first->replica();
        QCOMPARE(replica.list<Category>().size(), 8);
        QCOMPARE(replica.list<Setting>().size(), 1);
        QCOMPARE(replica.list<Vault>().size(), 1);
        QVERIFY(replica.list<Vault>()[0]->onTop);
        QVERIFY(!first->viewRatio().isValid());

        // The seeded records reach the database with the delayed writes.
        QTRY_COMPARE(stored("category"), 8);
        // Once the delayed category and vault writes have landed, the setting is checked without
        // waiting.
        QTRY_COMPARE(stored("vault"), 1);
        QCOMPARE(stored("setting"), 1);

        // A second start finds the Setting and seeds nothing.
        m_host->restart();
        AppState* second = m_host->appState();
        QVERIFY(second != first);
        initialize(second);
        QCOMPARE(second->replica().list<Category>().size(), 8);
        // Flushing before counting means a second seeding would show up as 16 categories rather
        // than be missed because of timing.
        m_host->flushPendingWrites();
        QCOMPARE(stored("category"), 8);
        QCOMPARE(stored("vault"), 1);
    }

    // A restart without an address keeps the data URI and the navigator key generation. It still
    // gives a fresh AppState: uninitialised, empty keyword, not selecting, and category "-1".
    void restartWithoutAddressKeepsLocationAndNavigators()
    {
        const QString uri = DataLocation::instance().dataUri();
        const int keys = m_navigation->keyGeneration();
        AppState* before = m_host->appState();
        initialize(before);
        auto vault = before->replica().list<Vault>()[0];
        vault->title = QStringLiteral("edited just before the restart");
        // The put is not flushed here. The title can survive only if restart writes pending
        // changes before the new Replica loads.
        before->replica().put(vault);

        m_host->restart();
        AppState* after = m_host->appState();
        QCOMPARE(DataLocation::instance().dataUri(), uri);
        QCOMPARE(m_navigation->keyGeneration(), keys);
        QVERIFY(!after->initialized());
        QCOMPARE(after->keyword(), QString());
        QVERIFY(!after->selecting());
        QCOMPARE(after->currentCategoryId(), QStringLiteral("-1"));
        initialize(after);
        // The pending write was flushed before the new Replica loaded.
        QCOMPARE(after->replica().find<Vault>(vault->id)->title, QStringLiteral("edited just before the restart"));
    }

    // The stopper records the URI at the moment it is called. Seeing the local URI there proves
    // the server was stopped before the location switched to the remote address.
    void restartWithAddressStopsTheServerFirst()
    {
        QString uriWhenStopped;
        m_host->setServerStopper([&] { uriWhenStopped = DataLocation::instance().dataUri(); });
        QSignalSpy renewed(m_navigation.get(), &NavigationService::keysRenewed);
        const QString local = DataLocation::instance().localUri();

        m_host->restart(QStringLiteral("http://192.168.1.5:7780"));
        QCOMPARE(uriWhenStopped, local);
        QCOMPARE(renewed.size(), 1);
        QVERIFY(DataLocation::instance().isRemote());

        // Going back to the local URI also counts as a restart with an address, so the keys are
        // renewed a second time.
        m_host->restart(local);
        QVERIFY(!DataLocation::instance().isRemote());
        QCOMPARE(renewed.size(), 2);
        // The stopper captures a local of this slot by reference, so it is cleared before later
        // restarts could call it.
        m_host->setServerStopper({});
    }

    // Each row gives a route, whether the root or the content navigator resolves it, the
    // arguments, and the expected page, framing and animation. In these rows the content navigator
    // never frames and follows animate:false, while the root navigator animates "/setting" even
    // when animate:false is passed. "/login" on the root is unframed and unanimated, and "/" maps
    // to vaultScreen on the root but to entry in the content pane.
    void routes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<bool>("animated");
        const QVariantMap still {{"animate", false}};
        QTest::newRow("root login") << "/login" << true << QVariantMap() << "login" << false << false;
        QTest::newRow("root vault") << "/vault" << true << QVariantMap() << "entry" << true << true;
        QTest::newRow("root setting") << "/setting" << true << still << "settings" << true << true;
        QTest::newRow("root other") << "/" << true << QVariantMap() << "vaultScreen" << true << true;
        QTest::newRow("content setting") << "/setting" << false << QVariantMap() << "settings" << false << true;
        QTest::newRow("content setting still") << "/setting" << false << still << "settings" << false << false;
        QTest::newRow("content other") << "/" << false << still << "entry" << false << false;
        QTest::newRow("content vault") << "/vault" << false << QVariantMap() << "entry" << false << true;
    }

    // Calls the static route function with no QML loaded, so only the mapping itself is checked.
    void routes()
    {
        QFETCH(QString, name);
        QFETCH(bool, root);
        QFETCH(QVariantMap, arguments);
        const auto r = NavigationService::route(name, arguments, root);
        QTEST(r.page, "page");
        QTEST(r.framed, "framed");
        QTEST(r.animated, "animated");
    }

    // Without a content navigator, contentPresent is false and "/vault" pushes entry over
    // vaultScreen, giving depth 2.
    void narrowWindowPushesOverTheVaultScreen()
    {
        QmlHarness qml;
        QVERIFY(qml.load(navigatorQml(false)));
        auto* root = qml.find("root");
        QCOMPARE(root->property("depth").toInt(), 1);
        QCOMPARE(root->property("currentPage").toString(), QStringLiteral("vaultScreen"));
        QVERIFY(!m_navigation->contentPresent());

        m_navigation->navigateTo(QStringLiteral("/vault"), {{"id", "abc"}, {"animate", false}});
        QCOMPARE(root->property("depth").toInt(), 2);
        QCOMPARE(root->property("currentPage").toString(), QStringLiteral("entry"));
        // Waits until the navigator is no longer busy before invoking back, so the pop is not
        // issued during a transition.
        QTRY_COMPARE(root->property("busy").toBool(), false);
        QMetaObject::invokeMethod(root, "back");
        QTRY_COMPARE(root->property("depth").toInt(), 1);
        QCOMPARE(root->property("currentPage").toString(), QStringLiteral("vaultScreen"));
    }

    // With a content navigator present, successive routes replace the detail pane at depth 1 while
    // the root keeps showing vaultScreen.
    void wideWindowReplacesTheDetailPane()
    {
        QmlHarness qml;
        QVERIFY(qml.load(navigatorQml(true)));
        auto* root = qml.find("root");
        auto* content = qml.find("content");
        QVERIFY(m_navigation->contentPresent());
        QCOMPARE(content->property("currentPage").toString(), QStringLiteral("entry"));

        m_navigation->navigateTo(QStringLiteral("/vault"), {{"id", "abc"}, {"animate", false}});
        m_navigation->navigateTo(QStringLiteral("/setting"), {{"animate", false}});
        QCOMPARE(content->property("depth").toInt(), 1);
        QCOMPARE(content->property("busy").toBool(), false); // no animation
        QCOMPARE(content->property("currentPage").toString(), QStringLiteral("settings"));
        QCOMPARE(root->property("depth").toInt(), 1);
        QCOMPARE(root->property("currentPage").toString(), QStringLiteral("vaultScreen"));
    }

    // The installed handler routes to "/login" with the third argument true. After the two pushes
    // the stack is vaultScreen, entry and settings, which is depth 3.
    void authErrorLeavesOnlyTheLoginPage()
    {
        QmlHarness qml;
        QVERIFY(qml.load(navigatorQml(false)));
        auto* root = qml.find("root");
        ErrorZone::setAuthErrorHandler([this] { m_navigation->navigateTo(QStringLiteral("/login"), {}, true); });
        m_navigation->navigateTo(QStringLiteral("/vault"), {{"id", "a"}});
        m_navigation->navigateTo(QStringLiteral("/setting"));
        QCOMPARE(root->property("depth").toInt(), 3);

        // A general error must leave the stack alone; only an auth error runs the handler.
        ErrorZone::run([] { throw AppException::general(QStringLiteral("not an auth error")); });
        QCOMPARE(root->property("depth").toInt(), 3);
        ErrorZone::run([] { throw AppException::authError(); });
        QTRY_COMPARE(root->property("depth").toInt(), 1);
        QCOMPARE(root->property("currentPage").toString(), QStringLiteral("login"));
        // Cleared so that auth errors raised in later slots do not navigate through this slot's
        // handler.
        ErrorZone::setAuthErrorHandler({});
    }

    // Restarts first so that the MainFrame meets an uninitialised AppState and has to trigger the
    // load itself.
    void mainFrameWaitsForTheFirstLoad()
    {
        m_host->restart();
        QmlHarness qml;
        QVERIFY(qml.load(R"(
            import QtQuick
            import Zava
            MainFrame { width: 800; height: 600; page: Component { Item { objectName: "thePage" } } }
        )"));
        // The frame's first build started loading; the page comes once it is done.
        QTRY_VERIFY(m_host->appState()->initialized());
        QTRY_VERIFY(qml.find("thePage"));
        // The progress item is hidden once the page is shown.
        QVERIFY(!qml.find("mainFrameProgress")->isVisible());
    }

    // Timestamps are in milliseconds. A second press quits only if it comes strictly less than
    // 2000 ms after the toast, and exactly 2000 gives Forget. After a Forget at 3000, a press at
    // 3500 shows the toast again, so a forgotten press does not open a new window.
    void backRule_data()
    {
        QTest::addColumn<QList<qint64>>("presses");
        QTest::addColumn<QList<int>>("outcomes");
        using O = BackToQuit::Outcome;
        QTest::newRow("second press within 2 s quits") << QList<qint64> {0, 1000} << QList<int> {int(O::ShowToast), int(O::Quit)};
        QTest::newRow("just under 2 s") << QList<qint64> {0, 1999} << QList<int> {int(O::ShowToast), int(O::Quit)};
        QTest::newRow("3 s later nothing, then the toast again")
            << QList<qint64> {0, 3000, 3500} << QList<int> {int(O::ShowToast), int(O::Forget), int(O::ShowToast)};
        QTest::newRow("exactly 2 s") << QList<qint64> {0, 2000} << QList<int> {int(O::ShowToast), int(O::Forget)};
    }

    // Each row uses a new rule and passes timestamps straight to handle, so no clock is involved.
    void backRule()
    {
        QFETCH(QList<qint64>, presses);
        QFETCH(QList<int>, outcomes);
        BackToQuit rule;
        for (qsizetype i = 0; i < presses.size(); ++i)
            QCOMPARE(int(rule.handle(presses[i])), outcomes[i]);
    }

    // The injected clock reads now by reference, so press() sees the value set just before it: the
    // first press shows the toast text, and a press at 1000 ms quits.
    void backPressesShowTheToastThenQuit()
    {
        qint64 now = 0;
        BackToQuit rule([&now] { return now; });
        QSignalSpy toasts(&rule, &BackToQuit::toastRequested);
        QSignalSpy quits(&rule, &BackToQuit::quitRequested);
        rule.press();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("再按一次退出"));
        now = 1000;
        rule.press();
        QCOMPARE(quits.size(), 1);
    }
};

// QTEST_MAIN builds a full application object, which the QML scenes above need.
QTEST_MAIN(TestShell)
#include "TestShell.moc"
