#include "AppFixture.h"
#include "BuildConfig.h"
#include "CraftedZip.h"
#include "FolderSnapshot.h"
#include "FutureWait.h"
#include "app/AppInfo.h"
#include "components/Toasts.h"
#include "files/DataArchive.h"
#include "settings/DataManagement.h"

#include <QAbstractItemModel>
#include <QDesktopServices>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The settings page in the real main window, offscreen over a fresh data folder: its frame, the display
// settings as the vault list feels them, backup and import of the data, and the About section.
class TestSettingsPage : public QObject
{
    Q_OBJECT

    // HOME, and with it the Downloads folder that receives backups.
    QTemporaryDir m_home;
    std::unique_ptr<AppFixture> m_app;
    QList<QUrl> m_opened;

    QQuickItem* navigator(const char* name) { return m_app->qml().findInScene(QString::fromLatin1(name)); }

    // The settings page that is shown, wherever it stands.
    QQuickItem* page()
    {
        for (const char* name : { "contentNavigator", "rootNavigator" }) {
            QQuickItem* nav = navigator(name);
            if (!nav)
                continue;
            auto* top = nav->property("currentItem").value<QQuickItem*>();
            if (QQuickItem* found = QmlHarness::findInTree(top, QStringLiteral("settingsPage")))
                return found;
        }
        return nullptr;
    }

    QQuickItem* part(const char* name) { return QmlHarness::findInTree(page(), QString::fromLatin1(name)); }

    QQuickItem* partOf(QQuickItem* item, const char* name)
    {
        return QmlHarness::findInTree(item, QString::fromLatin1(name));
    }

    QString rowValue(const char* row) { return partOf(part(row), "rowValueText")->property("text").toString(); }

    Setting& setting() { return *m_app->appState()->setting(); }

    void putSetting(const QString& orderType, bool groupView)
    {
        auto s = m_app->appState()->setting();
        s->orderType = orderType;
        s->groupView = groupView;
        m_app->appState()->replica().put(s);
    }

