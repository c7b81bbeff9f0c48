/*
 * Drives the remote-client flow through the real main window, offscreen, and then against a second
 * device run in the same process. The slots run in declaration order and share state. initTestCase
 * starts m_app once. The first group reaches each screen on its own, either by navigating to it or
 * by emitting the replica's connection signal. startDevice then fills m_device, m_deviceReplica
 * and m_deviceEntryId, and each later slot builds on the session, password and data that the slots
 * before it left behind. The helpers find QML objects by object name and poll with QTRY macros
 * until a popup reports itself opened.
 */
#include "../net/server/ServerFixture.h"
#include "AppFixture.h"
#include "FolderSnapshot.h"
#include "FutureWait.h"
#include "app/ErrorZone.h"
#include "app/RecentAddresses.h"
#include "components/Toasts.h"
#include "data/VaultSeed.h"
#include "net/server/InterconnectServer.h"
#include "net/transport/AuthCode.h"
#include "net/transport/CertificatePins.h"
#include "settings/DataManagement.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// The remote client as the user meets it, in the real main window offscreen: the connect dialog, the login
// page, the connection-lost overlay and the disconnect button; then the whole road against another device in
// the same process: a real interconnect server over a data folder of its own, followed by a Replica of its own,
// as that device's window would follow it.
class TestRemoteClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    // Server over a data folder of its own. startDevice creates it, later slots stop and restart
    // it on the same port, and cleanupTestCase destroys it last.
    std::unique_ptr<ServerFixture> m_device;
    // The device's own view of its database, used to seed data, make edits on the device side and
    // read titles back for comparison.
    std::unique_ptr<Replica> m_deviceReplica;
    // Id of the single entry seeded on the device; slots look it up on both the client and the
    // device to follow edits.
    QString m_deviceEntryId;

    QmlHarness& qml() { return m_app->qml(); }
    // Searches the scene for an item by object name and returns null when there is none, so QTRY
    // conditions can keep polling until it appears.
    QQuickItem* scene(const char* name) { return qml().findInScene(QString::fromLatin1(name)); }
    // Searches all QML objects, not just scene items; dialogs, sheets, menus, toasts and the
    // overlay are reached this way, with null while absent.
    QObject* popup(const char* name) { return qml().find<QObject>(QString::fromLatin1(name)); }
    // Accepts either a plain item or a popup-like object. When the object is not a QQuickItem, the
    // search starts from its contentItem property instead. The result is null when nothing in that
    // subtree has the name.
    static QQuickItem* partOf(QObject* sheet, const char* name)
    {
        auto* content = qobject_cast<QQuickItem*>(sheet);
        if (!content)
            content = sheet->property("contentItem").value<QQuickItem*>();
        return QmlHarness::findInTree(content, QString::fromLatin1(name));
    }

    // Each Toasts::shown emission is read as text at argument 0 and position at argument 1, and
    // only texts at the asked position are kept, in emission order. For example, (A, Top) then (B,
    // Bottom) with Top gives {A}.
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
        // One key click per character through toLatin1. Characters outside Latin-1 become 0, so
        // only ASCII input such as addresses and digits is typed this way.
        for (const QChar c : text)
            QTest::keyClick(qml().window(), c.toLatin1());
    }

    QObject* openConnectDialog()
    {
        qml().click(scene("moreMenu"));
        QObject* menu = nullptr;
        // QTRY_VERIFY returns from its enclosing function on failure, so it is wrapped in a lambda
        // to let this helper still return. On a timeout the failure is recorded and the null
        // result stops the caller at its own QVERIFY.
        [&] { QTRY_VERIFY((menu = popup("popupMenu")) && menu->property("opened").toBool()); }();
        if (!menu)
            return nullptr;
        // "青梧互联" leads the menu in local mode.
        QQuickItem* item = partOf(menu, "menuItem0");
        if (!item)
            return nullptr;
        // Clicking the first menu item is what opens the connect dialog; the wait below holds
        // until that dialog reports opened.
        qml().click(item);
        QObject* dialog = nullptr;
        [&] { QTRY_VERIFY((dialog = popup("connectDialog")) && dialog->property("opened").toBool()); }();
        return dialog;
    }

    QObject* waitForLoginSheet()
    {
        QObject* sheet = nullptr;
        // Waits up to 15 seconds, longer than the other popup waits. Returns null if the sheet
        // never reports opened.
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
        // The replica is read through the current AppState each time because a restart replaces
        // it. A missing entry yields an empty string, so QTRY_COMPARE keeps polling until the
        // entry arrives.
        const auto vault = m_app->appState()->replica().find<Vault>(id);
        return vault ? vault->title : QString();
    }

    QString deviceTitleOf(const QString& id)
    {
        const auto vault = m_deviceReplica->find<Vault>(id);
        return vault ? vault->title : QString();
    }

    // Scrolls the page that holds `item` until the item lies within the window.
    void scrollIntoView(QQuickItem* item)
    {
        QQuickItem* flickable = item->parentItem();
        // Walks up the parent chain to the nearest Flickable. Without one, the item is left where
        // it is.
        while (flickable && !flickable->inherits("QQuickFlickable"))
            flickable = flickable->parentItem();
        if (!flickable)
            return;
        // How far the item's bottom edge lies below the flickable's visible height. If the bottom
        // maps to 900 in a flickable 800 tall, below is 100 and contentY grows by 116, leaving a
        // 16 px margin.
        const qreal below = item->mapToItem(flickable, QPointF(0, item->height())).y() - flickable->height();
        if (below > 0)
            flickable->setProperty("contentY", flickable->property("contentY").toReal() + below + 16);
        qml().settle();
    }

    // Waits until no toast stands over the window, for a clean screenshot.
    void waitForToastsToGo()
    {
        // A toast may either be gone or be hidden, and both count as cleared.
        QTRY_VERIFY_WITH_TIMEOUT(!popup("toast") || !popup("toast")->property("visible").toBool(), 5000);
    }

    bool overlayShown()
    {
        QObject* overlay = popup("connectionLost");
        // True only while the overlay exists and is visible; a missing overlay counts as not
        // shown.
        return overlay && overlay->property("visible").toBool();
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        // Registered before the window starts, together with the stored addresses below, so the
        // first screens see them.
        ServiceRegistry::add(std::make_shared<AppInfo>(AppInfo::make()));
        // connectDialogListsRecentAddresses expects these two addresses as row 0 and row 1, in
        // this order.
        RecentAddresses::store({ QStringLiteral("http://192.168.1.5:7788"), QStringLiteral("http://nas.local:7780") });
        QVERIFY(m_app->start(QSize(1080, 800)));
    }

    // ---- The screens on their own

    void connectDialogListsRecentAddresses()
    {
        // Held as a QPointer because closing may delete the dialog. The check after Escape accepts
        // it being either deleted or hidden.
        QPointer<QObject> dialog = openConnectDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("青梧互联"));
        QQuickItem* confirm = partOf(dialog, "sheetConfirm");
        // With the address field still empty, the confirm button starts disabled.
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
        // Removing row 0 shifts the second address into row 0, so no row 1 remains.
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
        // Listening on a port chosen by the OS and closing it at once gives a local address with
        // no listener, so a connection to it is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        // Replaces the stored list, so row 0 of the dialog is the dead address.
        RecentAddresses::store({ dead });
        QPointer<QObject> dialog = openConnectDialog();
        QVERIFY(dialog);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        qml().click(partOf(dialog, "recentRow_0"));
        QTRY_COMPARE(toastTexts(toasts, Toasts::Top), QStringList { QStringLiteral("服务不可达，请确认服务已开启") });
        // A failed attempt keeps the dialog open, starts no remote session and leaves the stored
        // list as it was.
        QVERIFY(dialog->property("opened").toBool());
        QVERIFY(!m_app->session().remote());
        QCOMPARE(RecentAddresses::load(), QStringList { dead });
        // The toast stands at the top of the window.
        QQuickItem* toast = qml().find<QQuickItem>(QStringLiteral("toastText"));
        QTRY_VERIFY(toast && toast->isVisible());
        // "At the top" is checked as the toast's top edge lying within the upper quarter of the
        // window.
        QVERIFY(toast->mapToScene(QPointF(0, 0)).y() < qml().window()->height() / 4);
        m_app->shoot(QStringLiteral("connect-unreachable"));
        QTest::keyClick(qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || !dialog->property("visible").toBool());
    }

    // A device speaking https: the first connection shows the certificate's fingerprint and asks; a certificate
    // other than the trusted one is refused with both fingerprints named.
    void httpsDeviceAsksAboutItsCertificate()
    {
        // A local TLS device, separate from m_device and gone at the end of this slot.
        ServerFixture device;
        device.useTls();
        QVERIFY(device.start());
        const QString address = QStringLiteral("https://127.0.0.1:%1").arg(device.port());
        QPointer<QObject> dialog = openConnectDialog();
        QVERIFY(dialog);
        // Typed without a scheme. The prompt below still names the address with https.
        type(QStringLiteral("127.0.0.1:%1").arg(device.port()));
        QTest::keyClick(qml().window(), Qt::Key_Return);
        QObject* prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((prompt = popup("certificatePrompt")) && prompt->property("opened").toBool(), 10000);
        QCOMPARE(partOf(prompt, "certificateFingerprint")->property("text").toString(), device.identity->fingerprint);
        QCOMPARE(partOf(prompt, "certificateAddress")->property("text").toString(), address);
        QCOMPARE(partOf(prompt, "sheetConfirm")->property("text").toString(), QStringLiteral("信任"));
        m_app->shoot(QStringLiteral("connect-certificate-prompt"));
        qml().click(partOf(prompt, "sheetCancel"));
        QTRY_VERIFY(!popup("certificatePrompt"));
        QVERIFY(!m_app->session().remote());
        // Cancelling the prompt pins nothing for the address.
        QVERIFY(CertificatePins::shared().pinned(address).isEmpty());

        // Trusted once for another certificate: this one is refused, and nothing is pinned anew.
        const QString earlier
            = QStringLiteral("3F2A 9C01 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000");
        // Pinning some other fingerprint first makes the device's real certificate a mismatch for
        // this address.
        CertificatePins::shared().pin(address, earlier);
        QQuickItem* field = partOf(dialog, "addressField");
        // The field still holds the earlier typed text; here it is replaced in one step with the
        // full https address.
        field->setProperty("text", address);
        QTest::keyClick(qml().window(), Qt::Key_Return);
        QObject* warning = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((warning = popup("certificateChanged")) && warning->property("opened").toBool(),
                                 10000);
        QCOMPARE(partOf(warning, "pinnedFingerprint")->property("text").toString(), earlier);
        QCOMPARE(partOf(warning, "presentedFingerprint")->property("text").toString(), device.identity->fingerprint);
        QVERIFY(partOf(warning, "certificateChangedText")->property("text").toString().startsWith(address));
        m_app->shoot(QStringLiteral("connect-certificate-changed"));
        // Confirming the warning only dismisses it: no session starts and the earlier pin stays.
        qml().click(partOf(warning, "sheetConfirm"));
        QTRY_VERIFY(!popup("certificateChanged"));
        QVERIFY(!m_app->session().remote());
        QCOMPARE(CertificatePins::shared().pinned(address), earlier);
        // Dropped so that no pin for this address carries over into later slots.
        CertificatePins::shared().forget(address);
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
        // With the field empty, Return must not submit, so no loginFinished may be emitted.
        QSignalSpy submitted(&m_app->session(), &RemoteSession::loginFinished);
        QTest::keyClick(qml().window(), Qt::Key_Return);
        qml().settle();
        QVERIFY(submitted.isEmpty());
        type(QStringLiteral("abc"));
        QTRY_VERIFY(login->isEnabled());
        // The field shows one '*' per typed character while its text holds the real characters.
        QCOMPARE(field->property("displayText").toString(), QStringLiteral("***"));
        // Escape does not close it.
        QTest::keyClick(qml().window(), Qt::Key_Escape);
        qml().settle();
        QVERIFY(sheet->property("opened").toBool());
        // A further refusal asks for the login again: the same sheet stays, with what is typed.
        QPointer<QObject> first = sheet;
        // Navigating to the login route again stands in for a further refusal while the sheet is
        // open.
        m_app->navigation().navigateTo(QStringLiteral("/login"), {}, true);
        // A rebuilt sheet would replace this one through queued calls and a deferred delete: let both run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The sheet found now must be the very object kept before the second navigation.
        QCOMPARE(popup("loginSheet"), first.data());
        QVERIFY(first && first->property("opened").toBool());
        QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));
        waitForToastsToGo();
        m_app->shoot(QStringLiteral("login"));

        // "返回本机" leaves for the local vault, as the disconnect button does.
        QQuickItem* back = partOf(sheet, "backToLocal");
        QVERIFY(back && back->isVisible());
        QCOMPARE(back->property("text").toString(), QStringLiteral("返回本机"));
        // Leaving for the local vault restarts the app state exactly once.
        QSignalSpy restarted(&m_app->host(), &RestartHost::appStateChanged);
        qml().click(back);
        QTRY_COMPARE(restarted.size(), 1);
        QCOMPARE(DataLocation::instance().dataUri(), DataLocation::instance().localUri());
        QTRY_VERIFY(!popup("loginSheet"));
        QTRY_VERIFY(scene("vaultScreen") && scene("vaultScreen")->isVisible());
    }

    void overlayCoversTheWindowWhileOffline()
    {
        QVERIFY(!overlayShown());
        // Emitting the replica's signal directly fakes a dropped connection without any network.
        emit m_app->appState()->replica().connectionChanged(false);
        QTRY_VERIFY(overlayShown());
        QObject* overlay = popup("connectionLost");
        QCOMPARE(partOf(overlay, "connectionLostText")->property("text").toString(),
                 QStringLiteral("连接断开，尝试重连中..."));
        QQuickItem* card = partOf(overlay, "connectionLostCard");
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        // The card's centre must lie within 2 px of the window's centre on each axis.
        QVERIFY(qAbs(centre.x() - qml().window()->width() / 2.0) < 2);
        QVERIFY(qAbs(centre.y() - qml().window()->height() / 2.0) < 2);
        m_app->shoot(QStringLiteral("connection-lost"));

        // A reconnect takes it away.
        emit m_app->appState()->replica().connectionChanged(true);
        QTRY_VERIFY(!overlayShown());

        // "关闭连接" goes back to the local vault with a fresh state.
        emit m_app->appState()->replica().connectionChanged(false);
        QTRY_VERIFY(overlayShown());
        // Kept only to compare addresses. After the restart this object may no longer exist, so it
        // is never dereferenced.
        AppState* before = m_app->appState();
        QSignalSpy restarted(&m_app->host(), &RestartHost::appStateChanged);
        qml().click(partOf(overlay, "closeConnection"));
        QTRY_COMPARE(restarted.size(), 1);
        QVERIFY(m_app->appState() != before);
        QCOMPARE(DataLocation::instance().dataUri(), DataLocation::instance().localUri());
        QTRY_VERIFY(!overlayShown());
        // The fresh state has to finish initialising before the next slot uses it.
        QTRY_VERIFY(m_app->appState()->initialized());
    }

    // ---- Against a real device

    void startDevice()
    {
        m_device = std::make_unique<ServerFixture>();
        QVERIFY(m_device->start());
        // A replica over the device's database, separate from the server, through which the test
        // plays the device's own window.
        m_deviceReplica = std::make_unique<Replica>(StoreCall(*m_device->database, QStringLiteral("device"), false));
        QVERIFY(waitFor(m_deviceReplica->start()));
        // The standard categories and setting, plus one named entry, make up the device's data.
        const VaultSeed seed = VaultSeed::make();
        for (const Category& category : seed.categories)
            m_deviceReplica->put(std::make_shared<Category>(category));
        m_deviceReplica->put(std::make_shared<Setting>(seed.setting));
        auto entry = std::make_shared<Vault>(Vault::create(QStringLiteral("设备上的条目")));
        m_deviceEntryId = entry->id;
        m_deviceReplica->put(entry);
        // Flushed so the seeded data is in the device's database before the client connects.
        m_deviceReplica->flushPendingWrites();
        // An empty held code guarantees the device refuses the client and the login page appears
        // in the next slot.
        m_app->authCode().setCode(QString());
    }

    void connectTypedAddressThenLogin()
    {
        QPointer<QObject> dialog = openConnectDialog();
        QVERIFY(dialog);
        // Typed without the scheme and with a slash: normalised before the check.
        type(QStringLiteral("127.0.0.1:%1/").arg(m_device->port()));
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QTest::keyClick(qml().window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->session().remote(), 5000);
        // Once connected, the data location and the head of the recent list both become the
        // device's base address on host 127.0.0.1.
        QCOMPARE(DataLocation::instance().dataUri(), m_device->base(QStringLiteral("127.0.0.1")));
        QCOMPARE(RecentAddresses::load().first(), m_device->base(QStringLiteral("127.0.0.1")));

        // The held code is empty and the device has a password: the login page.
        QObject* sheet = waitForLoginSheet();
        QVERIFY(sheet);
        // A wrong code is refused with a toast. The held code stays empty and the sheet stays
        // open.
        type(QStringLiteral("000000"));
        QTest::keyClick(qml().window(), Qt::Key_Return);
        QTRY_COMPARE(toastTexts(toasts, Toasts::Top), QStringList { QStringLiteral("密码不正确") });
        QCOMPARE(m_app->authCode().code(), QString());
        QVERIFY(sheet->property("opened").toBool());

        // Set directly, which replaces the wrong code still in the field.
        partOf(sheet, "passwordField")->setProperty("text", QStringLiteral("123456"));
        QQuickItem* login = partOf(sheet, "loginButton");
        QTRY_VERIFY(login->isEnabled());
        qml().click(login);
        // The held code is AuthCode::of the password, not the password as typed.
        QTRY_COMPARE(m_app->authCode().code(), AuthCode::of(QStringLiteral("123456")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->appState()->initialized(), 10000);
        QTRY_VERIFY(!popup("loginSheet"));
        // The device's vault is shown.
        QTRY_COMPARE(clientTitleOf(m_deviceEntryId), QStringLiteral("设备上的条目"));
        QTRY_VERIFY(scene("disconnectButton") && scene("disconnectButton")->isVisible());
        waitForToastsToGo();
        m_app->shoot(QStringLiteral("remote-vault"));
    }

    void editsTravelBothWays()
    {
        // Here to there: the client's write goes out 300 ms after the change.
        QVERIFY(m_app->appState()->replica().find<Vault>(m_deviceEntryId));
        // A copy of the entry is edited and put back, rather than the object the replica holds.
        auto mine = std::make_shared<Vault>(*m_app->appState()->replica().find<Vault>(m_deviceEntryId));
        mine->title = QStringLiteral("客户端改过");
        m_app->appState()->replica().put(mine);
        // The 2 second limit leaves room beyond the 300 ms delay before the write goes out.
        QTRY_COMPARE_WITH_TIMEOUT(deviceTitleOf(m_deviceEntryId), QStringLiteral("客户端改过"), 2000);

        // There to here, over the live channel.
        auto theirs = std::make_shared<Vault>(*m_deviceReplica->find<Vault>(m_deviceEntryId));
        theirs->title = QStringLiteral("设备改过");
        m_deviceReplica->put(theirs);
        QTRY_COMPARE_WITH_TIMEOUT(clientTitleOf(m_deviceEntryId), QStringLiteral("设备改过"), 2000);
    }

    void lostConnectionShowsTheOverlayUntilTheDeviceIsBack()
    {
        // Saved so the server can restart on the same port the client keeps dialling.
        const int port = m_device->port();
        QVERIFY(waitFor(m_device->server->stop()));
        // Up to 12 seconds for the client to notice the stopped server.
        QTRY_VERIFY_WITH_TIMEOUT(overlayShown(), 12000);

        // A change made on the device meanwhile arrives with the reconnect.
        auto changed = std::make_shared<Vault>(Vault::create(QStringLiteral("断线时新增")));
        m_deviceReplica->put(changed);
        m_deviceReplica->flushPendingWrites();
        // Restarted with the same password as before, so the code the client holds still opens it.
        QVERIFY(waitFor(m_device->server->start(port, QStringLiteral("123456"))));
        QVERIFY(m_device->server->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!overlayShown(), 15000);
        QTRY_COMPARE(clientTitleOf(changed->id), QStringLiteral("断线时新增"));
    }

    void disconnectButtonAsksFirst()
    {
        QQuickItem* button = scene("disconnectButton");
        QVERIFY(button && button->isVisible());
        qml().click(button);
        QPointer<QObject> confirm;
        QTRY_VERIFY((confirm = popup("confirmSheet")) && confirm->property("opened").toBool());
        QCOMPARE(partOf(confirm, "confirmMessage")->property("text").toString(), QStringLiteral("断开当前链接?"));
        // Cancelling the confirmation keeps the remote session.
        qml().click(partOf(confirm, "sheetCancel"));
        QTRY_VERIFY(!popup("confirmSheet"));
        QVERIFY(m_app->session().remote());
    }

    void migrationWithARefusedCodeChangesNothing()
    {
        // The device's password changes: the held code no longer opens it.
        const int port = m_device->port();
        QVERIFY(waitFor(m_device->server->stop()));
        // A new password makes the code the client holds, derived from 123456, a refused one.
        QVERIFY(waitFor(m_device->server->start(port, QStringLiteral("654321"))));
        const QString local = DataLocation::instance().localFolder();
        // Pending writes are flushed before the snapshot, so a later difference could only come
        // from the migration.
        m_app->host().flushPendingWrites();
        const auto before = folderSnapshot(local);

        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        DataManagement manager(
            ServiceRegistry::get<AttachmentService>(), [] { return QDate::currentDate(); }, {}, &m_app->session());
        manager.setRestartHost(&m_app->host());
        // The call only has to be accepted; the migration then runs until its progress stops, up
        // to 10 seconds.
        QVERIFY(manager.migrate());
        QTRY_VERIFY_WITH_TIMEOUT(!manager.progress()->running(), 10000);
        QVERIFY(toasts.size() >= 1);
        QVERIFY(toastTexts(toasts, Toasts::Bottom).contains(QStringLiteral("数据迁移失败，请稍候重试")));
        // The failed migration leaves the local folder exactly as the snapshot recorded it, and
        // the session stays remote.
        QCOMPARE(folderSnapshot(local), before);
        QVERIFY(m_app->session().remote());
    }

    void changedPasswordLeadsToTheLoginPage()
    {
        // The live channel's next attempt is refused (at the latest after the store call of a change).
        QVERIFY(m_app->appState()->replica().find<Vault>(m_deviceEntryId));
        auto mine = std::make_shared<Vault>(*m_app->appState()->replica().find<Vault>(m_deviceEntryId));
        mine->title = QStringLiteral("改密码后");
        // This edit makes the client call the device again, and that call is refused with the new
        // password.
        m_app->appState()->replica().put(mine);
        QPointer<QObject> sheet = waitForLoginSheet();
        QVERIFY(sheet);
        // The sheet names the device it logs in to.
        QCOMPARE(partOf(sheet, "loginAddress")->property("text").toString(),
                 m_device->base(QStringLiteral("127.0.0.1")));
        // Half typed while the live channel goes on being refused every 5 seconds: nothing is lost.
        int refusals = 0;
        NavigationService* navigation = &m_app->navigation();
        ErrorZone::setAuthErrorHandler([navigation, &refusals] {
            ++refusals;
            navigation->navigateTo(QStringLiteral("/login"), {}, true);
        });
        type(QStringLiteral("654"));
        // Up to 15 seconds, enough for at least one of the retries 5 seconds apart.
        QTRY_VERIFY_WITH_TIMEOUT(refusals >= 1, 15000);
        QTRY_VERIFY(popup("loginSheet"));
        // The refusals must reuse the open sheet and keep the three digits already typed.
        QCOMPARE(popup("loginSheet"), sheet.data());
        QCOMPARE(partOf(sheet, "passwordField")->property("text").toString(), QStringLiteral("654"));
        ErrorZone::setAuthErrorHandler([navigation] { navigation->navigateTo(QStringLiteral("/login"), {}, true); });
        waitForToastsToGo();
        m_app->shoot(QStringLiteral("login-after-password-change"));
        // Completes the new password, 654321.
        type(QStringLiteral("321"));
        QTest::keyClick(qml().window(), Qt::Key_Return);
        QTRY_COMPARE(m_app->authCode().code(), AuthCode::of(QStringLiteral("654321")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->appState()->initialized(), 10000);
        QTRY_VERIFY(!overlayShown());
        // After the login and reconnect, the client's copy of the entry matches the device's,
        // whatever the title has become.
        QTRY_COMPARE(clientTitleOf(m_deviceEntryId), deviceTitleOf(m_deviceEntryId));
    }

    void migrationReplacesTheLocalVault()
    {
        // Opened without animation, so the page settles sooner.
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = scene("migrateRow")) && row->isVisible());
        // While the session is remote, only the migrate row shows; import and backup are hidden.
        QVERIFY(!scene("importRow")->isVisible());
        QVERIFY(!scene("backupRow")->isVisible());
        QTRY_VERIFY(!overlayShown());
        // Tapped once the page is at rest in its pane.
        qml().settle();
        scrollIntoView(row);
        // The tap goes to the row's value area, which opens the confirmation.
        qml().click(QmlHarness::findInTree(row, QStringLiteral("rowValue")));
        QPointer<QObject> confirm;
        QTRY_VERIFY((confirm = popup("confirmSheet")) && confirm->property("opened").toBool());
        QCOMPARE(partOf(confirm, "confirmMessage")->property("text").toString(),
                 QStringLiteral("重要：迁移远程数据到本地，将覆盖本地原有数据！"));
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        qml().click(partOf(confirm, "sheetConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(
            toastTexts(toasts, Toasts::Bottom).contains(QStringLiteral("数据迁移成功, 正在载入中")), 15000);
        // After a successful migration the session leaves remote mode and a fresh state
        // initialises.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->session().remote(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->appState()->initialized(), 10000);
        // The local vault now holds the device's entries; the header shows the local controls again.
        QCOMPARE(clientTitleOf(m_deviceEntryId), deviceTitleOf(m_deviceEntryId));
        QTRY_VERIFY(!scene("disconnectButton") || !scene("disconnectButton")->isVisible());
    }

    void cleanupTestCase()
    {
        // The device replica is released before m_device, whose database it was built over; the
        // app goes in between.
        m_deviceReplica.reset();
        m_app.reset();
        m_device.reset();
    }
};

QTEST_MAIN(TestRemoteClient)
#include "TestRemoteClient.moc"
