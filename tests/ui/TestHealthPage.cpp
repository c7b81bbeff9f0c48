#include "AppFixture.h"
#include "HealthFixture.h"
#include "vault/PasswordHealthModel.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

// The health page in the real main window over a vault with each problem: opened from the more menu in both
// widths, each filter listing its accounts, a row opening its entry over the page, and the report following a
// change of the vault.
class TestHealthPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;

    QQuickItem* page() { return m_app->qml().findVisible(QStringLiteral("healthPage")); }
    PasswordHealthModel* model() { return page() ? page()->findChild<PasswordHealthModel*>() : nullptr; }
    QQuickItem* part(const QString& name) { return QmlHarness::findVisibleInTree(page(), name); }

    QStringList listedIds()
    {
        QStringList ids;
        for (int row = 0; row < model()->rowCount(); ++row)
            ids.push_back(model()->data(model()->index(row), PasswordHealthModel::VaultIdRole).toString());
        return ids;
    }

    std::shared_ptr<Vault> vault(const QString& id) { return m_app->appState()->replica().find<Vault>(id); }

    // No page on its way in or out.
    void settle()
    {
        for (const char* name : { "rootNavigator", "contentNavigator" }) {
            if (QQuickItem* navigator = m_app->qml().findInScene(QString::fromLatin1(name)))
                QTRY_VERIFY(!navigator->property("busy").toBool());
        }
    }

    void openFromMenu()
    {
        m_app->qml().click(m_app->qml().findVisible(QStringLiteral("moreMenu")));
        QQuickItem* item = nullptr;
        // In local mode: 青梧互联, 批量操作, 密码体检, 更多设置.
        QTRY_VERIFY((item = m_app->qml().findVisible(QStringLiteral("menuItem2"))));
        QCOMPARE(item->property("modelData").toMap().value(QStringLiteral("label")).toString(),
                 QStringLiteral("密码体检"));
        m_app->qml().click(item);
        QTRY_VERIFY(page());
        // The menu takes clicks until it has faded out.
        QObject* menu = m_app->qml().find<QObject>(QStringLiteral("popupMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(!menu->property("visible").toBool());
        settle();
        QTRY_VERIFY(model() && model()->property("ready").toBool());
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        QVERIFY(m_app->start(QSize(1080, 800)));
        QVERIFY(m_app->appState()->initialized());
        // The welcome entry's account holds the six-digit login password, which is weak: out of the way.
        auto removed = m_app->appState()->replica().remove(m_app->appState()->replica().list<Vault>().first());
        QTRY_VERIFY(removed.isFinished());
        RecordList<Vault> vaults;
        for (const Vault& v : HealthFixture::vaults(Timestamp::now()))
            vaults.push_back(std::make_shared<Vault>(v));
        auto stored = m_app->appState()->replica().putMany(vaults);
        QTRY_VERIFY(stored.isFinished());
    }

    void filters_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("split window") << 1080;
        QTest::newRow("narrow window") << 420;
    }

    void init()
    {
        // Every case starts on the vault screen alone.
        QQuickItem* root = m_app->qml().findInScene(QStringLiteral("rootNavigator"));
        while (root->property("depth").toInt() > 1) {
            QMetaObject::invokeMethod(root, "back");
            settle();
        }
    }

    void filters()
    {
        QFETCH(int, width);
        m_app->resize(QSize(width, 800));
        openFromMenu();
        QCOMPARE(model()->property("counts").toList(), QVariantList({ 2, 5, 2, 2 }));
        const QList<QStringList> expected
            = { { "w", "w" }, { "ra", "rb", "rc", "wk", "wk" }, { "o", "n" }, { "e", "e" } };
        const QStringList names = { "weak", "reused", "old", "empty" };
        for (int filter = 0; filter < 4; ++filter) {
            m_app->qml().click(part(QStringLiteral("healthFilter%1").arg(filter)));
            QTRY_COMPARE(model()->filter(), filter);
            QCOMPARE(listedIds(), expected[filter]);
            QTRY_COMPARE(part(QStringLiteral("healthList"))->property("count").toInt(), expected[filter].size());
            m_app->shoot(QStringLiteral("health-%1-%2").arg(names[filter]).arg(width));
        }

        // A row opens its entry over the page; going back returns to the page.
        m_app->qml().click(part(QStringLiteral("healthFilter1")));
        QTRY_VERIFY(part(QStringLiteral("healthRow")));
        m_app->qml().click(part(QStringLiteral("healthRow")));
        QQuickItem* entry = nullptr;
        QTRY_VERIFY((entry = m_app->qml().findVisible(QStringLiteral("entryPage"))));
        settle();
        QCOMPARE(entry->property("routeArguments").toMap().value(QStringLiteral("id")).toString(),
                 QStringLiteral("ra"));
        QTRY_VERIFY(!page());
        QQuickItem* back = m_app->qml().findVisible(QStringLiteral("entryBack"));
        QVERIFY(back);
        m_app->qml().click(back);
        QTRY_VERIFY(page());
        settle();
        QCOMPARE(model()->filter(), 1);
    }

    // An edit anywhere reaches the report: here a weak password replaced, and an account emptied.
    void followsChanges()
    {
        m_app->resize(QSize(1080, 800));
        openFromMenu();
        auto w = std::make_shared<Vault>(*vault(QStringLiteral("w")));
        w->items[0].password.push_back(QStringLiteral("Quartz~Meadow~Engine~47"));
        w->items[2].password.push_back(QString());
        m_app->appState()->replica().put(w);
        QTRY_COMPARE(model()->property("counts").toList(), QVariantList({ 1, 5, 2, 3 }));
        m_app->qml().click(part(QStringLiteral("healthFilter3")));
        QTRY_COMPARE(model()->filter(), 3);
        QTRY_COMPARE(listedIds(), QStringList({ "w", "e", "e" }));
    }

    // The page shows the other counts while the weak passwords are still being estimated, with the weak filter
    // saying so; a change made meanwhile is in the report that follows, not mixed into the one under way.
    void weakFollows()
    {
        m_app->resize(QSize(1080, 800));
        openFromMenu();
        QTRY_VERIFY(!model()->busy());
        m_app->qml().click(part(QStringLiteral("healthFilter0")));
        QTRY_COMPARE(model()->filter(), 0);
        const QVariantList before = model()->property("counts").toList();
        QVERIFY(!part(QStringLiteral("healthChecking")));

        // Estimates wait until the gate opens, and then stay let through.
        auto gate = std::make_shared<QSemaphore>();
        // A failure below must not leave the worker waiting for ever: the process would never end.
        const auto openGate = qScopeGuard([gate] { gate->release(1000); });
        model()->setEstimator([gate](const QString& password, const QString& username) {
            gate->acquire();
            gate->release();
            return PasswordStrength::estimate(password, username);
        });
        auto o = std::make_shared<Vault>(*vault(QStringLiteral("o")));
        o->items[0].password.push_back(QStringLiteral("qwerty12"));
        m_app->appState()->replica().put(o);
        QTRY_VERIFY(model()->property("weakPending").toBool());
        const QVariantList first = model()->property("counts").toList();
        QCOMPARE(first[0].toInt(), 0);
        QCOMPARE(first[1], before[1]);
        QCOMPARE(first[3], before[3]);
        QCOMPARE(model()->rowCount(), 0);
        QTRY_VERIFY(part(QStringLiteral("healthChecking")));
        QVERIFY(part(QStringLiteral("healthCountBusy")));
        QVERIFY(!part(QStringLiteral("healthEmpty")));
        m_app->shoot(QStringLiteral("health-weak-checking"));

        // Another change while the estimates wait: an account emptied.
        auto n = std::make_shared<Vault>(*vault(QStringLiteral("n")));
        n->items[0].password.push_back(QString());
        m_app->appState()->replica().put(n);
        QTRY_VERIFY(model()->busy());
        QVERIFY(model()->property("weakPending").toBool());
        QCOMPARE(model()->property("counts").toList()[3], before[3]);

        gate->release();
        QTRY_COMPARE(model()->property("counts").toList()[3].toInt(), before[3].toInt() + 1);
        QTRY_VERIFY(!model()->busy());
        QVERIFY(!model()->property("weakPending").toBool());
        QCOMPARE(model()->property("counts").toList()[0].toInt(), before[0].toInt() + 1);
        QVERIFY(listedIds().contains(QStringLiteral("o")));
        QTRY_VERIFY(!part(QStringLiteral("healthChecking")));
        QVERIFY(!part(QStringLiteral("healthCountBusy")));
        m_app->shoot(QStringLiteral("health-weak-done"));
        model()->setEstimator({});
    }
};

QTEST_MAIN(TestHealthPage)
#include "TestHealthPage.moc"
