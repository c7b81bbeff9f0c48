#include "JsonCompare.h"
#include "ScratchVault.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

// The list and category operations of AppState over a real zava.db.
class TestVaultList : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchVault> m_vault;
    AppState* m_state = nullptr;

    Replica& replica() { return m_state->replica(); }

    std::shared_ptr<Vault> add(const QString& title, const QString& category = QStringLiteral("0"),
                               const QStringList& usernames = {}, bool onTop = false)
    {
        auto vault = std::make_shared<Vault>(Vault::create(title));
        vault->category = category;
        vault->onTop = onTop;
        for (const QString& name : usernames)
            vault->items.push_back(VaultItem::create(name, { QStringLiteral("pw") }));
        replica().put(vault);
        return vault;
    }

    std::shared_ptr<Category> category(const QString& name)
    {
        for (const auto& c : replica().list<Category>()) {
            if (c->name == name)
                return c;
        }
        return nullptr;
    }

    QStringList titles(const RecordList<Vault>& vaults)
    {
        QStringList out;
        for (const auto& v : vaults)
            out.push_back(v->title);
        return out;
    }

    void setOrder(const QString& orderType, bool groupView)
    {
        auto s = m_state->setting();
        s->orderType = orderType;
        s->groupView = groupView;
        replica().put(s);
    }

