/*
 * UI tests that drive the interconnect panel, its status button in the header and the server
 * settings rows in the real offscreen main window, with the real server answering HTTP.
 * initTestCase starts the app, finds a free port and stores it in the config. QtTest then runs the
 * slots in declaration order, and they share that app, port and settings, so each test closes the
 * server and restores what it changed before the next one. holdAddresses and giveAddresses hold
 * the host in its starting state until a promise is fulfilled. The remaining helpers find QML
 * parts by object name inside the panel, the sheets and the settings page.
 */
#include "AppFixture.h"
#include "QrCodeView.h"
#include "app/AppInfo.h"
#include "app/DataLocation.h"
#include "app/InterconnectConfig.h"
#include "app/SecureServing.h"
#include "net/server/DeviceCertificate.h"
#include "net/server/LocalAddresses.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

using State = InterconnectHost::State;

// The "青梧互联" panel, the status button in the vault screen's header and the settings section, in the real
// main window offscreen with a real server behind them.
class TestInterconnectUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    // Promise behind the address source; holdAddresses replaces it, and keeping it here keeps its
    // future pending until giveAddresses finishes it.
    std::unique_ptr<QPromise<QStringList>> m_addresses;
    // Free port found at start-up; every expected URL ends with it.
    int m_port = 0;

    QmlHarness& qml() { return m_app->qml(); }
    InterconnectHost& host() { return m_app->interconnect(); }
    Setting& setting() { return *m_app->appState()->setting(); }

    QQuickItem* scene(const char* name) { return qml().findInScene(QString::fromLatin1(name)); }
    static QQuickItem* partOf(QQuickItem* item, const char* name)
    {
        return QmlHarness::findInTree(item, QString::fromLatin1(name));
    }
    QObject* panel() { return qml().find<QObject>(QStringLiteral("interconnectPanel")); }
    QQuickItem* panelPart(const char* name)
    {
        // The panel's parts live under its contentItem, so searches start there.
        return partOf(panel()->property("contentItem").value<QQuickItem*>(), name);
    }
    bool panelShows(const char* name)
    {
        QQuickItem* item = panelPart(name);
        // Also requires the panel to be open, so a part that is still visible in a closing panel
        // does not count.
        return panel()->property("opened").toBool() && item && item->isVisible();
    }
    // The colour the status icon is drawn in.
    QColor statusColour()
    {
        // The status button draws its icon as its contentItem, whose color property carries the
        // server state.
        auto* icon = scene("interconnectStatus")->property("contentItem").value<QQuickItem*>();
        return icon->property("color").value<QColor>();
    }

    // Takes the hue in degrees because fromHslF wants 0 to 1; 232 becomes about 0.644.
    static QColor hsl(double h, double s, double l) { return QColor::fromHslF(h / 360, s, l); }
    static bool sameColour(const QColor& a, const QColor& b)
    {
        // Allows one step per channel to absorb rounding between HSL and 8-bit RGB.
        return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
    }

    QObject* sheet(const char* name)
    {
        QObject* found = nullptr;
        // QTRY_VERIFY returns from the function it expands in, so each check is wrapped in a
        // lambda to let this helper still return; after a failure found may be null or not yet
        // open.
        [&] { QTRY_VERIFY((found = qml().find<QObject>(QString::fromLatin1(name)))); }();
        [&] { QTRY_VERIFY(found && found->property("opened").toBool()); }();
        return found;
    }
    // A closing sheet still holds the barrier: taps wait until it has gone.
    void waitSheetGone(const char* name) { QTRY_VERIFY(!qml().find<QObject>(QString::fromLatin1(name))); }
    QQuickItem* sheetPart(QObject* sheet, const char* name)
    {
        return partOf(sheet->property("contentItem").value<QQuickItem*>(), name);
    }
    QQuickItem* settingsPart(const char* name) { return partOf(scene("settingsPage"), name); }
    // The value a settings row shows sits in its rowValueText part.
    QString rowValue(const char* row) { return partOf(settingsPart(row), "rowValueText")->property("text").toString(); }
    // Taps the row's value area, which opens the row's sheet.
    void tapRow(const char* row) { qml().click(partOf(settingsPart(row), "rowValue")); }

    // A fresh promise answers the next address listing; the panel stays at "starting" until it is kept.
    void holdAddresses()
    {
        // A new promise each time, because a finished one cannot be fulfilled again.
        m_addresses = std::make_unique<QPromise<QStringList>>();
        // start() puts the promise in the running state, so its future reads as unfinished until
        // giveAddresses.
        m_addresses->start();
        // The host asks this source on its next start and receives the pending future.
        host().setAddressSource([future = m_addresses->future()] { return future; });
    }
    void giveAddresses(const QStringList& addresses)
    {
        m_addresses->addResult(addresses);
        // Finishing the promise is what lets the host leave the starting state.
        m_addresses->finish();
    }

    void setPort(qint64 port)
    {
        // Reads the whole config, changes only the port and saves it back.
        InterconnectConfig config = InterconnectConfig::read(m_app->appState());
        config.port = port;
        config.save(m_app->appState());
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        // Registered before start so the settings page finds it when it is built.
        ServiceRegistry::add(std::make_shared<AppInfo>(AppInfo::make())); // the settings page's About section
        QVERIFY(m_app->start(QSize(1080, 800)));
        QTcpServer probe;
        // Port 0 lets the system pick a free port; it is released at once so the app's server can
        // bind it later.
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        m_port = probe.serverPort();
        probe.close();
        // Stored before any test starts the server, so every URL below uses this port.
        setPort(m_port);
    }

    void cleanupTestCase() { m_app.reset(); }

    void panelThroughItsStates()
    {
        // Grey at 30 percent lightness is the stopped colour; serving is hue 232 and failure hue
        // 360.
        QVERIFY(sameColour(statusColour(), hsl(0, 0, 0.30)));
        m_app->shoot(QStringLiteral("interconnect-status-stopped"));
        // Addresses are held back so the starting state can be seen before any are given.
        holdAddresses();
        qml().click(scene("interconnectStatus"));
        QTRY_VERIFY(panelShows("interconnectStarting"));
        QCOMPARE(panel()->property("title").toString(), QStringLiteral("青梧互联"));
        QCOMPARE(panelPart("interconnectStarting")->property("text").toString(), QStringLiteral("青梧互联开启中..."));
        QVERIFY(!panelPart("interconnectAddresses")->isVisible());
        QVERIFY(!panelPart("sheetButtons")->isVisible()); // no button row of its own
        m_app->shoot(QStringLiteral("interconnect-starting"));

        // One IPv4 and one IPv6 address; the second URL shows the IPv6 form in square brackets.
        giveAddresses({ "192.168.1.20", "2001:db8::5" });
        QTRY_VERIFY(panelShows("interconnectAddresses"));
        QVERIFY(!panelPart("interconnectStarting")->isVisible());
        QVERIFY(!panelPart("interconnectUnavailable")->isVisible());
        const QString port = QString::number(m_port);
        QCOMPARE(partOf(panelPart("interconnectUrl0"), "urlText")->property("text").toString(),
                 "http://192.168.1.20:" + port);
        QCOMPARE(partOf(panelPart("interconnectUrl1"), "urlText")->property("text").toString(),
                 "http://[2001:db8::5]:" + port);
        QCOMPARE(panelPart("interconnectNote")->property("text").toString(),
                 QStringLiteral("注：青梧互联用于局域网内或者基于IP V6公网内应用的跨设备访问。"));
        QCOMPARE(panelPart("interconnectBackground")->property("text").toString(), QStringLiteral("后台运行"));
        QCOMPARE(panelPart("interconnectClose")->property("text").toString(), QStringLiteral("关闭服务"));
        QVERIFY(sameColour(statusColour(), hsl(232, 0.73, 0.65)));
        m_app->shoot(QStringLiteral("interconnect-serving"));

        // Wrong codes sent to the server show as a count in the panel; a retried one counts once.
        QVERIFY(!panelPart("interconnectRefused")->isVisible());
        QNetworkAccessManager network;
        // Three posts with wrong codes, the last repeating the second; the panel later reports 2
        // refused, so a repeated code counts once.
        for (const char* code : { "guess-1", "guess-2", "guess-2" }) {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/x/vault/load").arg(m_port)));
            request.setRawHeader("auth_code", code);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
            QNetworkReply* reply = network.post(request, QByteArray("x"));
            // Each reply is awaited before the next is sent, so the server has seen all three
            // before the count is read.
            QTRY_VERIFY(reply->isFinished());
            reply->deleteLater();
        }
        QTRY_VERIFY(panelShows("interconnectRefused"));
        QCOMPARE(panelPart("interconnectRefused")->property("text").toString(),
                 QStringLiteral("服务开启以来已拒绝 2 个错误的登录密码"));
        m_app->shoot(QStringLiteral("interconnect-refused-codes"));

        // The barrier takes taps without closing the panel.
        qml().clickAt(QPoint(10, 10));
        // Lets any reaction to the tap run before checking that the panel is still open.
        qml().settle();
        QVERIFY(panel()->property("opened").toBool());

        qml().click(partOf(panelPart("interconnectUrl1"), "copyUrl"));
        QCOMPARE(QGuiApplication::clipboard()->text(), "http://[2001:db8::5]:" + port);
        QTRY_COMPARE(qml().find<QObject>(QStringLiteral("toast"))->property("message").toString(),
                     QStringLiteral("已复制到剪贴板"));

        // Background hides the panel but leaves the server running, with the icon still in the
        // serving colour.
        qml().click(panelPart("interconnectBackground"));
        QTRY_VERIFY(!panel()->property("visible").toBool());
        QCOMPARE(host().state(), State::Background);
        QVERIFY(m_app->server().isRunning());
        QVERIFY(sameColour(statusColour(), hsl(232, 0.73, 0.65)));
        m_app->shoot(QStringLiteral("interconnect-status-serving"));

        // Shown again with the same addresses; nothing restarts.
        qml().click(scene("interconnectStatus"));
        QTRY_VERIFY(panelShows("interconnectAddresses"));
        // Reopening from the background moves the state back to Serving without a new start.
        QCOMPARE(host().state(), State::Serving);

        // Close stops the server and returns the icon to grey.
        qml().click(panelPart("interconnectClose"));
        QTRY_VERIFY(!panel()->property("visible").toBool());
        QTRY_COMPARE(host().state(), State::Stopped);
        QVERIFY(!m_app->server().isRunning());
        QVERIFY(sameColour(statusColour(), hsl(0, 0, 0.30)));
    }

    // "安全连接 (HTTPS)": the switch in the settings section keeps a preference of this device only, and the
    // panel of a start with it on shows https addresses, the certificate's fingerprint and a QR code.
    void secureServing()
    {
        // Navigated without animation so the settings parts are in place at once.
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        QTRY_VERIFY(settingsPart("secureSwitch") && settingsPart("secureSwitch")->isVisible());
        // Snapshot of the synced settings, compared after the switch is flipped.
        const Json before = setting().toJson();
        QVERIFY(!SecureServing::enabled());
        QVERIFY(!settingsPart("secureSwitch")->property("checked").toBool());
        qml().click(settingsPart("secureSwitch"));
        QTRY_VERIFY(SecureServing::enabled());
        QVERIFY(settingsPart("secureSwitch")->property("checked").toBool());
        QVERIFY(setting().toJson() == before); // nothing a peer reads or writes back
        QCOMPARE(partOf(settingsPart("secureRow"), "rowDescription")->property("text").toString(),
                 QStringLiteral("用本机证书加密连接；对方首次连接时核对证书指纹"));
        m_app->shoot(QStringLiteral("interconnect-settings-https"));

        const QString folder = DataLocation::instance().localFolder();
        // The TLS source reads the enabled flag each time it is called, so the later plain run can
        // keep using it.
        host().setTlsSource([this, folder](const InterconnectConfig&, const QStringList& addresses) {
            return SecureServing::prepare(m_app->server(), SecureServing::enabled(), folder, addresses, QString());
        });
        // Restores plain serving and clears the TLS source even if a check fails, so the tests
        // after this one start on http.
        const auto plainAgain = qScopeGuard([this] {
            SecureServing::setEnabled(false);
            host().setTlsSource({});
        });
        holdAddresses();
        qml().click(scene("interconnectStatus"));
        giveAddresses({ "192.168.1.20" });
        QTRY_VERIFY(panelShows("interconnectCertificate"));
        QVERIFY(m_app->server().speaksTls());
        // The expected fingerprint comes from DeviceCertificate::ensure over the same folder and
        // address.
        const auto identity = DeviceCertificate::ensure(folder, { QStringLiteral("192.168.1.20") });
        const QString first = QStringLiteral("https://192.168.1.20:%1").arg(m_port);
        QCOMPARE(partOf(panelPart("interconnectUrl0"), "urlText")->property("text").toString(), first);
        // The fingerprint may wrap onto several lines in the panel, so newlines become spaces
        // before the comparison.
        QCOMPARE(panelPart("interconnectFingerprint")
                     ->property("text")
                     .toString()
                     .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                 identity.fingerprint);
        QCOMPARE(panelPart("interconnectQr")->property("text").toString(), first);
        // The QR view's module count must match the width of the image encode makes for the same
        // text.
        QCOMPARE(panelPart("interconnectQr")->property("modules").toInt(), QrCodeView::encode(first).width());
        QVERIFY(!panelPart("interconnectPlainHint")->isVisible());
        m_app->shoot(QStringLiteral("interconnect-serving-https"));
        qml().click(panelPart("interconnectClose"));
        QTRY_COMPARE(host().state(), State::Stopped);
        QTRY_VERIFY(!panel()->property("visible").toBool());

        // Off again: plain http, and the panel's one-line hint says what that means.
        SecureServing::setEnabled(false);
        // A fresh hold, because the previous promise is already finished.
        holdAddresses();
        qml().click(scene("interconnectStatus"));
        giveAddresses({ "192.168.1.20" });
        QTRY_VERIFY(panelShows("interconnectPlainHint"));
        QVERIFY(!m_app->server().speaksTls());
        QVERIFY(!panelPart("interconnectCertificate")->isVisible());
        QCOMPARE(partOf(panelPart("interconnectUrl0"), "urlText")->property("text").toString(),
                 QStringLiteral("http://192.168.1.20:%1").arg(m_port));
        m_app->shoot(QStringLiteral("interconnect-serving-plain"));
        qml().click(panelPart("interconnectClose"));
        QTRY_COMPARE(host().state(), State::Stopped);
        QTRY_VERIFY(!panel()->property("visible").toBool());
    }

    void qrCodeReadsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side"); // modules, the quiet zone of four on each side included
        QTest::newRow("short address") << QStringLiteral("https://192.168.1.20:7780") << 25 + 8;
        QTest::newRow("ipv6 address") << QStringLiteral("https://[2001:db8:85a3::8a2e:370:7334]:7780") << 33 + 8;
        // Empty text yields an empty image of width 0, and the finder checks are skipped.
        QTest::newRow("nothing") << QString() << 0;
    }

    // The size of a QR code follows from its text's length (version 2 holds 25 bytes at level M, version 4
    // up to 62); the finder patterns sit where a reader looks for them.
    void qrCodeReadsBack()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        const QImage code = QrCodeView::encode(text);
        QCOMPARE(code.width(), side);
        if (!side)
            return;
        // Shifts module coordinates past the four-module quiet zone; each module is one pixel,
        // since the width equals the module count.
        const auto dark = [&code](int x, int y) { return qGray(code.pixel(x + 4, y + 4)) < 128; };
        // The top left finder: a dark ring of 7, a light ring of 5, a dark core of 3; light outside it.
        QVERIFY(dark(0, 0) && dark(6, 0) && dark(0, 6) && dark(6, 6));
        QVERIFY(!dark(1, 1) && !dark(5, 5));
        QVERIFY(dark(2, 2) && dark(4, 4) && dark(3, 3));
        QVERIFY(!dark(7, 7));
        QVERIFY(qGray(code.pixel(0, 0)) > 128); // quiet zone
    }

    void portSetting()
    {
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        // Waits until the page is built and the port row shows.
        QTRY_VERIFY(settingsPart("portRow") && settingsPart("portRow")->isVisible());
        const QString port = QString::number(m_port);
        QCOMPARE(rowValue("portRow"), port);

        // Letters keep the old port.
        tapRow("portRow");
        QObject* ask = sheet("textInput");
        QCOMPARE(ask->property("title").toString(), QStringLiteral("端口设置"));
        QQuickItem* field = sheetPart(ask, "textField");
        QCOMPARE(field->property("text").toString(), port);
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("0~65535"));
        field->setProperty("text", QString());
        QVERIFY(ask->property("confirmDisabled").toBool()); // an empty port is refused
        // The sheet accepts letters on confirm, but nothing is stored and the row keeps the old
        // port.
        field->setProperty("text", QStringLiteral("abc"));
        qml().click(sheetPart(ask, "sheetConfirm"));
        QTRY_VERIFY(!qml().find<QObject>(QStringLiteral("textInput")));
        QCOMPARE(rowValue("portRow"), port);
        QCOMPARE(setting().serverPort, m_port);

        // 70000 is stored as it is; the next start fails.
        tapRow("portRow");
        ask = sheet("textInput");
        sheetPart(ask, "textField")->setProperty("text", QStringLiteral("70000"));
        qml().click(sheetPart(ask, "sheetConfirm"));
        // The row shows 70000 and the setting stores it unchecked; only starting the server
        // rejects it.
        QTRY_COMPARE(rowValue("portRow"), QStringLiteral("70000"));
        QCOMPARE(setting().serverPort, 70000);
        waitSheetGone("textInput");
        qml().click(scene("interconnectStatus"));
        // The failed start shows the failure text instead of addresses and turns the icon red (hue
        // 360).
        QTRY_VERIFY(panelShows("interconnectFailure"));
        QCOMPARE(panelPart("interconnectFailure")->property("text").toString(),
                 QStringLiteral("端口 70000 无效，请在设置中填写 0~65535 之间的端口"));
        QVERIFY(!panelPart("interconnectAddresses")->isVisible());
        QVERIFY(sameColour(statusColour(), hsl(360, 0.76, 0.50)));
        m_app->shoot(QStringLiteral("interconnect-failed"));
        // The failure panel has its own close button, which returns the host to Stopped.
        qml().click(panelPart("interconnectFailedClose"));
        QTRY_COMPARE(host().state(), State::Stopped);
        QTRY_VERIFY(!panel()->property("visible").toBool());
        // Restores the working port for the tests that follow.
        setPort(m_port);
    }

    // The panel over what the interface list gives: a network on 10.x only is announced; no LAN address at all
    // still says the server runs and names loopback. Never the failure text while the server runs.
    void panelOverTheInterfaceList_data()
    {
        QTest::addColumn<QStringList>("systemAddresses");
        QTest::addColumn<QString>("firstUrl");
        QTest::addColumn<QString>("headline");
        // Each row feeds LocalAddresses::select one interface that is up and running, then checks
        // the headline and the first URL built from what it picks.
        QTest::newRow("only 10.x") << QStringList { "10.0.0.5", "fe80::1%2" } << "http://10.0.0.5:"
                                   << "在目标设备中打开以下地址开启跨设备访问";
        QTest::newRow("no LAN address") << QStringList { "100.64.0.1" } << "http://127.0.0.1:"
                                        << "服务已开启，但未找到局域网地址；本机可打开以下地址";
    }

    void panelOverTheInterfaceList()
    {
        QFETCH(QStringList, systemAddresses);
        QFETCH(QString, firstUrl);
        QFETCH(QString, headline);
        holdAddresses();
        qml().click(scene("interconnectStatus"));
        // The host gets exactly what select returns, so the panel reflects the real selection
        // rule.
        giveAddresses(LocalAddresses::select({ LocalAddresses::Interface {
            QStringLiteral("eth0"), QNetworkInterface::IsUp | QNetworkInterface::IsRunning, systemAddresses } }));
        QTRY_VERIFY(panelShows("interconnectAddresses"));
        QVERIFY(!panelPart("interconnectUnavailable")->isVisible());
        QCOMPARE(panelPart("interconnectHeadline")->property("text").toString(), headline);
        QCOMPARE(partOf(panelPart("interconnectUrl0"), "urlText")->property("text").toString(),
                 firstUrl + QString::number(m_port));
        QVERIFY(sameColour(statusColour(), hsl(232, 0.73, 0.65)));
        // The data tag, with its spaces turned into dashes, names the screenshot.
        m_app->shoot(QStringLiteral("interconnect-panel-")
                     + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        qml().click(panelPart("interconnectClose"));
        QTRY_COMPARE(host().state(), State::Stopped);
        QTRY_VERIFY(!panel()->property("visible").toBool());
    }

    void passwordSetting()
    {
        const QString stored = setting().serverPassword;
        QVERIFY(!stored.isEmpty()); // the seeded six digits
        QCOMPARE(rowValue("passwordRow"), QStringLiteral("****"));
        tapRow("passwordRow");
        QObject* sheetObject = sheet("passwordSheet");
        QCOMPARE(sheetObject->property("title").toString(), QStringLiteral("密码设置"));
        QQuickItem* field = sheetPart(sheetObject, "passwordField");
        QCOMPARE(field->property("text").toString(), stored);
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(field->property("passwordCharacter").toString(), QStringLiteral("*"));
        m_app->shoot(QStringLiteral("interconnect-password"));
        qml().click(sheetPart(sheetObject, "passwordEye"));
        QCOMPARE(field->property("echoMode").toInt(), 0); // shown
        qml().click(sheetPart(sheetObject, "passwordEye"));
        QCOMPARE(field->property("echoMode").toInt(), 2);

        // Empty is a password too: it turns the login off.
        field->setProperty("text", QString());
        // Unlike the port sheet, an empty password leaves confirm enabled.
        QVERIFY(!sheetObject->property("confirmDisabled").toBool());
        qml().click(sheetPart(sheetObject, "sheetConfirm"));
        QTRY_VERIFY(!qml().find<QObject>(QStringLiteral("passwordSheet")));
        QCOMPARE(setting().serverPassword, QString());
        // An empty password shows as an empty row rather than as stars.
        QCOMPARE(rowValue("passwordRow"), QString());

        // Saved while the server runs, the password holds at once.
        host().open();
        QTRY_COMPARE(host().state(), State::Serving);
        host().hideToBackground();
        QTRY_VERIFY(!panel()->property("visible").toBool());
        // The running server has the empty password saved above.
        QCOMPARE(m_app->server().password(), QString());
        tapRow("passwordRow");
        sheetObject = sheet("passwordSheet");
        sheetPart(sheetObject, "passwordField")->setProperty("text", QStringLiteral("246810"));
        qml().click(sheetPart(sheetObject, "sheetConfirm"));
        QTRY_COMPARE(setting().serverPassword, QStringLiteral("246810"));
        QCOMPARE(rowValue("passwordRow"), QStringLiteral("****"));
        // The running server takes the new password without a restart.
        QTRY_COMPARE(m_app->server().password(), QStringLiteral("246810"));
        waitSheetGone("passwordSheet");
        host().close();
        QTRY_COMPARE(host().state(), State::Stopped);
    }

    void autoCloseSetting()
    {
        // The default auto-close is 15 minutes.
        QCOMPARE(rowValue("autoCloseRow"), QStringLiteral("15分钟"));
        tapRow("autoCloseRow");
        QObject* picker = sheet("optionPicker");
        QCOMPARE(picker->property("title").toString(), QStringLiteral("自动关闭"));
        const QVariantList options = picker->property("options").toList();
        QStringList names;
        QVariantList values;
        for (const QVariant& option : options) {
            names.push_back(option.toMap().value(QStringLiteral("name")).toString());
            values.push_back(option.toMap().value(QStringLiteral("value")).toInt());
        }
        QCOMPARE(names, QStringList({ "从不", "15分钟", "30分钟", "45分钟", "1小时" }));
        QCOMPARE(values, QVariantList({ 0, 15, 30, 45, 60 }));
        // marked holds the current value in minutes.
        QCOMPARE(picker->property("marked").toInt(), 15);
        // option0 is the value 0, which turns auto-close off.
        qml().click(sheetPart(picker, "option0"));
        qml().click(sheetPart(picker, "sheetConfirm"));
        QTRY_COMPARE(rowValue("autoCloseRow"), QStringLiteral("从不"));
        QCOMPARE(setting().serverAutoClose, 0);
        waitSheetGone("optionPicker");
        m_app->shoot(QStringLiteral("interconnect-settings"));
    }

    // "域名绑定": every row starts empty but the service; values entered through the real sheets are stored as
    // entered and the key pair is shown as "****".
    void domainSettings()
    {
        QQuickItem* section = settingsPart("domainSection");
        QTRY_VERIFY(section && section->isVisible());
        // The section lies below the fold of the window.
        auto* flick = settingsPart("settingsScroll");
        // Scrolls to the bottom: contentY becomes contentHeight minus the view height, clamped at
        // 0 when everything fits.
        flick->setProperty("contentY", qMax(0.0, flick->property("contentHeight").toReal() - flick->height()));
        // Waits until the bottom edge of the domain row is inside the window, so taps on it land.
        QTRY_VERIFY(settingsPart("domainRow")->mapToScene(QPointF(0, settingsPart("domainRow")->height())).y()
                    <= qml().window()->height());
        QCOMPARE(partOf(section, "sectionTitle")->property("text").toString(), QStringLiteral("域名绑定"));
        const char* rows[] = { "providerRow", "accessKeyRow", "accessSecretRow", "domainRow" };
        const QStringList labels = { "域名服务商", "AccessKey", "AccessSecret", "域名" };
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(partOf(settingsPart(rows[i]), "rowLabel")->property("text").toString(), labels[i]);
            QVERIFY(!partOf(settingsPart(rows[i]), "rowDescription")->isVisible());
        }
        QCOMPARE(rowValue("providerRow"), QStringLiteral("阿里云"));
        QCOMPARE(rowValue("accessKeyRow"), QString());
        QCOMPARE(rowValue("accessSecretRow"), QString());
        QCOMPARE(rowValue("domainRow"), QString());

        tapRow("providerRow");
        QObject* picker = sheet("optionPicker");
        QCOMPARE(picker->property("title").toString(), QStringLiteral("域名服务商"));
        // The provider picker offers a single option.
        QCOMPARE(picker->property("options").toList(),
                 QVariantList({ QVariantMap { { "name", QStringLiteral("阿里云") }, { "value", "aliyun" } } }));
        QCOMPARE(picker->property("marked").toString(), QStringLiteral("aliyun"));
        qml().click(sheetPart(picker, "option0"));
        qml().click(sheetPart(picker, "sheetConfirm"));
        waitSheetGone("optionPicker");
        QCOMPARE(setting().ddnsProvider, QStringLiteral("aliyun"));

        // askText sheets: title, hint, the stored text, empty allowed; texts are kept as entered, untrimmed.
        struct Ask
        {
            const char* row;
            const char* title;
            const char* hint;
            QString text;
            // Pointer to the Setting member the row writes, so one loop can check each row's
            // stored field.
            QString Setting::*field;
            QString shown;
        };
        // The key has spaces around it to show nothing is trimmed; it appears as stars in its row,
        // while the domain appears as entered.
        const Ask asks[] = {
            { "accessKeyRow", "AccessKey", "请输入AccessKey", QStringLiteral(" LTAI5t-key "), &Setting::ddnsAccessKey,
              QStringLiteral("****") },
            { "domainRow", "域名", "请输入域名", QStringLiteral("nas.example.com"), &Setting::ddnsDomain,
              QStringLiteral("nas.example.com") },
        };
        for (const Ask& ask : asks) {
            tapRow(ask.row);
            QObject* input = sheet("textInput");
            QCOMPARE(input->property("title").toString(), QString::fromUtf8(ask.title));
            QQuickItem* field = sheetPart(input, "textField");
            QCOMPARE(field->property("text").toString(), QString());
            QCOMPARE(field->property("placeholderText").toString(), QString::fromUtf8(ask.hint));
            QVERIFY(!input->property("confirmDisabled").toBool());
            field->setProperty("text", ask.text);
            qml().click(sheetPart(input, "sheetConfirm"));
            waitSheetGone("textInput");
            // Reads the stored field through the member pointer and expects the exact text
            // entered.
            QCOMPARE(setting().*ask.field, ask.text);
            QCOMPARE(rowValue(ask.row), ask.shown);
        }

        // The secret: obscured with "*", the eye shows it, never shown in the row.
        tapRow("accessSecretRow");
        QObject* secret = sheet("accessSecretSheet");
        QCOMPARE(secret->property("title").toString(), QStringLiteral("AccessSecret"));
        QQuickItem* field = sheetPart(secret, "passwordField");
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("请输入AccessSecret"));
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(field->property("passwordCharacter").toString(), QStringLiteral("*"));
        field->setProperty("text", QStringLiteral("s3cret/Key+="));
        qml().click(sheetPart(secret, "passwordEye"));
        QCOMPARE(field->property("echoMode").toInt(), 0);
        qml().click(sheetPart(secret, "sheetConfirm"));
        waitSheetGone("accessSecretSheet");
        QCOMPARE(setting().ddnsAccessSecret, QStringLiteral("s3cret/Key+="));
        QCOMPARE(rowValue("accessSecretRow"), QStringLiteral("****"));
        // With provider, key, secret and domain all set, the config reports a domain binding.
        QVERIFY(InterconnectConfig::read(m_app->appState()).bindsDomain());

        // Reopened, the sheet holds the stored secret, hidden again.
        tapRow("accessSecretRow");
        secret = sheet("accessSecretSheet");
        field = sheetPart(secret, "passwordField");
        QCOMPARE(field->property("text").toString(), QStringLiteral("s3cret/Key+="));
        QCOMPARE(field->property("echoMode").toInt(), 2);
        m_app->shoot(QStringLiteral("domain-secret"));
        // Cancel leaves the stored secret as it was.
        qml().click(sheetPart(secret, "sheetCancel"));
        waitSheetGone("accessSecretSheet");

        m_app->shoot(QStringLiteral("domain-settings"));

        // An emptied field switches the binding off.
        tapRow("domainRow");
        QObject* input = sheet("textInput");
        QCOMPARE(sheetPart(input, "textField")->property("text").toString(), QStringLiteral("nas.example.com"));
        sheetPart(input, "textField")->setProperty("text", QString());
        qml().click(sheetPart(input, "sheetConfirm"));
        waitSheetGone("textInput");
        QCOMPARE(setting().ddnsDomain, QString());
        QCOMPARE(rowValue("domainRow"), QString());
        // Emptying only the domain is enough for bindsDomain to turn false.
        QVERIFY(!InterconnectConfig::read(m_app->appState()).bindsDomain());
    }

    // Last: the data location turns remote.
    void remoteMode()
    {
        // Kept so the local data location can be restored at the end.
        const QString local = DataLocation::instance().localUri();
        // Points the data location at another device; refreshMode makes the host read it again and
        // become unavailable.
        DataLocation::instance().init(QStringLiteral("http://192.168.1.5:7780"));
        host().refreshMode();
        QVERIFY(!host().available());
        QTRY_VERIFY(!scene("interconnectStatus")->isVisible());
        // open has no effect while the host is unavailable: the state stays Stopped.
        host().open();
        qml().settle();
        QCOMPARE(host().state(), State::Stopped);

        // A settings page built in remote mode shows the other device's address alone.
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        QTRY_VERIFY(settingsPart("remoteAddressRow") && settingsPart("remoteAddressRow")->isVisible());
        QCOMPARE(rowValue("remoteAddressRow"), QStringLiteral("http://192.168.1.5:7780"));
        QVERIFY(!settingsPart("interconnectLocal")->isVisible());
        QVERIFY(!settingsPart("domainSection")->isVisible());
        QCOMPARE(partOf(settingsPart("remoteAddressRow"), "rowChevron")->isVisible(), false);
        m_app->shoot(QStringLiteral("interconnect-settings-remote"));

        // Returns to local mode so the host is available again.
        DataLocation::instance().init(local);
        host().refreshMode();
        QVERIFY(host().available());
    }
};

QTEST_MAIN(TestInterconnectUi)
#include "TestInterconnectUi.moc"
