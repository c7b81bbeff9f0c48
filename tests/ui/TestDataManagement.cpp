/*
 * Tests the data-management settings. ProgressRun's close delay is checked as a pure function and
 * over whole runs driven by the test's clock, and the ProgressSheet is checked in a scene of its
 * own. The archive import is confirmed through its sheet while a live client of the built-in
 * server follows it. The section's rows are checked in local and remote mode, along with the
 * password-import preview for several export formats and its worker. The worker is held back by
 * PoolHold, and the CSV export warning is checked last. One AppFixture supplies the database and
 * server to every slot, and each slot loads its own QmlHarness scene. cleanup puts back the data
 * address recorded at start, so a remote case never leaks into the next slot.
 */
#include "../files/ImportFixtures.h"
#include "AppFixture.h"
#include "FolderSnapshot.h"
#include "FutureWait.h"
#include "components/Toasts.h"
#include "data/Vault.h"
#include "files/DataArchive.h"
#include "files/ImportReader.h"
#include "files/PasswordImport.h"
#include "settings/DataManagement.h"
#include "settings/PasswordTransfer.h"
#include "settings/ProgressRun.h"

#include <QJSValue>
#include <QPromise>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds the only thread of the pool that reads exports, so that work handed to it waits for the test's word.
class PoolHold
{
public:
    // Constructing a PoolHold blocks the pool at once, so work queued right after it cannot begin.
    PoolHold() { hold(); }
    ~PoolHold() { release(); }
    void hold()
    {
        m_held = true;
        // The queued task blocks on the semaphore. While it occupies the pool's one thread, any
        // preview handed to the pool stays queued behind it.
        PasswordTransfer::workers()->start([this] { m_gate.acquire(); });
    }
    // Lets the held work run and waits until it has.
    void release()
    {
        // The semaphore is released only while held, so its count never exceeds what one blocker
        // consumes, and a later hold() blocks again.
        if (m_held)
            m_gate.release();
        m_held = false;
        // waitForDone drains the pool, including every preview queued behind the blocker. After
        // release returns, their outcomes are posted but not yet delivered.
        PasswordTransfer::workers()->waitForDone();
    }

private:
    bool m_held = false;
    // Starts at zero permits, so the blocker's acquire waits until release.
    QSemaphore m_gate;
};

// The progress sheet's closing rule with a clock of the test's own, the sheet itself on the offscreen
// platform, and the "数据管理" section in local and remote mode.
class TestDataManagement : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    // The data address as found at start, which cleanup restores after every slot.
    QString m_localUri;

    // A sheet driven by a run of the test's own; the window is the harness's.
    static constexpr const char* kSheetScreen = R"(
import QtQuick
import Zava

