#include "AppFixture.h"

#include <QTest>

// The vault screen as a user sees it: the real main window offscreen over a fresh data folder.
class TestVaultScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;

    QQuickItem* item(const char* name)
    {
        const QString objectName = QString::fromLatin1(name);
        QQuickItem* found = m_app->qml().find(objectName);
        return found ? found : m_app->qml().findInScene(objectName);
    }
    QObject* popup(const char* name) { return m_app->qml().find<QObject>(QString::fromLatin1(name)); }

    void addEntries()
    {
        Replica& replica = m_app->appState()->replica();
        const RecordList<Category> categories = m_app->appState()->categoryList();
        const QStringList titles = {"GitHub", "支付宝", "Gmail", "招商银行", "Steam", "京东"};
        for (int i = 0; i < titles.size(); ++i) {
            auto v = std::make_shared<Vault>(Vault::create(titles[i]));
            v->category = categories[2 + i % 5]->id;
            v->items.push_back(VaultItem::create(QStringLiteral("user%1@example.com").arg(i), {QStringLiteral("pw%1").arg(i)}));
            if (i % 2)
                v->items.push_back(VaultItem::create(QStringLiteral("138001380%1").arg(i), {QStringLiteral("x")}));
            replica.put(v);
        }
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        QVERIFY(m_app->start(QSize(1080, 800)));
        QVERIFY(m_app->appState()->initialized());
        addEntries();
        QTest::qWait(50);
    }

    void cleanupTestCase() { m_app.reset(); }

    void splitThreshold_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("split");
        QTest::newRow("499 shows the list only") << 499 << false;
        QTest::newRow("500 splits") << 500 << true;
        QTest::newRow("1080 splits") << 1080 << true;
    }

    void splitThreshold()
    {
        QFETCH(int, width);
        QFETCH(bool, split);
        m_app->resize(QSize(width, 800));
        QTRY_COMPARE(item("paneDivider")->isVisible(), split);
        QCOMPARE(m_app->navigation().contentPresent(), split);
        QCOMPARE(item("listPane")->width(), split ? item("listPane")->width() : qreal(width));
        m_app->resize(QSize(1080, 800));
    }

    void screens()
    {
        m_app->resize(QSize(1080, 800));
        m_app->shoot(QStringLiteral("vault-split"));
        m_app->resize(QSize(420, 760));
        m_app->shoot(QStringLiteral("vault-narrow"));
        m_app->qml().click(item("headerCategory"));
        QTRY_VERIFY(m_app->qml().find<QObject>("categoryPopup")->property("opened").toBool());
        m_app->shoot(QStringLiteral("vault-narrow-categories"));
        QMetaObject::invokeMethod(m_app->qml().find<QObject>("categoryPopup"), "close");
        m_app->resize(QSize(1080, 800));
    }

    void selectionMode()
    {
        AppState* state = m_app->appState();
        QVERIFY(item("addButton")->isVisible());
        QVERIFY(item("searchBox")->isEnabled());
        state->startSelecting();
        QTRY_VERIFY(!item("addButton")->isVisible());
        QVERIFY(!item("searchBox")->isEnabled());
        QVERIFY(item("batchBar")->isVisible());
        // The bar has taken its place at the bottom before it is tapped.
        auto* bar = item("batchBar");
        QTRY_COMPARE(qRound(bar->mapToScene(QPointF(0, bar->height())).y()), m_app->qml().window()->height());

        // Nothing selected: move and delete are drawn faint and ignore taps.
        auto* move = item("batchMove");
        auto* remove = item("batchDelete");
        QVERIFY(!move->isEnabled());
        QVERIFY(!remove->isEnabled());
        QCOMPARE(move->opacity(), 0.3);
        m_app->qml().click(remove);
        QTest::qWait(100);
        QVERIFY(!popup("confirmSheet"));

        QCOMPARE(item("batchSelectAll")->property("text").toString(), QStringLiteral("全选"));
        m_app->qml().click(item("batchSelectAll"));
        QTRY_COMPARE(state->selectedIds().size(), 7);
        QCOMPARE(item("batchSelectAll")->property("text").toString(), QStringLiteral("取消全选"));
        QVERIFY(move->isEnabled());
        m_app->shoot(QStringLiteral("vault-selecting"));

        state->stopSelecting();
        QTRY_VERIFY(item("addButton")->isVisible());
    }

    void countsShrinkWhileTyping()
    {
        AppState* state = m_app->appState();
        auto* all = item("categoryRow_-1");
        QVERIFY(all);
        auto* count = all->findChild<QQuickItem*>(QStringLiteral("categoryCount"));
        QCOMPARE(count->property("text").toString(), QStringLiteral("7"));
        auto* search = item("searchBox");
        search->forceActiveFocus();
        QTest::keyClick(m_app->qml().window(), Qt::Key_G);
        QTRY_COMPARE(state->keyword(), QStringLiteral("g"));
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("2")); // GitHub and Gmail
        QTest::keyClick(m_app->qml().window(), Qt::Key_I);
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("1"));
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_COMPARE(state->keyword(), QString());
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("7"));
    }

    void emptyState()
    {
        AppState* state = m_app->appState();
        QVERIFY(!item("emptyState")->isVisible());
        state->setKeyword(QStringLiteral("nothing matches this"));
        QTRY_VERIFY(item("emptyState")->isVisible());
        m_app->shoot(QStringLiteral("vault-empty"));
        state->setKeyword(QString());
        QTRY_VERIFY(!item("emptyState")->isVisible());
    }

    void dialogs()
    {
        m_app->qml().click(item("editCategories"));
        auto* add = item("addCategory");
        m_app->qml().click(add);
        QTRY_VERIFY(popup("categoryDialog"));
        m_app->shoot(QStringLiteral("category-dialog"));
        QMetaObject::invokeMethod(m_app->qml().find<QObject>("categoryDialog"), "close");
        QTest::qWait(300);
        m_app->qml().click(item("editCategories"));

        m_app->appState()->startSelecting();
        m_app->qml().click(item("batchSelectAll"));
        QTRY_VERIFY(item("batchMove")->isEnabled());
        m_app->qml().click(item("batchMove"));
        QTRY_VERIFY(popup("moveSheet"));
        m_app->shoot(QStringLiteral("move-sheet"));
        QMetaObject::invokeMethod(m_app->qml().find<QObject>("moveSheet"), "close");
        QTest::qWait(300);
        m_app->appState()->stopSelecting();
    }

    // "+" opens the new entry with its title focused and selected, and the list shows it.
    void newEntryIsReadyToType()
    {
        for (int i = 0; i < 40; ++i) // enough to scroll
            m_app->appState()->replica().put(
                std::make_shared<Vault>(Vault::create(QStringLiteral("Filler %1").arg(i))));
        QTest::qWait(50);
        m_app->qml().click(item("addButton"));
        QQuickItem* title = nullptr;
        QTRY_VERIFY((title = item("titleField")) && title->hasActiveFocus());
        QCOMPARE(title->property("selectedText").toString(), QStringLiteral("未命名"));
        auto* list = item("vaultList");
        QQuickItem* current = list->property("currentItem").value<QQuickItem*>();
        QTRY_VERIFY(current && current->property("isOpen").toBool());
        const qreal top = current->y() - list->property("contentY").toReal();
        QVERIFY(top >= 0 && top + current->height() <= list->height());
        m_app->shoot(QStringLiteral("new-entry-focused"));

        // Typing replaces the selected title.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Z);
        QTRY_COMPARE(current->property("title").toString(), QStringLiteral("z"));
    }

    // Up and Down walk the list, Return opens, Delete asks (in the danger colour), Escape closes the question.
    void listKeyboard()
    {
        auto* window = m_app->qml().window();
        auto* search = item("searchBox");
        search->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Down);
        auto* list = item("vaultList");
        QTRY_VERIFY(list->hasActiveFocus());
        const int start = list->property("currentIndex").toInt();
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(list->property("currentIndex").toInt(), start + 1);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(list->property("currentIndex").toInt(), start + 1);
        auto* current = list->property("currentItem").value<QQuickItem*>();
        QVERIFY(current->findChild<QQuickItem*>(QStringLiteral("keyboardMark"))->isVisible());
        m_app->shoot(QStringLiteral("focus-ring-list"));

        QTest::keyClick(window, Qt::Key_Return);
        const QString id = current->property("vaultId").toString();
        QTRY_VERIFY(current->property("isOpen").toBool());
        QTRY_COMPARE(item("titleField")->property("text").toString(), current->property("title").toString());
        QVERIFY(current->findChild<QQuickItem*>(QStringLiteral("openMark"))->isVisible());

        list->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(popup("confirmSheet") && popup("confirmSheet")->property("opened").toBool());
        QCOMPARE(popup("confirmSheet")->property("danger").toBool(), true);
        m_app->shoot(QStringLiteral("confirm-danger"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup("confirmSheet"));
        QVERIFY(m_app->appState()->replica().find<Vault>(id)); // nothing deleted
    }

    // A right click on a card offers what the sideways drag offers.
    void rightClickMenu()
    {
        auto* list = item("vaultList");
        auto* card = list->property("currentItem").value<QQuickItem*>();
        QVERIFY(card);
        const QString id = card->property("vaultId").toString();
        const bool pinned = card->property("onTop").toBool();
        m_app->qml().click(card, Qt::RightButton);
        QObject* menu = popup("contextMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        m_app->shoot(QStringLiteral("context-menu"));
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());

        m_app->qml().click(card, Qt::RightButton);
        QTRY_VERIFY(menu->property("opened").toBool());
        m_app->qml().click(m_app->qml().findInScene(QStringLiteral("contextItem0")));
        QTRY_COMPARE(m_app->appState()->replica().find<Vault>(id)->onTop, !pinned);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // Dropping a dragged category leaves no copy and no drop mark behind.
    void categoryDropClearsTheDragCopy()
    {
        auto* sidebar = item("categorySidebar");
        auto* edit = QmlHarness::findInTree(sidebar, QStringLiteral("editCategories"));
        m_app->qml().click(edit);
        const RecordList<Category> before = m_app->appState()->categoryList();
        const QString firstId = before[2]->id;
        const QString lastId = before.last()->id;
        auto* first = QmlHarness::findInTree(sidebar, QStringLiteral("categoryRow_") + firstId);
        auto* last = QmlHarness::findInTree(sidebar, QStringLiteral("categoryRow_") + lastId);
        QVERIFY(first && last);
        auto* window = m_app->qml().window();
        const QPoint from = last->mapToScene(QPointF(last->width() / 2, last->height() / 2)).toPoint();
        const qreal firstTop = first->mapToScene(QPointF(0, 0)).y();
        const qreal lastTop = last->mapToScene(QPointF(0, 0)).y();
        QPoint to = from + QPoint(0, int(firstTop - lastTop - first->height() / 4));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(window, from + (to - from) * step / 10);
            QTest::qWait(20);
        }
        // The copy follows the pointer from where the drag began: bring its top a little above the first row's.
        auto* proxy = QmlHarness::findInTree(sidebar, QStringLiteral("dragProxy"));
        const qreal proxyTop = proxy->mapToScene(QPointF(0, 0)).y();
        to += QPoint(0, int(firstTop - first->height() / 4 - proxyTop));
        QTest::mouseMove(window, to);
        QTest::qWait(20);
        QVERIFY(proxy->isVisible());
        QCOMPARE(proxy->property("targetId").toString(), firstId);
        QCOMPARE(proxy->property("side").toString(), QStringLiteral("before"));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);

        QTRY_COMPARE(m_app->appState()->categoryList()[2]->id, lastId);
        QTRY_VERIFY(!proxy->isVisible());
        QCOMPARE(proxy->property("draggedId").toString(), QString());
        QCOMPARE(QmlHarness::findInTree(sidebar, QStringLiteral("dropMark"))->isVisible(), false);
        m_app->qml().click(edit); // "完成"
        QTRY_VERIFY(!proxy->isVisible());
    }

    // The first back press on the vault screen shows the toast (the second would quit).
    void backPressShowsTheToast()
    {
        QObject* toast = popup("toast");
        QVERIFY(toast);
        QTRY_VERIFY(!toast->property("visible").toBool());
        item("vaultList")->forceActiveFocus();
        QTest::keyClick(m_app->qml().window(), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(toast->property("opened").toBool());
        QCOMPARE(toast->property("message").toString(), QStringLiteral("再按一次退出"));
    }
};

QTEST_MAIN(TestVaultScreen)
#include "TestVaultScreen.moc"
