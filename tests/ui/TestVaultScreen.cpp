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
};

QTEST_MAIN(TestVaultScreen)
#include "TestVaultScreen.moc"
