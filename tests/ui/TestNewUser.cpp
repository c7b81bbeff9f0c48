#include "AppFixture.h"

#include <QTest>

// A new user's first session, through the real screens: add an entry, name it, give it an account, categorise,
// pin, search, delete another, then restart right after the last change. Everything comes back from zava.db.
class TestNewUser : public QObject
{
    Q_OBJECT

    QQuickItem* item(AppFixture& app, const QString& name)
    {
        QQuickItem* found = app.qml().find(name);
        return found ? found : app.qml().findInScene(name);
    }

private slots:
    void firstSessionSurvivesARestart()
    {
        QString kept;
        QString social;
        AppFixture app;
        {
            QVERIFY(app.start(QSize(1080, 800)));
            AppState* state = app.appState();
            social = state->categoryList()[2]->id;

            // A throwaway entry, deleted from the list later.
            app.qml().click(item(app, QStringLiteral("addButton")));
            QTRY_COMPARE(state->replica().list<Vault>().size(), 2);
            const QString throwaway = state->replica().list<Vault>().last()->id;

            state->selectCategory(social);
            app.qml().click(item(app, QStringLiteral("addButton")));
            QTRY_COMPARE(state->replica().list<Vault>().size(), 3);
            auto vault = state->replica().list<Vault>().last();
            kept = vault->id;
            QCOMPARE(vault->category, social);

            // Name it on its page and give it an account.
            QTRY_VERIFY(item(app, QStringLiteral("titleField")));
            auto* title = item(app, QStringLiteral("titleField"));
            QMetaObject::invokeMethod(title, "selectAll");
            title->forceActiveFocus();
            for (char c : QByteArray("mail"))
                QTest::keyClick(app.qml().window(), c);
            QTRY_COMPARE(vault->title, QStringLiteral("mail"));
            vault->items.push_back(VaultItem::create(QStringLiteral("me@example.com"), {QStringLiteral("pw1")}));
            state->replica().put(vault);

            // Pin it, search for it, delete the other one.
            vault->onTop = true;
            state->replica().put(vault);
            state->selectCategory(QStringLiteral("-1"));
            state->setKeyword(QStringLiteral("MAIL"));
            QTRY_COMPARE(state->visibleVaults(QStringLiteral("-1"), true).size(), 1);
            state->setKeyword(QString());
            auto deleted = state->deleteVault(state->replica().find<Vault>(throwaway));
            QTRY_VERIFY(deleted.isFinished());
            // Restart at once: the last change is still waiting for its delayed write.
            QVERIFY(state->replica().pendingWriteCount() > 0);
            app.host().restart();
        }
        {
            AppFixture& again = app;
            again.appState()->ensureInitStarted();
            QTRY_VERIFY(again.appState()->initialized());
            const auto& vaults = again.appState()->replica().list<Vault>();
            QCOMPARE(vaults.size(), 2); // the welcome entry and ours
            auto vault = again.appState()->replica().find<Vault>(kept);
            QVERIFY(vault);
            QCOMPARE(vault->title, QStringLiteral("mail"));
            QCOMPARE(vault->category, social);
            QVERIFY(vault->onTop);
            QCOMPARE(vault->items.size(), 1);
            QCOMPARE(vault->items[0].currentPassword(), QStringLiteral("pw1"));
            QCOMPARE(again.appState()->replica().list<Category>().size(), 8); // no second seeding
        }
    }
};

QTEST_MAIN(TestNewUser)
#include "TestNewUser.moc"
