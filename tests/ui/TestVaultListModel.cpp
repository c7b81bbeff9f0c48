/*
 * Tests VaultListModel over a scratch vault database: each case starts a fresh state, removes the
 * welcome entry, sorts by title, changes records through the replica, and compares the model's
 * rows with the state's own list of visible entries. Renames, additions and removals must arrive
 * as row moves, inserts and removals within a bound, never as a reset. Other cases check that
 * searching notes widens the keyword match and survives a restart, that long titles and user names
 * are cut to their first line, that a new vault's welcome entry follows the loaded translations,
 * and that list actions each end with one toast. QAbstractItemModelTester watches several of the
 * models for broken model rules.
 */
#include "ScratchVault.h"
#include "VaultListModel.h"
#include "app/Texts.h"
#include "components/Toasts.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// The rows of the vault list over a real zava.db: changes reach the list as row moves, inserts and removals,
// never as a reset, so the list keeps its place.
class TestVaultListModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchVault> m_vault;
    // Set by the scratch vault's startState; cleared before the vault is destroyed and replaced
    // whenever a case starts the state again.
    AppState* m_state = nullptr;

    Replica& replica() { return m_state->replica(); }

    // Returns the stored shared record; the cases change fields through it and see the model act
    // on the same object.
    std::shared_ptr<Vault> add(const QString& title)
    {
        auto vault = std::make_shared<Vault>(Vault::create(title));
        replica().put(vault);
        return vault;
    }

    // The first vault with exactly this title, or null; the titles within each case are distinct.
    std::shared_ptr<Vault> byTitle(const QString& title)
    {
        for (const auto& v : replica().list<Vault>()) {
            if (v->title == title)
                return v;
        }
        return nullptr;
    }

    // Titles as the model reports them, in row order.
    static QStringList rows(const VaultListModel& model)
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.push_back(model.data(model.index(row), VaultListModel::TitleRole).toString());
        return out;
    }

    // The expected order, from the state's own filter; an empty title gets the same placeholder
    // that TitleRole gives (see rowsAndTitles).
    QStringList visible()
    {
        QStringList out;
        for (const auto& v : m_state->visibleVaults(m_state->currentCategoryId(), true))
            out.push_back(v->title.isEmpty() ? QStringLiteral("未命名") : v->title);
        return out;
    }

    // Title order with grouping off, so the rows follow the titles alone, e.g. "0h" before "a".
    void sortByTitle()
    {
        auto s = m_state->setting();
        s->orderType = QStringLiteral("title");
        s->groupView = false;
        replica().put(s);
    }

