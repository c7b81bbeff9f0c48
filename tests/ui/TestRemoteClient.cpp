#include "../net/server/ServerFixture.h"
#include "AppFixture.h"
#include "FolderSnapshot.h"
#include "FutureWait.h"
#include "app/RecentAddresses.h"
#include "components/Toasts.h"
#include "data/VaultSeed.h"
#include "net/server/InterconnectServer.h"
#include "net/transport/AuthCode.h"
#include "settings/DataManagement.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// The remote client as the user meets it, in the real main window offscreen: the connect dialog, the login
// page and the connection-lost overlay.
class TestRemoteClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;

    QmlHarness& qml() { return m_app->qml(); }
    QQuickItem* scene(const char* name) { return qml().findInScene(QString::fromLatin1(name)); }
    QObject* popup(const char* name) { return qml().find<QObject>(QString::fromLatin1(name)); }
    static QQuickItem* partOf(QObject* sheet, const char* name)
    {
        auto* content = sheet->property("contentItem").value<QQuickItem*>();
        return QmlHarness::findInTree(content, QString::fromLatin1(name));
    }

    static QStringList toastTexts(const QSignalSpy& spy, Toasts::Position position)
    {
        QStringList texts;
        for (const QList<QVariant>& toast : spy) {
            if (toast.at(1).value<Toasts::Position>() == position)
                texts << toast.at(0).toString();
        }
        return texts;
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(qml().window(), c.toLatin1());
    }

    QObject* openConnectDialog()
    {
        qml().click(scene("moreMenu"));
        QObject* menu = nullptr;
        [&] { QTRY_VERIFY((menu = popup("popupMenu")) && menu->property("opened").toBool()); }();
        if (!menu)
            return nullptr;
        // "青梧互联" leads the menu in local mode.
        QQuickItem* item = partOf(menu, "menuItem0");
        if (!item)
            return nullptr;
        qml().click(item);
        QObject* dialog = nullptr;
        [&] { QTRY_VERIFY((dialog = popup("connectDialog")) && dialog->property("opened").toBool()); }();
        return dialog;
    }

    QObject* waitForLoginSheet()
    {
        QObject* sheet = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((sheet = popup("loginSheet")) && sheet->property("opened").toBool(), 15000); }();
        return sheet;
    }

    QStringList clientTitles()
    {
        QStringList titles;
        for (const auto& vault : m_app->appState()->replica().list<Vault>())
            titles << vault->title;
        return titles;
    }

    QString clientTitleOf(const QString& id)
    {
        const auto vault = m_app->appState()->replica().find<Vault>(id);
        return vault ? vault->title : QString();
    }

    QString deviceTitleOf(const QString& id)
    {
        const auto vault = m_deviceReplica->find<Vault>(id);
        return vault ? vault->title : QString();
    }

    bool overlayShown()
    {
        QObject* overlay = popup("connectionLost");
        return overlay && overlay->property("visible").toBool();
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        RecentAddresses::store({ QStringLiteral("http://192.168.1.5:7788"), QStringLiteral("http://nas.local:7780") });
        QVERIFY(m_app->start(QSize(1080, 800)));
    }

    // ---- The screens on their own

    void connectDialogListsRecentAddresses()
    {
        QPointer<QObject> dialog = openConnectDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("青梧互联"));
        QQuickItem* confirm = partOf(dialog, "sheetConfirm");
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(partOf(dialog, "addressField")->property("placeholderText").toString(),
                 QStringLiteral("请输入远程地址"));
        QVERIFY(partOf(dialog, "recentLabel")->isVisible());
        QCOMPARE(QmlHarness::findInTree(partOf(dialog, "recentRow_0"), QStringLiteral("recentAddress"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("http://192.168.1.5:7788"));
        QVERIFY(partOf(dialog, "recentRow_1"));
        m_app->shoot(QStringLiteral("connect-dialog"));

        // Typing enables "确定".
        type(QStringLiteral("10.1"));
        QTRY_VERIFY(confirm->isEnabled());

        // The remove icon takes the address out of the dialog and of the stored list.
        qml().click(partOf(dialog, "recentRemove_0"));
        QTRY_VERIFY(!partOf(dialog, "recentRow_1"));
        QCOMPARE(RecentAddresses::load(), QStringList { QStringLiteral("http://nas.local:7780") });
        QCOMPARE(QmlHarness::findInTree(partOf(dialog, "recentRow_0"), QStringLiteral("recentAddress"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("http://nas.local:7780"));

        // Escape closes the dialog; nothing else changes.
        QTest::keyClick(qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->property("visible").toBool());
        QVERIFY(!m_app->session().remote());
    }

    void unreachableRecentAddressKeepsTheDialog()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        RecentAddresses::store({ dead });
        QPointer<QObject> dialog = openConnectDialog();
        QVERIFY(dialog);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        qml().click(partOf(dialog, "recentRow_0"));
        QTRY_COMPARE(toastTexts(toasts, Toasts::Top), QStringList { QStringLiteral("服务不可达，请确认服务已开启") });
        QVERIFY(dialog->property("opened").toBool());
        QVERIFY(!m_app->session().remote());
        QCOMPARE(RecentAddresses::load(), QStringList { dead });
        // The toast stands at the top of the window.
        QQuickItem* toast = qml().find<QQuickItem>(QStringLiteral("toastText"));
        QTRY_VERIFY(toast && toast->isVisible());
        QVERIFY(toast->mapToScene(QPointF(0, 0)).y() < qml().window()->height() / 4);
        m_app->shoot(QStringLiteral("connect-unreachable"));
        QTest::keyClick(qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->property("visible").toBool());
    }

    void loginPageAsksForThePassword()
    {
        m_app->navigation().navigateTo(QStringLiteral("/login"), {}, true);
        QObject* sheet = waitForLoginSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->property("title").toString(), QStringLiteral("青梧密码"));
        QQuickItem* field = partOf(sheet, "passwordField");
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("密码"));
        QCOMPARE(field->property("passwordCharacter").toString(), QStringLiteral("*"));
        QVERIFY(partOf(sheet, "lockIcon")->isVisible());
        // One full-width "登录", no "取消".
        QVERIFY(!partOf(sheet, "sheetCancel")->isVisible());
        QQuickItem* login = partOf(sheet, "loginButton");
        QCOMPARE(login->property("text").toString(), QStringLiteral("登录"));
        QVERIFY(!login->isEnabled());
        QSignalSpy submitted(&m_app->session(), &RemoteSession::loginFinished);
        QTest::keyClick(qml().window(), Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(submitted.isEmpty());
        type(QStringLiteral("abc"));
        QTRY_VERIFY(login->isEnabled());
        QCOMPARE(field->property("displayText").toString(), QStringLiteral("***"));
        // Escape does not close it.
        QTest::keyClick(qml().window(), Qt::Key_Escape);
        QTest::qWait(100);
        QVERIFY(sheet->property("opened").toBool());
        m_app->shoot(QStringLiteral("login"));

        m_app->navigation().navigateTo(QStringLiteral("/"), {}, true);
        QTRY_VERIFY(!popup("loginSheet"));
    }

    void overlayCoversTheWindowWhileOffline()
    {
        QVERIFY(!overlayShown());
        emit m_app->appState()->replica().connectionChanged(false);
        QTRY_VERIFY(overlayShown());
        QObject* overlay = popup("connectionLost");
        QCOMPARE(partOf(overlay, "connectionLostText")->property("text").toString(),
                 QStringLiteral("连接断开，尝试重连中..."));
        QQuickItem* card = partOf(overlay, "connectionLostCard");
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        QVERIFY(qAbs(centre.x() - qml().window()->width() / 2.0) < 2);
        QVERIFY(qAbs(centre.y() - qml().window()->height() / 2.0) < 2);
        m_app->shoot(QStringLiteral("connection-lost"));

        // A reconnect takes it away.
        emit m_app->appState()->replica().connectionChanged(true);
        QTRY_VERIFY(!overlayShown());

        // "关闭连接" goes back to the local vault with a fresh state.
        emit m_app->appState()->replica().connectionChanged(false);
        QTRY_VERIFY(overlayShown());
        AppState* before = m_app->appState();
        QSignalSpy restarted(&m_app->host(), &RestartHost::appStateChanged);
        qml().click(partOf(overlay, "closeConnection"));
        QTRY_COMPARE(restarted.size(), 1);
        QVERIFY(m_app->appState() != before);
        QCOMPARE(DataLocation::instance().dataUri(), DataLocation::instance().localUri());
        QTRY_VERIFY(!overlayShown());
        QTRY_VERIFY(m_app->appState()->initialized());
    }

    void cleanupTestCase() { m_app.reset(); }
};

QTEST_MAIN(TestRemoteClient)
#include "TestRemoteClient.moc"
