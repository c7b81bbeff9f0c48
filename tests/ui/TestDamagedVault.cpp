/*
 * Seeds two good vault rows, then writes two rows that cannot be read as vaults straight into the
 * SQLite store table and puts an unreadable value under the viewRatio setting. The window must
 * still start, list the good vaults, show one toast about the skipped rows and keep every row on
 * disk. The second slot runs after the first and uses the app state it left. It replaces the
 * database file with a directory and checks that the main frame shows the opening error and hides
 * its progress indicator.
 */
#include "AppFixture.h"
#include "components/Toasts.h"

#include <QSignalSpy>
#include <QTest>
#include <sqlite3.h>

// A vault that another program or a later version has written into, opened through the real window: what
// this version cannot read stays stored and out of the way, and a start that cannot succeed says why.
class TestDamagedVault : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;

    // Tries find first and falls back to findInScene only when find returns null.
    QQuickItem* item(const QString& name)
    {
        QQuickItem* found = m_app->qml().find(name);
        return found ? found : m_app->qml().findInScene(name);
    }

    // Counts vault rows from the file through its own read-only SQLite connection rather than
    // through the app, so rows the app skips while loading still count. The connection is opened
    // and closed on every call.
    static int storedRows(const QString& path)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM store WHERE type='vault'", -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

private slots:
    void initTestCase() { m_app = std::make_unique<AppFixture>(); } // one per process: QML singletons
    void cleanupTestCase() { m_app.reset(); }

    void brokenRowsAndPreferenceDoNotBlockTheStart()
    {
        LocalDatabase& database = m_app->database();
        for (const char* title : { "kept 1", "kept 2" }) {
            QVERIFY(database
                        .execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("t"),
                                 Vault::create(QString::fromUtf8(title)).toJson())
                        .success);
        }
        // The app's connection is closed before the raw inserts, and start reopens it, so the app
        // reads the file with the damaged rows already in it.
        const QString path = database.databasePath();
        database.closeConnection();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The first row parses as JSON but carries onTop as a string. The second is not JSON at
        // all. Both are typed 'vault', so the loader meets them among the good ones.
        QCOMPARE(sqlite3_exec(db,
                              "INSERT INTO store VALUES ('flag','vault','{\"id\":\"flag\",\"onTop\":\"yes\"}','a','a');"
                              "INSERT INTO store VALUES ('text','vault','{not json','a','a');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        // An unreadable view ratio must fall back to the default, not stop the start.
        QSettings().setValue(QStringLiteral("viewRatio"), QStringLiteral("not json"));

        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QVERIFY(m_app->start(QSize(1080, 800)));
        AppState* state = m_app->appState();
        QVERIFY(state->initialized());
        QCOMPARE(state->initError(), QString());
        QStringList listed;
        for (const auto& vault : state->visibleVaults(QStringLiteral("-1"), true))
            listed.push_back(vault->title);
        QVERIFY2(listed.contains(QStringLiteral("kept 1")) && listed.contains(QStringLiteral("kept 2")),
                 qPrintable(listed.join(u',')));
        QCOMPARE(listed.size(), 3); // and the welcome entry, since the damaged vault had no settings yet
        QVERIFY(!state->viewRatio().isValid()); // the damaged width falls back to the default
        // QTRY because the toast may be posted after start returns. The two damaged rows give
        // exactly one toast, which carries their count.
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("有 2 条记录无法读取，已跳过"));
        m_app->shoot(QStringLiteral("damaged-vault"));

        // Flushes first, so that the welcome entry written during start is in the file before the
        // raw count.
        state->replica().flushPendingWrites();
        // Five is the two kept vaults, the two damaged rows and the welcome entry.
        QCOMPARE(storedRows(path), 5); // nothing was lost
    }

    void aStartThatFailsSaysWhy()
    {
        // The database file turns into something no database can be opened from.
        LocalDatabase& database = m_app->database();
        // Pending writes are flushed before the connection closes, so nothing is left queued for a
        // file that is about to vanish.
        m_app->appState()->replica().flushPendingWrites();
        database.closeConnection();
        QVERIFY(QFile::remove(database.databasePath()));
        // A directory at the database path cannot be opened as a database, which forces the start
        // to fail.
        QVERIFY(QDir().mkpath(database.databasePath()));
        m_app->host().restart();
        QTRY_VERIFY(item(QStringLiteral("mainFrameError")) && item(QStringLiteral("mainFrameError"))->isVisible());
        const QString shown = item(QStringLiteral("mainFrameError"))->property("text").toString();
        // The shown text is a fixed prefix followed by the underlying error, which includes the
        // words "opening the database".
        QVERIFY2(shown.startsWith(QStringLiteral("无法打开密码库：")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("opening the database")), qPrintable(shown));
        QVERIFY(!item(QStringLiteral("mainFrameProgress"))->isVisible());
        m_app->shoot(QStringLiteral("start-failed"));
        // Removes the directory so the database path is free again.
        QVERIFY(QDir(database.databasePath()).removeRecursively());
    }
};

QTEST_MAIN(TestDamagedVault)
#include "TestDamagedVault.moc"