Rectangle {
    color: Theme.canvas
    property alias sheet: sheet
    property int clicks: 0

    MouseArea {
        anchors.fill: parent
        onClicked: parent.clicks++
    }

    ProgressSheet {
        id: sheet
    }
}
)";

    static QQuickItem* part(QObject* sheet, const char* name)
    {
        // Searches by objectName within the sheet's contentItem tree.
        return QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name));
    }

    // Re-initialises the shared DataLocation singleton. DataManagement's local() follows it, as
    // the section slot checks.
    void useDataAddress(const QString& uri) { DataLocation::instance().init(uri); }

    // Sorted, so comparisons do not depend on the order the replica lists vaults in.
    static QStringList titles(const Replica& replica)
    {
        QStringList list;
        for (const auto& vault : replica.list<Vault>())
            list << vault->title;
        list.sort();
        return list;
    }

    void putEntry(const QString& id, const QString& title)
    {
        Vault vault = Vault::create(title);
        // A fixed id lets the entry be deleted later by that id, as the import slot does with b1.
        vault.id = id;
        QVERIFY(m_app->database()
                    .execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("t"), vault.toJson())
                    .success);
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        m_localUri = DataLocation::instance().dataUri();
    }

    void cleanupTestCase() { m_app.reset(); }

    void cleanup() { useDataAddress(m_localUri); }

    // The rows pin the delay to 3000 ms minus the whole seconds already elapsed, floored at zero.
    // For example, 1999 ms has one whole second, giving 2000, and 2900 ms has two, giving 1000. A
    // negative elapsed time counts as under a second.
    void closeDelay_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("delayMs");
        // clang-format off
        QTest::newRow("at once") << 0LL << 3000LL;
        QTest::newRow("0.5 s: up for 3.5 s") << 500LL << 3000LL;
        QTest::newRow("exactly 1 s") << 1000LL << 2000LL;
        QTest::newRow("1.999 s") << 1999LL << 2000LL;
        QTest::newRow("2.9 s: up for 3.9 s") << 2900LL << 1000LL;
        QTest::newRow("exactly 3 s closes at once") << 3000LL << 0LL;
        QTest::newRow("3.2 s closes at once") << 3200LL << 0LL;
        QTest::newRow("a long one") << 600000LL << 0LL;
        QTest::newRow("a clock that stepped back") << -700LL << 3000LL;
        // clang-format on
    }

    void closeDelay()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, delayMs);
        QCOMPARE(ProgressRun::closeDelayMs(elapsedMs), delayMs);
    }

    // A whole run with the test's clock: the sheet is up for the operation and the chosen delay, and the
    // result tells whether the operation raised an error.
    void run_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<qint64>("openMs");
        // clang-format off
        QTest::newRow("0.5 s") << 500LL << false << 3500LL;
        QTest::newRow("2.9 s, failing") << 2900LL << true << 3900LL;
        QTest::newRow("3.2 s") << 3200LL << false << 3200LL;
        QTest::newRow("3.2 s, failing") << 3200LL << true << 3200LL;
        // clang-format on
    }

    // Each row checks elapsed plus delay against openMs, for example 500 + 3000 = 3500. At 3.2 s
    // nothing is added, whether the run fails or not.
    void run()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, fails);
        QFETCH(qint64, openMs);
        // The clock lambda reads now by reference, so moving now before the promise finishes sets
        // the elapsed time the run sees.
        qint64 now = 1000000;
        ProgressRun progress([&now] { return now; });
        QSignalSpy running(&progress, &ProgressRun::runningChanged);
        QPromise<void> promise;
        std::optional<bool> result;

        // Arguments are the sheet text, a factory that returns the operation's future, and a
        // callback given whether it succeeded.
        QVERIFY(progress.run(
            QStringLiteral("正在备份中，请稍候"), [&] { return promise.future(); }, [&](bool ok) { result = ok; }));
        QVERIFY(progress.running());
        QCOMPARE(progress.text(), QStringLiteral("正在备份中，请稍候"));
        // One operation at a time.
        QVERIFY(!progress.run(
            QStringLiteral("正在导入中，请稍候"), [] { return QtFuture::makeReadyFuture(); },
            [&](bool) { QFAIL("a refused run must not report"); }));
        // The refused run leaves the first run's text in place, and its callback must never fire.
        QCOMPARE(progress.text(), QStringLiteral("正在备份中，请稍候"));

        // The clock moves before the future finishes, so the run measures exactly elapsedMs.
        now += elapsedMs;
        promise.start();
        if (fails)
            promise.setException(std::make_exception_ptr(std::runtime_error("disk full")));
        promise.finish();

        // Waits until either a close is pending or the run already ended, which is the zero-delay
        // case.
        QTRY_VERIFY(progress.pendingCloseMs() || !progress.running());
        const qint64 delay = progress.pendingCloseMs().value_or(0);
        QCOMPARE(elapsedMs + delay, openMs);
        QCOMPARE(progress.running(), delay > 0);
        // The callback fires only when the sheet actually closes, so no result exists yet while a
        // delay is pending.
        QCOMPARE(result.has_value(), delay == 0);
        // The timeout is the delay plus a margin, up to 3.9 s + 5 s in the failing 2.9 s row.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.running(), int(delay) + 5000);
        QVERIFY(result == std::optional<bool>(!fails));
        // Two runningChanged signals, on start and on end. The refused run added none.
        QCOMPARE(running.count(), 2);
        QVERIFY(!progress.pendingCloseMs());
    }

    // An operation that cannot even start fails its run instead of escaping.
    void operationThrows()
    {
        // With the clock fixed at zero the elapsed time is 0, so the failure reports only after
        // the 3000 ms delay. The 8 s wait below covers it.
        ProgressRun progress([] { return qint64(0); });
        std::optional<bool> result;
        QVERIFY(progress.run(
            QStringLiteral("x"), []() -> QFuture<void> { throw std::runtime_error("no"); },
            [&](bool ok) { result = ok; }));
        QVERIFY(progress.running());
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 8000);
        QCOMPARE(*result, false);
    }

    // Centre, no header, no buttons, the text above a spinning indicator; neither Escape nor a tap beside it
    // closes it. It goes when the run ends.
    void sheet()
    {
        QmlHarness qml;
        QVERIFY(qml.load(kSheetScreen, QSize(800, 600)));
        QObject* sheet = qml.root()->property("sheet").value<QObject*>();
        qint64 now = 0;
        ProgressRun progress([&now] { return now; });
        // Binds the sheet to a run of the test's own, whose clock starts at 0.
        sheet->setProperty("run", QVariant::fromValue(&progress));
        QVERIFY(!sheet->property("visible").toBool());

        QPromise<void> promise;
        // An empty callback is accepted. Only the sheet's reaction is observed here.
        QVERIFY(progress.run(QStringLiteral("正在导入中，请稍候"), [&] { return promise.future(); }, {}));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(part(sheet, "progressText")->property("text").toString(), QStringLiteral("正在导入中，请稍候"));
        QQuickItem* indicator = part(sheet, "progressIndicator");
        QVERIFY(indicator->isVisible());
        QVERIFY(indicator->property("running").toBool());
        // The text's scene y is above the indicator's scene y, so the text sits over the
        // indicator.
        QVERIFY(part(sheet, "progressText")->mapToScene({ 0, 0 }).y() < indicator->mapToScene({ 0, 0 }).y());
        QVERIFY(!part(sheet, "sheetHeader")->isVisible());
        QVERIFY(!part(sheet, "sheetButtons")->isVisible());
        QVERIFY(!part(sheet, "sheetCancel")->isVisible());

        // In the middle of the window.
        auto* card = sheet->property("background").value<QQuickItem*>();
        // The card's centre must lie within 2 px of (400, 300), the middle of the 800×600 window.
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        QVERIFY(qAbs(centre.x() - 400) < 2);
        QVERIFY(qAbs(centre.y() - 300) < 2);

        if (const QString folder = qEnvironmentVariable("ZAVA_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            // The grab waits for the opening animation to end, so the picture is settled.
            QTRY_COMPARE(sheet->property("scale").toReal(), 1.0);
            QTRY_COMPARE(sheet->property("opacity").toReal(), 1.0);
            QVERIFY(qml.grab(folder + QStringLiteral("/progress-sheet.png")));
        }

        QTest::keyClick(qml.window(), Qt::Key_Escape);
        // (20, 20) is well outside the centred card. The sheet must swallow the tap, and the
        // background counter stays at 0.
        qml.clickAt(QPoint(20, 20));
        qml.settle();
        QVERIFY(sheet->property("opened").toBool());
        QCOMPARE(qml.root()->property("clicks").toInt(), 0);

        // Moving the clock to 3500 ms from its start at 0 means at least 3 s elapsed, so the delay
        // is zero and the sheet closes as soon as the promise finishes.
        now = 3500;
        promise.start();
        promise.finish();
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(!indicator->property("running").toBool());
    }

    // An archive picked for import replaces the data only once the user has said yes to it by name, in the
    // danger colour; "取消" changes nothing. Once it is in, a client of the built-in server shows the imported
    // entries at once, without waiting for the next change.
    void importAsksFirstAndClientsReload()
    {
        const QString folder = DataLocation::instance().localFolder();
        // The connection is closed before writing the archive, so the archive holds b1 as
        // committed. b1 is then deleted and a1 added, so the live data differs from the archive.
        putEntry(QStringLiteral("b1"), QStringLiteral("备份里的条目"));
        m_app->database().closeConnection();
        QTemporaryDir scratch;
        const QString archive = scratch.filePath(QStringLiteral("青梧密码-2024-5-3.zip"));
        DataArchive::write(folder, QStringLiteral("zava.db"), archive);
        QVERIFY(
            m_app->database().execute(DbAction::Delete, QStringLiteral("vault"), QStringLiteral("t"), "b1").success);
        putEntry(QStringLiteral("a1"), QStringLiteral("导入前的条目"));

        // A client of this device's server, following it live.
        InterconnectServer& server = m_app->server();
        // Port 0 lets the system choose a free port, which boundPort then reports.
        QVERIFY(waitFor(server.start(0, QString())));
        QVERIFY(server.isRunning());
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(server.boundPort());
        const PayloadCipher cipher(QString::fromLatin1(ZAVA_PAYLOAD_IV));
        ApiClient api([address] { return address; }, [] { return QString(); }, cipher);
        // A second replica, named client, that reads through the server's store branch and follows
        // its live channel, as another device would.
        Replica client(StoreCall(
            m_app->database(), QStringLiteral("client"), true, RemoteLink::storeBranch(api, QStringLiteral("client")),
            RemoteLink::liveChannel([address] { return address; }, [] { return QString(); }, cipher, [] {})));
        QSignalSpy connected(&client, &Replica::connectionChanged);
        QVERIFY(waitFor(client.start()));
        QTRY_VERIFY(!connected.isEmpty() && connected.last().at(0).toBool());
        // Before the import, the client sees only the entry added after the archive was written.
        QCOMPARE(titles(client), QStringList { QStringLiteral("导入前的条目") });

        QmlHarness qml;
        QVERIFY(qml.load("import QtQuick\nimport Zava\nRectangle { color: Theme.canvas\n"
                         "DataSection { objectName: \"section\"; x: 16; y: 16; width: 560 } }",
                         QSize(592, 400)));
        auto* manager = qml.find<DataManagement>(QStringLiteral("dataManagement"));
        QObject* picker = qml.find<QObject>(QStringLiteral("importPicker"));
        QVERIFY(manager && picker);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        // The connection is closed before the snapshot. The snapshot is compared after "取消" to
        // prove the folder is untouched.
        m_app->database().closeConnection();
        const auto before = folderSnapshot(folder);

        // Emits the picker's accepted signal as if the archive had been chosen, then waits for the
        // confirm sheet to open. QTRY_VERIFY returns from the function it sits in, so it is
        // wrapped in a void lambda. On timeout, sheet is still null and pick returns nullptr,
        // which the caller's QVERIFY catches.
        const auto pick = [&]() -> QObject* {
            if (!QMetaObject::invokeMethod(picker, "accepted", Q_ARG(QUrl, QUrl::fromLocalFile(archive))))
                return nullptr;
            QObject* sheet = nullptr;
            [&] {
                QTRY_VERIFY((sheet = qml.find<QObject>(QStringLiteral("confirmSheet")))
                            && sheet->property("opened").toBool());
            }();
            return sheet;
        };
        QObject* sheet = pick();
        QVERIFY(sheet);
        const QString message = QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(),
                                                       QStringLiteral("confirmMessage"))
                                    ->property("text")
                                    .toString();
        // The message names the picked file, and both the sheet and its confirm button carry the
        // danger flag.
        QCOMPARE(message, QStringLiteral("重要：导入“青梧密码-2024-5-3.zip”将覆盖本地原有数据！"));
        QVERIFY(sheet->property("danger").toBool());
        QQuickItem* confirm = QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(),
                                                     QStringLiteral("sheetConfirm"));
        QVERIFY(confirm && confirm->property("danger").toBool());
        if (const QString shots = qEnvironmentVariable("ZAVA_SCREENSHOTS"); !shots.isEmpty()) {
            // "opened" turns true once the sheet's entry transition has ended: the picture is settled.
            QDir().mkpath(shots);
            QVERIFY(qml.grab(shots + QStringLiteral("/import-confirm.png")));
        }

        // "取消": nothing runs, nothing changes.
        qml.click(
            QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(), QStringLiteral("sheetCancel")));
        QTRY_VERIFY(!qml.find<QObject>(QStringLiteral("confirmSheet")));
        QVERIFY(!manager->progress()->running());
        // Unchanged folder contents, no running progress and no toast together show that
        // cancelling started nothing.
        QCOMPARE(folderSnapshot(folder), before);
        QVERIFY(toasts.isEmpty());

        // "确定": imported, and the client follows.
        sheet = pick();
        QVERIFY(sheet);
        qml.click(QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(),
                                         QStringLiteral("sheetConfirm")));
        QTRY_VERIFY(manager->progress()->running());
        // Only the archived entry remains, and the client shows it without any further change
        // being made. Ten seconds cover the restore and the reload.
        QTRY_COMPARE_WITH_TIMEOUT(titles(client), QStringList { QStringLiteral("备份里的条目") }, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!toasts.isEmpty(), 10000);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("数据导入完成, 正在载入中"));
        // The client is still connected after the reload, not dropped by it.
        QVERIFY(connected.last().at(0).toBool());

        QVERIFY(waitFor(server.stop()));
    }

    // Import and backup in local mode; on another device's vault only the migration of its data onto this one.
    void section_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::newRow("local") << false;
        QTest::newRow("remote") << true;
    }

    void section()
    {
        QFETCH(bool, remote);
        // A remote address switches DataLocation out of local mode for this row only. cleanup
        // restores it.
        if (remote)
            useDataAddress(QStringLiteral("http://192.168.1.20:8080"));
        QmlHarness qml;
        QVERIFY(qml.load("import QtQuick\nimport Zava\nRectangle { color: Theme.canvas\n"
                         "DataSection { objectName: \"section\"; x: 16; y: 16; width: 560 } }",
                         QSize(592, 200)));
        QQuickItem* section = qml.find(QStringLiteral("section"));
        QVERIFY(section);
        QVERIFY(section->isVisible());
        QCOMPARE(QmlHarness::findInTree(section, QStringLiteral("sectionTitle"))->property("text").toString(),
                 QStringLiteral("数据管理"));
        auto* manager = section->findChild<DataManagement*>(QStringLiteral("dataManagement"));
        QVERIFY(manager);
        QCOMPARE(manager->local(), !remote);
        QCOMPARE(QmlHarness::findInTree(section, QStringLiteral("importRow"))->isVisible(), !remote);
        QCOMPARE(QmlHarness::findInTree(section, QStringLiteral("backupRow"))->isVisible(), !remote);
        QQuickItem* migrate = QmlHarness::findInTree(section, QStringLiteral("migrateRow"));
        QCOMPARE(migrate->isVisible(), remote);
        if (remote) {
            QCOMPARE(QmlHarness::findInTree(migrate, QStringLiteral("rowLabel"))->property("text").toString(),
                     QStringLiteral("数据迁移"));
            QCOMPARE(QmlHarness::findInTree(migrate, QStringLiteral("rowDescription"))->property("text").toString(),
                     QStringLiteral("迁移远程数据到本地"));
            QCOMPARE(QmlHarness::findInTree(migrate, QStringLiteral("rowValueText"))->property("text").toString(),
                     QStringLiteral("迁移"));
            // Nor does the model start anything local there.
            QVERIFY(!manager->backup());
            QVERIFY(!manager->importArchive(QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip"))));
            QVERIFY(!manager->progress()->running());
            return;
        }
        // Nor a migration on the program's own vault.
        QVERIFY(!manager->migrate());
        // Each entry gives objectName, label and value text, in the order the rows must appear
        // from top to bottom.
        const QList<QStringList> rows = { { "importRow", "数据导入", "导入" }, { "backupRow", "数据备份", "备份" } };
        qreal above = -1;
        for (const QStringList& expected : rows) {
            QQuickItem* row = QmlHarness::findInTree(section, expected[0]);
            QVERIFY(row && row->isVisible());
            QCOMPARE(QmlHarness::findInTree(row, QStringLiteral("rowLabel"))->property("text").toString(), expected[1]);
            QCOMPARE(QmlHarness::findInTree(row, QStringLiteral("rowValueText"))->property("text").toString(),
                     expected[2]);
            QVERIFY(!QmlHarness::findInTree(row, QStringLiteral("rowDescription"))->isVisible());
            QVERIFY(QmlHarness::findInTree(row, QStringLiteral("rowChevron"))->isVisible());
            const qreal y = row->mapToScene({ 0, 0 }).y();
            // Each row's scene y must exceed the previous one. above starts at -1, so the first
            // row always passes.
            QVERIFY(y > above);
            above = y;
        }
        // A cancelled picker starts nothing.
        QVERIFY(!manager->importArchive(QUrl()));
        QVERIFY(!manager->progress()->running());
        if (const QString folder = qEnvironmentVariable("ZAVA_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            QVERIFY(qml.grab(folder + QStringLiteral("/data-section.png")));
        }
    }

    // Another program's export: the preview sheet says what "导入" will do before anything changes, and "导入"
    // adds it in one batch; a file that cannot be read leaves "导入" disabled.
    void importPreview_data()
    {
        // Columns are the file's bytes, the texts expected in four summary labels (empty when the
        // label is hidden) and a name used for both the temporary file and the screenshot.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("categories");
        QTest::addColumn<QString>("unreadable");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shot");

        // A fixture line with three fields is appended under a five-field header. It is reported
        // as unreadable, and the remaining three entries are still added.
        QTest::newRow("browser CSV with unreadable lines")
            << (kChrome + "Broken,https://broken.example,carl\r\n") << "将添加 3 条密码"
            << "不新建分类"
            << "1 行无法读取，将被略过：\n第 6 行：有 3 个字段，表头是 5 个"
            << ""
            << "import-preview-csv";
        QTest::newRow("Bitwarden JSON") << kBitwardenJson << "将添加 3 条密码"
                                        << "将新建分类：Games"
                                        << ""
                                        << ""
                                        << "import-preview-json";
        QTest::newRow("KeePass XML") << kKeePassXml << "将添加 3 条密码"
                                     << "将新建分类：Email、Family"
                                     << ""
                                     << ""
                                     << "import-preview-xml";
        // An unclosed quote makes the whole file unreadable. Only the error label shows, and "导入"
        // stays disabled.
        QTest::newRow("quote never closed")
            << QByteArray("name,url,username,password\nA,u,x,\"pw\n") << ""
            << ""
            << ""
            << "无法读取此文件，未导入任何内容：\na quote opened on line 2 is never closed"
            << "import-preview-error";
    }

    void importPreview()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, added);
        QFETCH(QString, categories);
        QFETCH(QString, unreadable);
        QFETCH(QString, error);
        QFETCH(QString, shot);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("export-") + shot);
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        // Loads every vault row through the database and counts them. Used to prove a preview
        // stores nothing.
        const auto storedCount = [this] {
            return m_app->database()
                .execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("t"), nullptr)
                .dataJson()
                .size();
        };
        const size_t before = storedCount();

        QmlHarness qml;
        QVERIFY(qml.load("import QtQuick\nimport Zava\nRectangle { color: Theme.canvas\n"
                         "DataSection { objectName: \"section\"; x: 16; y: 16; width: 560 } }",
                         QSize(592, 640)));
        QObject* picker = qml.find<QObject>(QStringLiteral("passwordPicker"));
        QVERIFY(picker);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QVERIFY(QMetaObject::invokeMethod(picker, "accepted", Q_ARG(QUrl, QUrl::fromLocalFile(path))));
        QObject* sheet = nullptr;
        QTRY_VERIFY((sheet = qml.find<QObject>(QStringLiteral("passwordImportSheet")))
                    && sheet->property("opened").toBool());
        QQuickItem* content = sheet->property("contentItem").value<QQuickItem*>();
        // A missing or hidden label reads as an empty string, which matches the empty expected
        // columns.
        const auto shown = [content](const char* name) {
            QQuickItem* item = QmlHarness::findInTree(content, QString::fromLatin1(name));
            return item && item->isVisible() ? item->property("text").toString() : QString();
        };
        // The file is read on a worker; the summary follows once it is done.
        QTRY_VERIFY(!QmlHarness::findInTree(content, QStringLiteral("importBusy"))->isVisible());
        QCOMPARE(shown("importFile"), QStringLiteral("export-") + shot);
        QCOMPARE(shown("importAddCount"), added);
        QCOMPARE(shown("importCategories"), categories);
        QCOMPARE(shown("importUnreadable"), unreadable);
        QCOMPARE(shown("importError"), error);
        QQuickItem* confirm = QmlHarness::findInTree(content, QStringLiteral("sheetConfirm"));
        QVERIFY(confirm);
        QCOMPARE(confirm->isEnabled(), error.isEmpty());
        if (const QString shots = qEnvironmentVariable("ZAVA_SCREENSHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            // Waits until the sheet has slid to within half a pixel of its resting position before
            // grabbing.
            QTRY_VERIFY(sheet->property("y").toReal() <= sheet->property("restingY").toReal() + 0.5);
            QVERIFY(qml.grab(shots + QLatin1Char('/') + shot + QStringLiteral(".png")));
        }
        QCOMPARE(storedCount(), before); // a preview changes nothing

        if (!error.isEmpty()) {
            qml.click(QmlHarness::findInTree(content, QStringLiteral("sheetCancel")));
            QTRY_VERIFY(!qml.find<QObject>(QStringLiteral("passwordImportSheet")));
            QCOMPARE(storedCount(), before);
            return;
        }
        // Reads the count from the second space-separated word of the expected text, for example
        // "将添加 3 条密码" gives 3.
        const int count = added.split(QLatin1Char(' ')).at(1).toInt();
        qml.click(confirm);
        QTRY_VERIFY(!qml.find<QObject>(QStringLiteral("passwordImportSheet")));
        // "导入" stores exactly the announced number of entries and then toasts that number.
        QCOMPARE(storedCount(), before + size_t(count));
        QTRY_VERIFY(!toasts.isEmpty());
        QCOMPARE(toasts.last().at(0).toString(), QStringLiteral("已导入 %1 条密码").arg(count));
    }

    // The file is read and planned off the window's thread. While that works the sheet says so and "导入" is
    // disabled; closing the sheet drops the outcome and adds nothing; a file picked while another is read
    // replaces it; the section may go away before the worker ends.
    void importPreviewWorksOffTheWindow()
    {
        QTemporaryDir scratch;
        // Returns an empty URL if the file cannot be written in full, which the QVERIFY below
        // catches.
        const auto write = [&scratch](const QString& name, const QByteArray& bytes) {
            QFile out(scratch.filePath(name));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return QUrl();
            return QUrl::fromLocalFile(out.fileName());
        };
        const QUrl chrome = write(QStringLiteral("chrome.csv"), kChrome);
        const QUrl keePass = write(QStringLiteral("keepass.xml"), kKeePassXml);
        QVERIFY(!chrome.isEmpty() && !keePass.isEmpty());
        const auto storedCount = [this] {
            return m_app->database()
                .execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("t"), nullptr)
                .dataJson()
                .size();
        };
        const size_t before = storedCount();
        // While held, the preview stays queued, so the busy state can be seen and acted on.
        PoolHold hold;

        {
            QmlHarness qml;
            QVERIFY(qml.load("import QtQuick\nimport Zava\nRectangle { color: Theme.canvas\n"
                             "DataSection { objectName: \"section\"; x: 16; y: 16; width: 560 } }",
                             QSize(592, 640)));
            QObject* picker = qml.find<QObject>(QStringLiteral("passwordPicker"));
            QObject* transfer = qml.find<QObject>(QStringLiteral("passwordTransfer"));
            QVERIFY(picker && transfer);
            QVERIFY(QMetaObject::invokeMethod(picker, "accepted", Q_ARG(QUrl, chrome)));
            QObject* sheet = nullptr;
            QTRY_VERIFY((sheet = qml.find<QObject>(QStringLiteral("passwordImportSheet")))
                        && sheet->property("opened").toBool());
            // busy turns true as soon as a file is picked, before the worker has run.
            QVERIFY(transfer->property("busy").toBool());
            QVERIFY(QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(),
                                           QStringLiteral("importBusy"))
                        ->isVisible());
            for (const char* hidden : { "importError", "importAddCount", "importUnreadable" })
                QVERIFY2(!part(sheet, hidden)->isVisible(), hidden);
            QVERIFY(!part(sheet, "sheetConfirm")->isEnabled());
            if (const QString shots = qEnvironmentVariable("ZAVA_SCREENSHOTS"); !shots.isEmpty()) {
                QDir().mkpath(shots);
                QTRY_VERIFY(sheet->property("y").toReal() <= sheet->property("restingY").toReal() + 0.5);
                QVERIFY(qml.grab(shots + QStringLiteral("/import-preview-busy.png")));
            }

            // Closed while the worker waits: once it has run, nothing shows and nothing is stored.
            qml.click(part(sheet, "sheetCancel"));
            QTRY_VERIFY(!qml.find<QObject>(QStringLiteral("passwordImportSheet")));
            // Closing the sheet clears busy at once, without waiting for the worker.
            QVERIFY(!transfer->property("busy").toBool());
            hold.release();
            // release waits until the pool is drained. processEvents then delivers the worker's
            // outcome, which must be dropped: not ready, no error, nothing stored.
            QCoreApplication::processEvents(); // the worker's outcome, delivered to the window's thread
            QVERIFY(!transfer->property("ready").toBool());
            QCOMPARE(transfer->property("error").toString(), QString());
            QCOMPARE(storedCount(), before);

            // Gone before its worker ends.
            hold.hold();
            QVERIFY(QMetaObject::invokeMethod(picker, "accepted", Q_ARG(QUrl, chrome)));
            QVERIFY(transfer->property("busy").toBool());
        }
        // The worker now runs with no section left. Its outcome must be delivered harmlessly and
        // add nothing.
        hold.release();
        QCoreApplication::processEvents();
        QCOMPARE(storedCount(), before);

        // A second file picked while the first is read: the second's outcome, never the first's.
        PasswordTransfer transfer(m_app->database(), [] { return QString(); });
        hold.hold();
        // Both previews queue behind the hold. Only the later one's outcome may be applied, which
        // fileName and formatTitle confirm.
        transfer.preview(chrome);
        transfer.preview(keePass);
        QVERIFY(transfer.busy());
        hold.release();
        QTRY_VERIFY(!transfer.busy());
        QVERIFY(transfer.ready());
        QCOMPARE(transfer.fileName(), QStringLiteral("keepass.xml"));
        QCOMPARE(transfer.formatTitle(), ImportReader::titleOf(ImportReader::Format::KeePassXml));
        // The same preview as worked out on this thread.
        const ImportPlan plan = PasswordImport::preview(m_app->database(), ImportReader::read(kKeePassXml));
        QCOMPARE(transfer.addCount(), plan.entries.size());
        QCOMPARE(transfer.duplicateCount(), plan.duplicates);
        QCOMPARE(transfer.newCategories(), plan.categoryNames());
        // The fixture's three entries are split between additions and duplicates.
        QCOMPARE(transfer.addCount() + transfer.duplicateCount(), 3);

        // A file that is not there: the worker's error, not a preview.
        transfer.preview(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("gone.csv"))));
        QTRY_VERIFY(!transfer.busy());
        QVERIFY(!transfer.ready());
        QVERIFY2(transfer.error().contains(QStringLiteral("cannot be opened")), qPrintable(transfer.error()));

        // A named pipe nobody writes to: refused at once, not read forever with the sheet saying so.
        const QString pipe = scratch.filePath(QStringLiteral("pipe.csv"));
        // Creates a named pipe with owner-only permissions that nothing writes to.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Opening the write end with O_NONBLOCK succeeds only if a reader is waiting. If it
        // succeeds, closing it gives that reader end-of-file, so a worker stuck on the pipe can
        // still finish when the guard runs.
        const auto release = qScopeGuard([&pipe] {
            // Should the worker wait on the pipe after all, a writer that comes and goes lets it end.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        transfer.preview(QUrl::fromLocalFile(pipe));
        QTRY_VERIFY(!transfer.busy());
        QVERIFY(!transfer.ready());
        // The pipe is refused with an error that names it, instead of leaving the sheet busy.
        QVERIFY2(transfer.error().contains(QStringLiteral("named pipe")), qPrintable(transfer.error()));
    }

    // "导出为 CSV" says first that the file is not encrypted.
    void exportWarns()
    {
        QmlHarness qml;
        QVERIFY(qml.load("import QtQuick\nimport Zava\nRectangle { color: Theme.canvas\n"
                         "DataSection { objectName: \"section\"; x: 16; y: 16; width: 560 } }",
                         QSize(592, 480)));
        QQuickItem* row = qml.find(QStringLiteral("exportCsvRow"));
        QVERIFY(row && row->isVisible());
        // Calls the row's action function directly instead of clicking the row.
        row->property("action").value<QJSValue>().call();
        QObject* sheet = nullptr;
        QTRY_VERIFY((sheet = qml.find<QObject>(QStringLiteral("confirmSheet"))) && sheet->property("opened").toBool());
        const QString message = QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(),
                                                       QStringLiteral("confirmMessage"))
                                    ->property("text")
                                    .toString();
        // The confirm sheet must warn that the export is not encrypted and use the danger colour.
        // Cancelling closes it.
        QVERIFY2(message.contains(QStringLiteral("没有加密")), qPrintable(message));
        QVERIFY(sheet->property("danger").toBool());
        if (const QString shots = qEnvironmentVariable("ZAVA_SCREENSHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            QTRY_VERIFY(sheet->property("y").toReal() <= sheet->property("restingY").toReal() + 0.5);
            QVERIFY(qml.grab(shots + QStringLiteral("/export-warning.png")));
        }
        qml.click(
            QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(), QStringLiteral("sheetCancel")));
        QTRY_VERIFY(!qml.find<QObject>(QStringLiteral("confirmSheet")));
    }
};

QTEST_MAIN(TestDataManagement)
#include "TestDataManagement.moc"