    // The titles of the test entries in the order the vault list shows them.
    QStringList listed()
    {
        auto* model = navigator("vaultList")->property("model").value<QAbstractItemModel*>();
        const int titleRole = model->roleNames().key("title");
        QStringList titles;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString title = model->index(row, 0).data(titleRole).toString();
            if (title.size() == 1)
                titles.push_back(title);
        }
        return titles;
    }

    // Three entries whose order differs under every rule: A and B in the first stored category, C in the
    // second; created C, B, A from newest; updated C, A, B from newest.
    void addEntries()
    {
        Replica& replica = m_app->appState()->replica();
        const RecordList<Category> categories = m_app->appState()->categoryList();
        const qint64 base = Timestamp::now().microseconds() - 48LL * 3600 * 1000000;
        const qint64 hour = 3600LL * 1000000;
        struct Entry
        {
            const char* title;
            int category;
            int created;
            int updated;
        };
        for (const Entry& e : { Entry { "A", 2, 1, 5 }, Entry { "C", 3, 3, 6 }, Entry { "B", 2, 2, 4 } }) {
            auto v = std::make_shared<Vault>(Vault::create(QString::fromLatin1(e.title)));
            v->category = categories[e.category]->id;
            v->createdAt = Timestamp::fromMicroseconds(base + e.created * hour);
            v->updatedAt = Timestamp::fromMicroseconds(base + e.updated * hour);
            replica.put(v);
        }
    }

    QObject* openPicker()
    {
        m_app->qml().click(partOf(part("orderTypeRow"), "rowValue"));
        QObject* picker = nullptr;
        [&] { QTRY_VERIFY((picker = m_app->qml().find<QObject>(QStringLiteral("optionPicker")))); }();
        [&] { QTRY_VERIFY(picker && picker->property("opened").toBool()); }();
        return picker;
    }

    QQuickItem* sheetPart(QObject* sheet, const QString& name)
    {
        return QmlHarness::findInTree(sheet->property("contentItem").value<QQuickItem*>(), name);
    }

    DataManagement* dataManagement() { return page()->findChild<DataManagement*>(QStringLiteral("dataManagement")); }
    QObject* progressSheet() { return page()->findChild<QObject*>(QStringLiteral("progressSheet")); }

    // The page as it first shows, with the "数据管理" rows on screen.
    void showDataRows()
    {
        m_app->resize(QSize(1080, 800));
        QTRY_VERIFY(page() && page()->isVisible());
        part("settingsScroll")->setProperty("contentY", 0);
        // No toast of an earlier step left over the screenshots.
        QTRY_VERIFY(!m_app->qml().find<QObject>(QStringLiteral("toast"))->property("visible").toBool());
        QTRY_VERIFY(part("backupRow") && part("backupRow")->isVisible());
    }

    // Waits for the progress sheet of an operation with `text` to come and go, and gives the toast that
    // followed it.
    QString progressThenToast(const QString& text, QSignalSpy& toasts, const QString& screenshot = QString())
    {
        QObject* sheet = progressSheet();
        [&] { QTRY_VERIFY(sheet && sheet->property("opened").toBool()); }();
        if (!sheet)
            return {};
        [&] { QCOMPARE(sheetPart(sheet, QStringLiteral("progressText"))->property("text").toString(), text); }();
        if (!screenshot.isEmpty())
            m_app->shoot(screenshot);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!toasts.isEmpty(), 30000); }();
        // The toast follows the end of the run, and the sheet goes.
        [&] { QVERIFY(!dataManagement()->progress()->running()); }();
        [&] { QTRY_VERIFY(!sheet->property("visible").toBool()); }();
        return toasts.isEmpty() ? QString() : toasts.takeFirst().at(0).toString();
    }

    std::shared_ptr<Vault> entry(const QString& title)
    {
        for (const auto& vault : m_app->appState()->replica().list<Vault>()) {
            if (vault->title == title)
                return vault;
        }
        return nullptr;
    }

    QStringList backups()
    {
        return QDir(AttachmentService::downloadsFolder()).entryList({ QStringLiteral("*.zip") }, QDir::Files);
    }