private slots:
    void init()
    {
        m_vault = std::make_unique<ScratchVault>();
        QVERIFY((m_state = m_vault->startState()));
        // A new vault holds one welcome entry; removing it leaves each case with only its own
        // entries.
        const auto welcome = replica().list<Vault>().first();
        auto removed = replica().remove(welcome);
        // Waits for the removal to finish, so it does not arrive among the changes a case counts
        // later.
        QTRY_VERIFY(removed.isFinished());
        sortByTitle();
    }

    void cleanup()
    {
        // The pointer is cleared before the vault that started the state goes away.
        m_state = nullptr;
        m_vault.reset();
    }

    void changesMoveRowsInsteadOfResetting_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("renames"); // "old=new"
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        // Upper bound on rowsMoved signals for the row.
        QTest::addColumn<int>("maxMoves");

        const QStringList ten = { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j" };
        // "h" renamed to "0h" sorts before "a", moving one row from 7 to 0.
        QTest::newRow("a keystroke moves one entry to the front")
            << ten << QStringList { "h=0h" } << QStringList() << QStringList() << 1;
        // "a" renamed to "zz" goes from row 0 to the end.
        QTest::newRow("the first goes last") << ten << QStringList { "a=zz" } << QStringList() << QStringList() << 1;
        QTest::newRow("two swap places") << ten << QStringList { "b=hh", "h=bb" } << QStringList() << QStringList()
                                         << 2;
        // Reversing ten rows needs at most nine moves: once nine are placed, the tenth is too.
        QTest::newRow("everything reversed")
            << ten << QStringList { "a=9", "b=8", "c=7", "d=6", "e=5", "f=4", "g=3", "h=2", "i=1", "j=0" }
            << QStringList() << QStringList() << 9;
        // The c and i swap needs two moves; bb and zz are inserted, e and j removed.
        QTest::newRow("moved, added and removed at once")
            << ten << QStringList { "c=ii", "i=cc" } << QStringList { "bb", "zz" } << QStringList { "e", "j" } << 2;
        // Inserts and removals alone must not produce any move.
        QTest::newRow("only added and removed")
            << ten << QStringList() << QStringList { "0", "dd" } << QStringList { "a", "f" } << 0;
    }

    void changesMoveRowsInsteadOfResetting()
    {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, renames);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        QFETCH(int, maxMoves);

        for (const QString& title : titles)
            add(title);
        // Built after the records are stored, so it starts from a full list.
        VaultListModel model;
        // Checks the model's rules on each of its signals and reports breaks as test failures.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAppState(m_state);
        QCOMPARE(rows(model), visible());

        // Spies are attached after the first fill, so only the changes below are counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        for (const QString& rename : renames) {
            const auto v = byTitle(rename.section(QLatin1Char('='), 0, 0));
            QVERIFY(v);
            // The title is changed on the stored record in memory without a put, so these renames
            // send no notice of their own.
            v->title = rename.section(QLatin1Char('='), 1);
        }
        for (const QString& title : removed)
            replica().remove(byTitle(title));
        for (const QString& title : added)
            add(title);
        // One more change notification carries the renames made in place.
        replica().put(byTitle(visible().first()));

        // Retried, since the notice may reach the model later.
        QTRY_COMPARE(rows(model), visible());
        QCOMPARE(resets.size(), 0);
        QVERIFY2(moves.size() <= maxMoves, qPrintable(QStringLiteral("%1 moves").arg(moves.size())));
    }

    // With notes searched the keyword also finds the notes and the remarks; off, only titles and user names.
    void searchInNotes_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QStringList>("on");
        // "branch" appears only in Bank's notes.
        QTest::newRow("a word of the notes") << "branch" << QStringList() << QStringList { "Bank" };
        // Matches Bank's remark "Pet" regardless of case.
        QTest::newRow("a remark, in other case") << "PET" << QStringList() << QStringList { "Bank" };
        // Trimmed to "card 4411" with its inner space kept, which matches Shop's notes "Member
        // card 4411".
        QTest::newRow("trimmed, with a space inside") << "  card 4411 " << QStringList() << QStringList { "Shop" };
        QTest::newRow("titles and user names as before") << "bob" << QStringList { "Mail" } << QStringList { "Mail" };
        // "al" matches Bank's user name "alice" either way; with notes on it also matches Mail's
        // remark "personal".
        QTest::newRow("in notes of one and a user name of another")
            << "al" << QStringList { "Bank" } << QStringList { "Bank", "Mail" };
        // "branch" ends Bank's notes and "alice" is its user name; each field is searched on its
        // own, so nothing matches.
        QTest::newRow("never across two fields") << "branchalice" << QStringList() << QStringList();
    }

    void searchInNotes()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, off);
        QFETCH(QStringList, on);
        const auto entry
            = [this](const QString& title, const QString& content, const QString& user, const QString& remark) {
                  auto v = std::make_shared<Vault>(Vault::create(title));
                  v->content = content;
                  v->items.push_back(VaultItem::create(user, { QStringLiteral("pw") }, remark));
                  replica().put(v);
              };
        entry(QStringLiteral("Bank"), QStringLiteral("PIN at the branch"), QStringLiteral("alice"),
              QStringLiteral("security question: Pet"));
        entry(QStringLiteral("Mail"), QString(), QStringLiteral("bob"), QStringLiteral("personal"));
        entry(QStringLiteral("Shop"), QStringLiteral("Member card 4411"), QStringLiteral("carol"), QString());
        VaultListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAppState(m_state);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        // Off by default in a fresh state.
        QVERIFY(!m_state->searchNotes());
        m_state->setKeyword(keyword);
        QCOMPARE(rows(model), off);
        m_state->setSearchNotes(true);
        QCOMPARE(rows(model), on);
        // The count kept under key "-1" agrees with the rows shown with notes on.
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("-1")), on.size());
        m_state->setSearchNotes(false);
        QCOMPARE(rows(model), off);
        // Switching the notes search must not reset the model.
        QCOMPARE(resets.size(), 0);
    }

    // An edit of the notes reaches the search, and the choice outlives a restart, as this device's preference.
    void notesSearchFollowsEditsAndIsKept()
    {
        auto v = std::make_shared<Vault>(Vault::create(QStringLiteral("Bank")));
        v->content = QStringLiteral("PIN at the branch");
        replica().put(v);
        VaultListModel model;
        model.setAppState(m_state);
        m_state->setSearchNotes(true);
        m_state->setKeyword(QStringLiteral("branch"));
        QCOMPARE(rows(model), QStringList { "Bank" });
        // A new record with the edited notes is put, so the model sees the change through the
        // replica.
        auto edited = std::make_shared<Vault>(*v);
        edited->content = QStringLiteral("PIN at the counter");
        replica().put(edited);
        // The old word no longer finds the entry.
        QTRY_COMPARE(rows(model), QStringList());
        m_state->setKeyword(QStringLiteral("counter"));
        QCOMPARE(rows(model), QStringList { "Bank" });
        // Writes are flushed so that the restarted state reads the new setting.
        replica().flushPendingWrites();

        // A second start over the same database keeps the choice.
        QVERIFY((m_state = m_vault->startState()));
        QVERIFY(m_state->searchNotes());
        m_state->setSearchNotes(false);
        QVERIFY((m_state = m_vault->startState()));
        QVERIFY(!m_state->searchNotes());
    }

    void rowsAndTitles()
    {
        add(QStringLiteral("b"));
        auto untitled = add(QString());
        VaultListModel model;
        model.setAppState(m_state);
        // Under title order the empty title sorts before "b".
        QCOMPARE(model.rowOf(untitled->id), 0);
        QCOMPARE(model.idAt(0), untitled->id);
        QCOMPARE(model.data(model.index(0), VaultListModel::TitleRole).toString(), QStringLiteral("未命名"));
        // An unknown id gives -1, and a row out of range gives an empty id.
        QCOMPARE(model.rowOf(QStringLiteral("nothing")), -1);
        QCOMPARE(model.idAt(7), QString());
    }

    // A card shows the first line of a title or a user name, cut short: a megabyte laid out only to be elided
    // holds the window.
    void longFieldsAreCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // 1 << 20 = 1,048,576 characters.
        const QString mega(1 << 20, QLatin1Char('m'));
        const QString ellipsis(QChar(0x2026));
        // clang-format off
        QTest::newRow("short, as it is") << "GitHub" << "GitHub";
        // Cut to 200 characters plus the ellipsis U+2026.
        QTest::newRow("1 MB on one line") << mega << QString(200, QLatin1Char('m')) + ellipsis;
        // Only the first line is kept; everything after the first newline, the megabyte included,
        // is dropped.
        QTest::newRow("first line of several") << "first\nsecond\n" + mega << "first";
        // The carriage return before the newline is not kept either.
        QTest::newRow("first line after a carriage return") << "first\r\nsecond" << "first";
        // Exactly 200 characters are not cut and get no ellipsis.
        QTest::newRow("exactly the length") << QString(200, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
        // 199 characters plus two emoji make 203 UTF-16 units; a cut at 200 would split the first
        // emoji's surrogate pair, so the cut falls at 199.
        QTest::newRow("no half surrogate pair") << QString(199, QLatin1Char('x')) + QString::fromUtf8("😀😀")
                                                << QString(199, QLatin1Char('x')) + ellipsis;
        // clang-format on
    }

    void longFieldsAreCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        auto vault = std::make_shared<Vault>(Vault::create(text));
        // The user name gets the same text, so the accounts role is checked against the same
        // expectation.
        vault->items.push_back(VaultItem::create(text, { QStringLiteral("pw") }));
        replica().put(vault);
        VaultListModel model;
        model.setAppState(m_state);
        const QModelIndex row = model.index(model.rowOf(vault->id));
        QCOMPARE(row.data(VaultListModel::TitleRole).toString(), shown);
        const QVariantList accounts = row.data(VaultListModel::AccountsRole).toList();
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].toMap().value(QStringLiteral("username")).toString(), shown);
        // The record itself keeps every character.
        QCOMPARE(replica().find<Vault>(vault->id)->title, text);
    }

    // The welcome entry of a new vault speaks the language of the first start.
    void welcomeEntryInTheFirstLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("remark");
        // clang-format off
        QTest::newRow("Chinese") << "zh_CN.UTF-8" << "欢迎您使用青梧密码" << "保存最重要密码的最好方式永远是记在心里"
                                 << "青梧互联" << "这是您青梧互联的登录密码，您可以在设置中进行更改";
        QTest::newRow("English") << "en_US.UTF-8" << "Welcome to Qingwu Password"
                                 << "The best place for your most important password is still your memory"
                                 << "Qingwu Connect"
                                 << "This is your Qingwu Connect login password; you can change it in the settings";
        // clang-format on
    }

    void welcomeEntryInTheFirstLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, username);
        QFETCH(QString, remark);
        // A vault of its own, started after the language is known, as the program starts.
        m_state = nullptr;
        m_vault.reset();
        Texts::loadTranslations(locale);
        m_vault = std::make_unique<ScratchVault>();
        QVERIFY((m_state = m_vault->startState()));
        // Translations are cleared right after the start, yet the stored entry keeps the first
        // language.
        Texts::setTranslations({});
        const RecordList<Vault> vaults = replica().list<Vault>();
        // Exactly one record: the welcome entry.
        QCOMPARE(vaults.size(), 1);
        const Vault& welcome = *vaults.first();
        QCOMPARE(welcome.title, title);
        QCOMPARE(welcome.content, content);
        // The welcome entry is pinned.
        QVERIFY(welcome.onTop);
        QCOMPARE(welcome.items.size(), 1);
        QCOMPARE(welcome.items[0].username, username);
        QCOMPARE(welcome.items[0].remark, remark);
        // The login password it holds is the server's.
        QCOMPARE(welcome.items[0].currentPassword(), m_state->setting()->serverPassword);
    }

    void actionsEndWithAToast_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("toast");
        QTest::newRow("pin") << "pin"
                             << "已置顶";
        QTest::newRow("unpin") << "unpin"
                               << "已取消置顶";
        QTest::newRow("move") << "move"
                              << "已移动";
        QTest::newRow("delete") << "delete"
                                << "已删除";
        QTest::newRow("move two") << "moveSelected"
                                  << "已移动 2 个密码";
        QTest::newRow("delete two") << "deleteSelected"
                                    << "已删除 2 个密码";
    }

    void actionsEndWithAToast()
    {
        QFETCH(QString, action);
        QFETCH(QString, toast);
        auto first = add(QStringLiteral("a"));
        auto second = add(QStringLiteral("b"));
        VaultListModel model;
        model.setAppState(m_state);
        QSignalSpy shown(Toasts::instance(), &Toasts::shown);
        // The category at index 2 of the state's list is the move target.
        const QString category = m_state->categoryList()[2]->id;

        if (action == QLatin1String("pin")) {
            model.togglePinned(first->id);
            // togglePinned changes the shared record that add returned.
            QVERIFY(first->onTop);
        } else if (action == QLatin1String("unpin")) {
            // Pinned directly without a put, so the toggle starts from the pinned state.
            first->onTop = true;
            model.togglePinned(first->id);
            QVERIFY(!first->onTop);
        } else if (action == QLatin1String("move")) {
            model.moveTo(first->id, category);
            QCOMPARE(first->category, category);
        } else if (action == QLatin1String("delete")) {
            model.remove(first->id);
            // Deletion completes later; waits until the entry is gone.
            QTRY_VERIFY(!byTitle(QStringLiteral("a")));
        } else {
            // Selection mode first, then both entries selected.
            m_state->startSelecting();
            m_state->toggleSelected(first->id);
            m_state->toggleSelected(second->id);
            if (action == QLatin1String("moveSelected"))
                model.moveSelected(category);
            else
                model.deleteSelected();
        }
        // Exactly one toast per action, even when two entries change.
        QTRY_COMPARE(shown.size(), 1);
        // The signal's first argument is the toast text.
        QCOMPARE(shown[0][0].toString(), toast);
    }
};

QTEST_MAIN(TestVaultListModel)
#include "TestVaultListModel.moc"