private slots:
    void init()
    {
        m_vault = std::make_unique<ScratchVault>();
        QVERIFY((m_state = m_vault->startState()));
        // Start from the eight default categories without the welcome entry.
        auto welcome = replica().list<Vault>().first();
        auto removed = replica().remove(welcome);
        QTRY_VERIFY(removed.isFinished());
    }

    void cleanup()
    {
        m_state = nullptr;
        m_vault.reset();
    }

    void keywordSearchesTitlesAndUserNamesOnly()
    {
        setOrder(QStringLiteral("title"), false);
        add(QStringLiteral("xxabyy"));
        add(QStringLiteral("mail"), QStringLiteral("0"), { QStringLiteral("ABC") });
        auto inContent = add(QStringLiteral("notes"));
        inContent->content = QStringLiteral("ab in the notes");
        auto inRemark = add(QStringLiteral("remark"));
        inRemark->items.push_back(VaultItem::create(QString(), { QStringLiteral("ab") }, QStringLiteral("ab")));
        add(QStringLiteral("ABbank"), QStringLiteral("0"), { QString() }); // title match, account without a name

        m_state->setKeyword(QStringLiteral("  AB  "));
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), true)),
                 QStringList({ "ABbank", "mail", "xxabyy" }));
        m_state->setKeyword(QString());
        QCOMPARE(m_state->visibleVaults(QStringLiteral("-1"), true).size(), 5);
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("orderType");
        QTest::addColumn<QStringList>("expected");
        // Created in the order apple, Bank, 中文, then "apple" is edited last.
        QTest::newRow("title by code unit") << "title" << QStringList { "Bank", "apple", "中文" };
        QTest::newRow("created, newest first") << "createdAt" << QStringList { "中文", "Bank", "apple" };
        QTest::newRow("updated, newest first") << "updatedAt" << QStringList { "apple", "中文", "Bank" };
        QTest::newRow("unknown key keeps the stored order") << "other" << QStringList { "apple", "Bank", "中文" };
    }

    void ordering()
    {
        QFETCH(QString, orderType);
        QFETCH(QStringList, expected);
        // Each one a clock tick later than the one before.
        const auto nextTick = [] {
            const Timestamp before = Timestamp::now();
            return QTest::qWaitFor([&] { return Timestamp::now() > before; });
        };
        auto apple = add(QStringLiteral("apple"));
        QVERIFY(nextTick());
        add(QStringLiteral("Bank"));
        QVERIFY(nextTick());
        add(QStringLiteral("中文"));
        QVERIFY(nextTick());
        replica().put(apple); // updated last
        setOrder(orderType, false);
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), true)), expected);
        // Unsorted: the collection's order, as the category counts use it.
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), false)), QStringList({ "apple", "Bank", "中文" }));
    }

    void groupViewAndPinning()
    {
        const QString social = category(QStringLiteral("社交"))->id; // order 0
        const QString travel = category(QStringLiteral("出行"))->id; // order 1
        add(QStringLiteral("t-travel"), travel);
        add(QStringLiteral("s-social"), social);
        add(QStringLiteral("u-none"), QStringLiteral("0"));
        add(QStringLiteral("z-pinned-travel"), travel, {}, true);
        add(QStringLiteral("x-lost"), QStringLiteral("no-such-category"));

        setOrder(QStringLiteral("title"), true);
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), true)),
                 QStringList({ "z-pinned-travel", "u-none", "s-social", "t-travel" }));
        setOrder(QStringLiteral("title"), false);
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), true)),
                 QStringList({ "z-pinned-travel", "s-social", "t-travel", "u-none", "x-lost" }));
        QCOMPARE(titles(m_state->visibleVaults(travel, true)), QStringList({ "z-pinned-travel", "t-travel" }));
    }

    void countsFollowTheKeyword()
    {
        const QString social = category(QStringLiteral("社交"))->id;
        add(QStringLiteral("alpha"), social);
        add(QStringLiteral("beta"), social);
        add(QStringLiteral("alps"));
        QCOMPARE(m_state->visibleCounts().value(social), 2);
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("-1")), 3);
        m_state->setKeyword(QStringLiteral("al"));
        QCOMPARE(m_state->visibleCounts().value(social), 1);
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("0")), 1);
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("-1")), 2);
        QCOMPARE(m_state->visibleCounts().value(social), int(m_state->visibleVaults(social, false).size()));
    }

    void selectAllOrNone()
    {
        const QString social = category(QStringLiteral("社交"))->id;
        add(QStringLiteral("a"));
        add(QStringLiteral("b"), social);
        m_state->startSelecting();
        m_state->selectAllOrNone();
        QCOMPARE(m_state->selectedIds().size(), 2);
        m_state->selectAllOrNone();
        QVERIFY(m_state->selectedIds().isEmpty());
        m_state->selectAllOrNone();
        m_state->selectCategory(social); // 2 selected, 1 visible: selects that one
        m_state->selectAllOrNone();
        QCOMPARE(m_state->selectedIds().size(), 1);
        QVERIFY(m_state->selecting());
    }

    void batchOperationsSkipVanishedEntries()
    {
        const QString travel = category(QStringLiteral("出行"))->id;
        auto a = add(QStringLiteral("a"));
        auto b = add(QStringLiteral("b"));
        auto c = add(QStringLiteral("c"));
        m_state->startSelecting();
        m_state->toggleSelected(a->id);
        m_state->toggleSelected(QStringLiteral("gone-elsewhere"));
        m_state->toggleSelected(b->id);
        auto moved = m_state->moveSelected(travel);
        QTRY_VERIFY(moved.isFinished());
        moved.waitForFinished();
        QCOMPARE(a->category, travel);
        QCOMPARE(b->category, travel);
        QCOMPARE(c->category, QStringLiteral("0"));
        QVERIFY(!m_state->selecting());

        m_state->startSelecting();
        m_state->toggleSelected(a->id);
        m_state->toggleSelected(QStringLiteral("gone-elsewhere"));
        auto deleted = m_state->deleteSelected();
        QTRY_VERIFY(deleted.isFinished());
        deleted.waitForFinished();
        QCOMPARE(titles(replica().list<Vault>()), QStringList({ "b", "c" }));
        QVERIFY(!m_state->selecting());
        QVERIFY(m_state->selectedIds().isEmpty());
    }

    void addVaultTakesTheCurrentCategory()
    {
        QSignalSpy opened(&ServiceRegistry::get<NavigationService>(), &NavigationService::openRequested);
        const QString first = m_state->addVault();
        QCOMPARE(replica().find<Vault>(first)->category, QStringLiteral("0"));
        QCOMPARE(replica().find<Vault>(first)->title, QStringLiteral("未命名"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][1].toString(), QStringLiteral("entry"));
        QCOMPARE(opened[0][3].toMap().value(QStringLiteral("id")).toString(), first);

        const QString social = category(QStringLiteral("社交"))->id;
        m_state->selectCategory(social);
        QCOMPARE(replica().find<Vault>(m_state->addVault())->category, social);
    }

    void addCategoryGoesLast()
    {
        auto created = std::make_shared<Category>(Category::create(QStringLiteral("new")));
        m_state->addCategory(created);
        QCOMPARE(created->order, qint64(8));
        QCOMPARE(m_state->categoryList().last(), created);
        QCOMPARE(m_state->categoryList().size(), 11);
    }

    void moveCategory_data()
    {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("last before the first")
            << 7 << 0 << false << QStringList { "工具", "社交", "出行", "财务", "购物", "娱乐", "生活", "游戏" };
        QTest::newRow("first after the third")
            << 0 << 2 << true << QStringList { "出行", "财务", "社交", "购物", "娱乐", "生活", "游戏", "工具" };
        QTest::newRow("onto itself") << 3 << 3 << true
                                     << QStringList { "社交", "出行", "财务", "购物", "娱乐", "生活", "游戏", "工具" };
    }

    void moveCategory()
    {
        QFETCH(int, dragged);
        QFETCH(int, target);
        QFETCH(bool, after);
        QFETCH(QStringList, expected);
        const RecordList<Category> stored = m_state->categoryList().mid(2);
        auto done = m_state->moveCategory(stored[dragged], stored[target], after);
        QTRY_VERIFY(done.isFinished());
        QStringList names;
        const RecordList<Category> now = m_state->categoryList().mid(2);
        for (qsizetype i = 0; i < now.size(); ++i) {
            names.push_back(now[i]->name);
            QCOMPARE(now[i]->order, qint64(i));
        }
        QCOMPARE(names, expected);
    }

    void fixedEntriesNeverMove()
    {
        const RecordList<Category> list = m_state->categoryList();
        auto done = m_state->moveCategory(list[0], list[3], false);
        QTRY_VERIFY(done.isFinished());
        QCOMPARE(m_state->categoryList(), list);
    }

    void deleteCategoryTakesItsEntriesAndFiles()
    {
        auto social = category(QStringLiteral("社交"));
        auto mine = add(QStringLiteral("mine"), social->id);
        add(QStringLiteral("other"), category(QStringLiteral("出行"))->id);
        add(QStringLiteral("loose"));
        const QString files = ServiceRegistry::get<AttachmentService>().folderOf(mine->id);
        QVERIFY(QDir().mkpath(files));
        QFile attached(files + QStringLiteral("/a.txt"));
        QVERIFY(attached.open(QIODevice::WriteOnly));
        attached.close();

        m_state->selectCategory(social->id);
        auto done = m_state->deleteCategory(social);
        QCOMPARE(m_state->currentCategoryId(), QStringLiteral("-1"));
        QTRY_VERIFY(done.isFinished());
        done.waitForFinished();
        QCOMPARE(titles(replica().list<Vault>()), QStringList({ "other", "loose" }));
        QVERIFY(!category(QStringLiteral("社交")));
        QVERIFY(!QDir(files).exists());
        QCOMPARE(
            m_vault->database()
                .execute(DbAction::Get, QStringLiteral("category"), QStringLiteral("t"), Json(toStdString(social->id)))
                .data,
            Json());
    }

    void categoryLookups()
    {
        QCOMPARE(m_state->findCategory(QStringLiteral("-1"))->name, QStringLiteral("全部密码"));
        QCOMPARE(m_state->findCategory(QStringLiteral("0"))->name, QStringLiteral("未分类"));
        QVERIFY(!m_state->findCategory(QStringLiteral("nope")));
        const RecordList<Category> list = m_state->categoryList();
        QCOMPARE(list[0]->id, QStringLiteral("-1"));
        QCOMPARE(list[1]->id, QStringLiteral("0"));
        QCOMPARE(list[2]->name, QStringLiteral("社交"));
    }
};

QTEST_GUILESS_MAIN(TestVaultList)
#include "TestVaultList.moc"