public slots:
    // Stands in for the system's browser.
    void openUrl(const QUrl& url) { m_opened.push_back(url); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        QVERIFY(AttachmentService::downloadsFolder().startsWith(m_home.path()));
        m_app = std::make_unique<AppFixture>();
        ServiceRegistry::add(std::make_shared<AppInfo>(AppInfo::make()));
        // As at start-up: an archive finds nothing pending or open on the database.
        ServiceRegistry::get<AttachmentService>().setArchiveGuard([this](bool replacing) {
            m_app->host().flushPendingWrites();
            m_app->database().closeConnection();
            if (replacing)
                m_app->database().restartChain();
        });
        QVERIFY(m_app->start(QSize(1080, 800)));
        addEntries();
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        QTRY_VERIFY(page());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        m_app.reset();
    }

    void init() { putSetting(QStringLiteral("createdAt"), true); }

    void backButton_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("back");
        // clang-format off
        QTest::newRow("narrow: pushed over the vault screen") << QSize(420, 760) << true;
        QTest::newRow("split: first page of the detail pane") << QSize(1080, 800) << false;
        // clang-format on
    }

    void backButton()
    {
        QFETCH(QSize, size);
        QFETCH(bool, back);
        m_app->resize(size);
        QTRY_COMPARE(m_app->navigation().contentPresent(), !back);
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        QTRY_VERIFY(page() && page()->isVisible());
        QTRY_VERIFY(!navigator("rootNavigator")->property("busy").toBool());
        QCOMPARE(part("settingsHeader")->property("title").toString(), QStringLiteral("更多设置"));
        QCOMPARE(part("settingsBack")->isVisible(), back);
        if (!back)
            return;
        QCOMPARE(navigator("rootNavigator")->property("depth").toInt(), 2);
        QTest::mouseMove(m_app->qml().window(), QPoint(size.width() / 2, size.height() - 10));
        m_app->shoot(QStringLiteral("settings-narrow"));
        m_app->qml().click(part("settingsBack"));
        QTRY_COMPARE(navigator("rootNavigator")->property("depth").toInt(), 1);
        QTRY_VERIFY(!page());
        QVERIFY(navigator("vaultList")->isVisible());
    }

    // Settings, an entry, settings again, three times over, through the ⋮ menu as a user goes: each opening
    // shows the rows, and in a narrow window the back arrow and Escape lead back to the list.
    void reopened_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("narrow");
        // clang-format off
        QTest::newRow("split: in the detail pane") << QSize(1080, 800) << false;
        QTest::newRow("narrow: over the list") << QSize(420, 760) << true;
        // clang-format on
    }

    void reopened()
    {
        QFETCH(QSize, size);
        QFETCH(bool, narrow);
        m_app->resize(size);
        QTRY_COMPARE(m_app->navigation().contentPresent(), !narrow);
        QQuickItem* root = navigator("rootNavigator");
        if (narrow) {
            // Whatever an earlier test left over the list goes first.
            while (root->property("depth").toInt() > 1) {
                QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
                QTRY_VERIFY(!root->property("busy").toBool());
            }
        }
        QQuickWindow* window = m_app->qml().window();
        for (int round = 0; round < 3; ++round) {
            const QString step = QStringLiteral("round %1").arg(round + 1);
            QTRY_VERIFY(navigator("moreMenu") && navigator("moreMenu")->isVisible());
            m_app->qml().click(navigator("moreMenu"));
            QQuickItem* item = nullptr;
            QTRY_VERIFY((item = m_app->qml().findInScene(QStringLiteral("menuItem3"))) && item->isVisible());
            QCOMPARE(item->property("modelData").toMap().value(QStringLiteral("label")).toString(),
                     QStringLiteral("更多设置"));
            m_app->qml().click(item);
            // Gone for good: while it fades out, its barrier takes the clicks of the next steps.
            QObject* menu = navigator("moreMenu")->property("menu").value<QObject*>();
            QTRY_VERIFY(!menu->property("visible").toBool());
            QTRY_VERIFY2(page() && page()->isVisible(), qPrintable(step));
            QTRY_VERIFY(!root->property("busy").toBool());
            QVERIFY2(page()->width() > 0 && page()->height() > 0, qPrintable(step));
            QTRY_VERIFY2(part("backupRow") && part("backupRow")->isVisible(), qPrintable(step));
            QVERIFY(part("groupViewRow")->isVisible());
            QCOMPARE(part("settingsHeader")->property("title").toString(), QStringLiteral("更多设置"));
            QCOMPARE(part("settingsBack")->isVisible(), narrow);
            if (round == 2)
                m_app->shoot(narrow ? QStringLiteral("settings-third-narrow") : QStringLiteral("settings-third-split"));
            if (narrow) {
                QCOMPARE(root->property("depth").toInt(), 2);
                // Back by the arrow in one round, by Escape in the others.
                if (round == 1)
                    m_app->qml().click(part("settingsBack"));
                else
                    QTest::keyClick(window, Qt::Key_Escape);
                QTRY_COMPARE(root->property("depth").toInt(), 1);
                QTRY_VERIFY(!page());
                // The page slides away over the list, taking the clicks until it is gone.
                QTRY_VERIFY(!root->property("busy").toBool());
            }
            // An entry, opened from the list.
            QQuickItem* card = QmlHarness::findVisibleInTree(navigator("vaultList"), QStringLiteral("vaultCard"));
            QVERIFY(card);
            m_app->qml().click(QmlHarness::findInTree(card, QStringLiteral("cardTitle")));
            QTRY_VERIFY2(m_app->qml().findVisible(QStringLiteral("titleField")), qPrintable(step));
            QTRY_VERIFY(!page());
            if (narrow) {
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_COMPARE(root->property("depth").toInt(), 1);
                QTRY_VERIFY(!root->property("busy").toBool());
            }
        }
        // The later tests start from the page.
        m_app->resize(QSize(1080, 800));
        m_app->navigation().navigateTo(QStringLiteral("/setting"), { { QStringLiteral("animate"), false } });
        QTRY_VERIFY(page() && page()->isVisible());
    }

    // The other parts made on first use come back whole on every later opening: the file picker of "导入" and
    // the "青梧互联" panel.
    void lazyPartsReopen()
    {
        showDataRows();
        if (QTest::currentTestFailed())
            return;
        QObject* picker = page()->findChild<QObject*>(QStringLiteral("importPicker"));
        QVERIFY(picker);
        for (int round = 0; round < 3; ++round) {
            m_app->qml().click(partOf(part("importRow"), "rowValue"));
            QTRY_VERIFY2(picker->property("showing").toBool(), qPrintable(QString::number(round)));
            QVERIFY(QMetaObject::invokeMethod(picker, "reject"));
            QTRY_VERIFY(!picker->property("showing").toBool());
        }
        for (int round = 0; round < 3; ++round) {
            m_app->interconnect().open();
            QObject* panel = nullptr;
            QTRY_VERIFY2((panel = m_app->qml().find<QObject>(QStringLiteral("interconnectPanel")))
                             && panel->property("opened").toBool(),
                         qPrintable(QString::number(round)));
            QQuickItem* body = panel->property("contentItem").value<QQuickItem*>();
            QVERIFY(body && body->isVisible() && body->height() > 0);
            m_app->interconnect().close();
            QTRY_VERIFY(!panel->property("visible").toBool());
        }
    }

    // Display settings first, then the places of the later sections, About last.
    void sectionOrder()
    {
        QQuickItem* column = part("displaySection")->parentItem();
        QStringList names;
        for (QQuickItem* child : column->childItems())
            names.push_back(child->objectName());
        names.removeAll(QString());
        const QStringList expected
            = { "displaySection", "interconnectSection", "dataSection", "domainSection", "aboutSection" };
        QCOMPARE(names, expected);
        // Local data: the domain binding too.
        QVERIFY(part("domainSection")->isVisible());
        QCOMPARE(partOf(part("domainSection"), "sectionTitle")->property("text").toString(),
                 QStringLiteral("域名绑定"));
        QVERIFY(part("interconnectSection")->isVisible());
        QCOMPARE(partOf(part("displaySection"), "sectionTitle")->property("text").toString(),
                 QStringLiteral("显示设置"));
        // Local data: import and backup.
        QVERIFY(part("dataSection")->isVisible());
        QCOMPARE(partOf(part("dataSection"), "sectionTitle")->property("text").toString(), QStringLiteral("数据管理"));
        QCOMPARE(partOf(part("importRow"), "rowValueText")->property("text").toString(), QStringLiteral("导入"));
        QCOMPARE(partOf(part("backupRow"), "rowValueText")->property("text").toString(), QStringLiteral("备份"));
        m_app->shoot(QStringLiteral("settings-split"));
    }

    void groupViewSwitch()
    {
        QQuickItem* toggle = part("groupViewSwitch");
        QVERIFY(toggle->property("checked").toBool());
        QCOMPARE(listed(), QStringList({ "B", "A", "C" }));

        m_app->qml().click(toggle);
        QTRY_VERIFY(!setting().groupView);
        QVERIFY(!toggle->property("checked").toBool());
        QCOMPARE(listed(), QStringList({ "C", "B", "A" }));

        m_app->qml().click(toggle);
        QTRY_VERIFY(setting().groupView);
        QCOMPARE(listed(), QStringList({ "B", "A", "C" }));

        // The switch follows the Setting also after it was toggled by hand.
        putSetting(QStringLiteral("createdAt"), false);
        QTRY_VERIFY(!toggle->property("checked").toBool());
    }

    void orderPicker_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("orderType");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("order");
        // clang-format off
        QTest::newRow("标题") << 0 << "sheetConfirm" << "title" << "标题" << QStringList({ "A", "B", "C" });
        QTest::newRow("更新时间") << 2 << "sheetConfirm" << "updatedAt" << "更新时间"
                              << QStringList({ "C", "A", "B" });
        QTest::newRow("取消 changes nothing") << 0 << "sheetCancel" << "createdAt" << "创建时间"
                                            << QStringList({ "C", "B", "A" });
        // clang-format on
    }

    void orderPicker()
    {
        QFETCH(int, option);
        QFETCH(QString, button);
        QFETCH(QString, orderType);
        QFETCH(QString, shown);
        QFETCH(QStringList, order);
        putSetting(QStringLiteral("createdAt"), false);
        QTRY_COMPARE(rowValue("orderTypeRow"), QStringLiteral("创建时间"));
        QVERIFY(partOf(part("orderTypeRow"), "rowChevron")->isVisible());

        QObject* picker = openPicker();
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("排序方式"));
        const QStringList names = { "标题", "创建时间", "更新时间" };
        for (int i = 0; i < names.size(); ++i) {
            QQuickItem* row = sheetPart(picker, QStringLiteral("option%1").arg(i));
            QVERIFY(row);
            QCOMPARE(partOf(row, "radioMark")->property("name").toString(),
                     QString::fromLatin1(i == 1 ? "radio_button_checked" : "radio_button_unchecked"));
        }
        if (option == 2)
            m_app->shoot(QStringLiteral("settings-order-picker"));

        m_app->qml().click(sheetPart(picker, QStringLiteral("option%1").arg(option)));
        QPointer<QObject> watched = picker;
        m_app->qml().click(sheetPart(picker, button));
        QTRY_VERIFY(!watched);
        QCOMPARE(setting().orderType, orderType);
        QCOMPARE(rowValue("orderTypeRow"), shown);
        QCOMPARE(listed(), order);
    }

    // With the newest changes on top, editing an entry brings it to the top of the unpinned ones.
    void editedEntryRisesByUpdateTime()
    {
        putSetting(QStringLiteral("updatedAt"), false);
        QTRY_COMPARE(listed(), QStringList({ "C", "A", "B" }));
        Replica& replica = m_app->appState()->replica();
        for (const auto& vault : replica.list<Vault>()) {
            if (vault->title == QLatin1String("B"))
                replica.put(vault);
        }
        QTRY_COMPARE(listed(), QStringList({ "B", "C", "A" }));
    }

    void shownOrderName_data()
    {
        QTest::addColumn<QString>("orderType");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("title") << "title" << "标题";
        QTest::newRow("createdAt") << "createdAt" << "创建时间";
        QTest::newRow("updatedAt") << "updatedAt" << "更新时间";
        QTest::newRow("none of them") << "random" << "";
        // clang-format on
    }

    void shownOrderName()
    {
        QFETCH(QString, orderType);
        QFETCH(QString, shown);
        putSetting(orderType, true);
        QTRY_COMPARE(rowValue("orderTypeRow"), shown);
        // The picker can still be opened to choose one of the options.
        QVERIFY(partOf(part("orderTypeRow"), "rowChevron")->isVisible());
    }

    void about_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("opens");
        // clang-format off
        QTest::newRow("version") << "versionRow" << "版本号" << "1.0" << "";
        QTest::newRow("filing number") << "filingRow" << "备案号" << QString::fromUtf8(ZAVA_FILING_NUMBER) << "";
        QTest::newRow("web site") << "webSiteRow" << "官网" << "" << QString::fromUtf8(ZAVA_WEB_SITE);
        QTest::newRow("feedback") << "feedbackRow" << "问题反馈" << "" << QString::fromUtf8(ZAVA_FEEDBACK_URL);
        // clang-format on
    }

    void about()
    {
        QFETCH(QString, row);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(QString, opens);
        QQuickItem* about = part("aboutSection");
        QCOMPARE(partOf(about, "sectionTitle")->property("text").toString(), QStringLiteral("关于青梧密码"));
        QQuickItem* item = QmlHarness::findInTree(about, row);
        QVERIFY(item);
        QCOMPARE(partOf(item, "rowLabel")->property("text").toString(), label);
        QCOMPARE(partOf(item, "rowValueText")->property("text").toString(), value);
        QCOMPARE(partOf(item, "rowChevron")->isVisible(), !opens.isEmpty());

        // Make sure the row is on screen before tapping it.
        QQuickItem* scroll = part("settingsScroll");
        scroll->setProperty("contentY", qMax(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
        m_opened.clear();
        m_app->qml().click(partOf(item, opens.isEmpty() ? "rowLabel" : "rowValue"));
        // The address goes to the handler before the click returns.
        QCOMPARE(m_opened, opens.isEmpty() ? QList<QUrl>() : QList<QUrl>({ QUrl(opens) }));
    }

    // "导入" opens the file picker; cancelling it starts nothing.
    void importPickerCancelled()
    {
        showDataRows();
        QObject* picker = page()->findChild<QObject*>(QStringLiteral("importPicker"));
        QVERIFY(picker);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        // It starts where the backups are.
        QVERIFY(QDir().mkpath(AttachmentService::downloadsFolder()));
        m_app->qml().click(partOf(part("importRow"), "rowValue"));
        QTRY_VERIFY(picker->property("showing").toBool());
        QCOMPARE(picker->property("currentFolder").toUrl(), QUrl::fromLocalFile(AttachmentService::downloadsFolder()));
        m_app->shoot(QStringLiteral("settings-import-picker"));
        QVERIFY(QMetaObject::invokeMethod(picker, "reject"));
        QTRY_VERIFY(!picker->property("showing").toBool());
        m_app->qml().settle();
        QVERIFY(!progressSheet()->property("visible").toBool());
        QVERIFY(!dataManagement()->progress()->running());
        QVERIFY(toasts.isEmpty());
    }

    // What is not an archive of ours fails with the toast, which says why when the archive was refused, and the
    // data folder stays exactly as it was.
    void importRejected_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("toast");
        QTest::newRow("a picture") << "picture"
                                   << "数据导入失败：这不是本程序的备份文件";
        QTest::newRow("a truncated archive") << "truncated"
                                             << "数据导入失败：这不是本程序的备份文件";
        QTest::newRow("a database that is not one") << "garbage"
                                                    << "数据导入失败：备份中的数据库已损坏或格式不符";
        QTest::newRow("not a local file") << "remote"
                                          << "数据导入失败，请稍候重试";
    }

    void importRejected()
    {
        QFETCH(QString, kind);
        QFETCH(QString, toast);
        showDataRows();
        const QString data = DataLocation::instance().localFolder();
        QTemporaryDir scratch;
        QString path = scratch.filePath(QStringLiteral("input.zip"));
        QUrl url = QUrl::fromLocalFile(path);
        if (kind == QLatin1String("picture")) {
            QImage picture(32, 32, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(path, "PNG"));
        } else if (kind == QLatin1String("truncated")) {
            m_app->host().flushPendingWrites();
            const QString whole = scratch.filePath(QStringLiteral("whole.zip"));
            DataArchive::write(data, QStringLiteral("zava.db"), whole);
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(in.read(in.size() / 2));
        } else if (kind == QLatin1String("garbage")) {
            makeZip(path,
                    { { QStringLiteral("zava.db"), QByteArray("SQLite format 3\0", 16) + QByteArray(4000, 'g') } });
        } else {
            url = QUrl(QStringLiteral("https://example.com/backup.zip"));
        }

        // What the guard does first, so that the folder is compared at rest.
        m_app->host().flushPendingWrites();
        m_app->database().closeConnection();
        const auto before = folderSnapshot(data);
        QVERIFY(before.contains(QStringLiteral("zava.db")));
        const QStringList titles = listed();
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QSignalSpy restarts(&m_app->host(), &RestartHost::appStateChanged);

        QVERIFY(dataManagement()->importArchive(url));
        QCOMPARE(progressThenToast(QStringLiteral("正在导入中，请稍候"), toasts), toast);
        QCOMPARE(folderSnapshot(data), before);
        QCOMPARE(listed(), titles);
        QCOMPARE(restarts.count(), 0);
    }

    // A real backup into Downloads through the "备份" row, the data changed, and the backup imported: the
    // program restarts on the unpacked data, records and attachments as they were.
    void backupAndImport()
    {
        showDataRows();
        const QString data = DataLocation::instance().localFolder();
        const QString idA = entry(QStringLiteral("A"))->id;
        const QString attached = QDir(data).filePath(QStringLiteral("uploads/") + idA + QStringLiteral("/note.txt"));
        const QByteArray bytes("attached\0bytes\xff", 16);
        QVERIFY(QDir().mkpath(QFileInfo(attached).path()));
        QFile file(attached);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const QStringList titles = listed();
        QCOMPARE(titles, QStringList({ "B", "A", "C" }));
        QVERIFY(backups().isEmpty());

        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        const QDate firstDay = QDate::currentDate();
        m_app->qml().click(partOf(part("backupRow"), "rowValue"));
        QCOMPARE(
            progressThenToast(QStringLiteral("正在备份中，请稍候"), toasts, QStringLiteral("settings-progress-backup")),
            QStringLiteral("已备份到下载文件夹"));
        const QStringList written = backups();
        QCOMPARE(written.size(), 1);
        // Named after the day it was written (the test may run over midnight).
        QVERIFY2(written[0] == DataArchive::backupName(QStringLiteral("青梧密码"), firstDay)
                     || written[0] == DataArchive::backupName(QStringLiteral("青梧密码"), QDate::currentDate()),
                 qPrintable(written[0]));
        const QString archive = QDir(AttachmentService::downloadsFolder()).filePath(written[0]);

        // Changes after the backup, which the import takes back.
        Replica& replica = m_app->appState()->replica();
        QVERIFY(waitFor(replica.remove(entry(QStringLiteral("A")))));
        replica.put(std::make_shared<Vault>(Vault::create(QStringLiteral("D"))));
        QVERIFY(QFile::remove(attached));
        QTRY_VERIFY(entry(QStringLiteral("D")) && listed().contains(QStringLiteral("D")));
        QVERIFY(!listed().contains(QStringLiteral("A")));

        QSignalSpy restarts(&m_app->host(), &RestartHost::appStateChanged);
        QVERIFY(dataManagement()->importArchive(QUrl::fromLocalFile(archive)));
        QCOMPARE(
            progressThenToast(QStringLiteral("正在导入中，请稍候"), toasts, QStringLiteral("settings-progress-import")),
            QStringLiteral("数据导入完成, 正在载入中"));
        QTRY_COMPARE_WITH_TIMEOUT(restarts.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->appState()->initialized(), 10000);
        QTRY_COMPARE(listed(), titles);
        QVERIFY(entry(QStringLiteral("A")));
        QVERIFY(!entry(QStringLiteral("D")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QVERIFY(!QFile::exists(QDir(data).filePath(QStringLiteral("zava.db.old"))));
        QVERIFY(!QFile::exists(QDir(data).filePath(QStringLiteral("uploads.old"))));
        // The page still offers the rows on the reloaded data.
        QTRY_VERIFY(part("backupRow") && part("backupRow")->isVisible());
        QVERIFY(toasts.isEmpty());
    }
};

QTEST_MAIN(TestSettingsPage)
#include "TestSettingsPage.moc"
