/*
 * Exercises AppState's vault list and category operations over a ScratchVault, writing and reading
 * records through its Replica. init starts a fresh state and removes the welcome vault, waiting
 * for that removal, so each test begins with only the default categories. Ordering and list-rule
 * tests write orderType and groupView into the stored setting record, then read visibleVaults for
 * a category id, where "-1" is the all-vaults entry and "0" the uncategorised one, as
 * categoryLookups asserts. The list rules come from a JSON case file that is turned into stored
 * records and written as if by another device.
 */
#include "JsonCompare.h"
#include "ScratchVault.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The list and category operations of AppState over a real zava.db.
class TestVaultList : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchVault> m_vault;
    AppState* m_state = nullptr;

    Replica& replica() { return m_state->replica(); }

    // Each item gets the password "pw"; the category defaults to "0", and the record is stored
    // with a replica put.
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

    // Returns null when no stored category has that name. Callers dereference the result at once,
    // so they only pass default category names.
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

    // The order is changed by storing the setting record again, which is where visibleVaults reads
    // it from.
    void setOrder(const QString& orderType, bool groupView)
    {
        auto s = m_state->setting();
        s->orderType = orderType;
        s->groupView = groupView;
        replica().put(s);
    }

    // The list rules' cases that the browser client's tests read too.
    static const Json& sharedCases()
    {
        // Parsed once per process into a function-local static; an unreadable file stops the whole
        // run through qFatal instead of failing a single row.
        static const Json cases = [] {
            QFile file(QStringLiteral(ZAVA_SOURCE_DIR "/tests/support/list-cases.json"));
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read the list cases");
            return Json::parse(file.readAll().toStdString());
        }();
        return cases;
    }

    // An entry of the shared cases as another device would store it, its times as written there.
    static Json storedEntry(const Json& entry, const QHash<QString, QString>& categoryIds)
    {
        const QString title = QString::fromStdString(entry["title"].get<std::string>());
        Vault vault = Vault::create(title);
        // The id is set to the title, so each stored record is keyed by its title.
        vault.id = title;
        const QString category = QString::fromStdString(entry.value("category", std::string()));
        // An empty category name means "0". A name not among the stored categories becomes the id
        // "lost".
        vault.category = category.isEmpty() ? QStringLiteral("0") : categoryIds.value(category, QStringLiteral("lost"));
        vault.onTop = entry.value("onTop", false);
        vault.content = QString::fromStdString(entry.value("content", std::string()));
        for (const Json& user : entry.value("users", Json::array()))
            vault.items.push_back(VaultItem::create(QString::fromStdString(user.get<std::string>()),
                                                    { QStringLiteral("pw") },
                                                    QString::fromStdString(entry.value("remark", std::string()))));
        Json stored = vault.toJson();
        // The times are written after toJson, so the stored record carries the case file's times
        // instead of the time of creation; updatedAt falls back to createdAt.
        stored["createdAt"] = entry["createdAt"];
        stored["updatedAt"] = entry.value("updatedAt", entry["createdAt"]);
        return stored;
    }

private slots:
    void init()
    {
        m_vault = std::make_unique<ScratchVault>();
        QVERIFY((m_state = m_vault->startState()));
        // Start from the eight default categories without the welcome entry.
        auto welcome = replica().list<Vault>().first();
        // The removal finishes asynchronously, so QTRY_VERIFY polls until the future is done.
        auto removed = replica().remove(welcome);
        QTRY_VERIFY(removed.isFinished());
    }

    void cleanup()
    {
        m_state = nullptr;
        m_vault.reset();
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
            // qWaitFor polls until the clock passes the earlier reading, so every record gets a
            // strictly later time. It returns false on timeout, which fails the QVERIFY.
            return QTest::qWaitFor([&] { return Timestamp::now() > before; });
        };
        auto apple = add(QStringLiteral("apple"));
        QVERIFY(nextTick());
        add(QStringLiteral("Bank"));
        QVERIFY(nextTick());
        add(QStringLiteral("中文"));
        QVERIFY(nextTick());
        // Storing apple again moves its updatedAt past the others, so updatedAt order puts it
        // first while createdAt order puts it last.
        replica().put(apple); // updated last
        setOrder(orderType, false);
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), true)), expected);
        // Unsorted: the collection's order, as the category counts use it.
        QCOMPARE(titles(m_state->visibleVaults(QStringLiteral("-1"), false)), QStringList({ "apple", "Bank", "中文" }));
    }

    void listRules_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("index");
        const Json& groups = sharedCases()["groups"];
        for (size_t g = 0; g < groups.size(); ++g) {
            const Json& cases = groups[g]["cases"];
            for (size_t i = 0; i < cases.size(); ++i) {
                const std::string name
                    = groups[g]["name"].get<std::string>() + ": " + cases[i]["name"].get<std::string>();
                // Each row carries only indices; listRules looks the case up again in the cached
                // sharedCases.
                QTest::newRow(name.c_str()) << int(g) << int(i);
            }
        }
    }

    void listRules()
    {
        QFETCH(int, group);
        QFETCH(int, index);
        const Json& vaults = sharedCases()["groups"][size_t(group)]["vaults"];
        const Json& rule = sharedCases()["groups"][size_t(group)]["cases"][size_t(index)];
        QHash<QString, QString> categoryIds;
        for (const auto& c : replica().list<Category>())
            categoryIds.insert(c->name, c->id);
        Json entries = Json::array();
        for (const Json& entry : vaults)
            entries.push_back(storedEntry(entry, categoryIds));
        // foreign writes the batch the way another node would. QTRY_COMPARE waits until the
        // replica holds every record.
        QVERIFY(m_vault->foreign(DbAction::PutMany, "vault", entries));
        QTRY_COMPARE(replica().list<Vault>().size(), qsizetype(vaults.size()));

        setOrder(QString::fromStdString(rule["orderType"].get<std::string>()), rule.value("groupView", false));
        m_state->setKeyword(QString::fromStdString(rule.value("search", std::string())));
        QString category = QStringLiteral("-1");
        if (rule.contains("category")) {
            const QString name = QString::fromStdString(rule["category"].get<std::string>());
            // An empty name selects "0". An unknown name gives an empty id, which is
            // QHash::value's default.
            category = name.isEmpty() ? QStringLiteral("0") : categoryIds.value(name);
        }
        QStringList expected;
        for (const Json& title : rule["expected"])
            expected.push_back(QString::fromStdString(title.get<std::string>()));
        // "sorted" defaults to true, so a case only names it to ask for the stored order.
        QCOMPARE(titles(m_state->visibleVaults(category, rule.value("sorted", true))), expected);
    }

    void countsFollowTheKeyword()
    {
        const QString social = category(QStringLiteral("社交"))->id;
        add(QStringLiteral("alpha"), social);
        add(QStringLiteral("beta"), social);
        add(QStringLiteral("alps"));
        // "alps" lands in "0", so social counts 2 and the total is 3.
        QCOMPARE(m_state->visibleCounts().value(social), 2);
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("-1")), 3);
        m_state->setKeyword(QStringLiteral("al"));
        QCOMPARE(m_state->visibleCounts().value(social), 1);
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("0")), 1);
        // "al" keeps alpha and alps and drops beta, so social=1, "0"=1 and the total is 2.
        QCOMPARE(m_state->visibleCounts().value(QStringLiteral("-1")), 2);
        // A category's count equals the number of vaults in its unsorted visible list.
        QCOMPARE(m_state->visibleCounts().value(social), int(m_state->visibleVaults(social, false).size()));
    }

    void selectAllOrNone()
    {
        const QString social = category(QStringLiteral("社交"))->id;
        add(QStringLiteral("a"));
        add(QStringLiteral("b"), social);
        m_state->startSelecting();
        // The first call selects both vaults and the second clears them; the third selects both
        // again before the category changes.
        m_state->selectAllOrNone();
        QCOMPARE(m_state->selectedIds().size(), 2);
        m_state->selectAllOrNone();
        QVERIFY(m_state->selectedIds().isEmpty());
        m_state->selectAllOrNone();
        m_state->selectCategory(social); // 2 selected, 1 visible: selects that one
        m_state->selectAllOrNone();
        QCOMPARE(m_state->selectedIds().size(), 1);
        // Emptying or shrinking the selection does not end selection mode.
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
        // An id that matches no stored vault is selected as well; moveSelected must pass over it
        // and still move a and b.
        m_state->toggleSelected(QStringLiteral("gone-elsewhere"));
        m_state->toggleSelected(b->id);
        auto moved = m_state->moveSelected(travel);
        QTRY_VERIFY(moved.isFinished());
        moved.waitForFinished();
        // The categories are read through the pointers returned by add, after the move has
        // finished.
        QCOMPARE(a->category, travel);
        QCOMPARE(b->category, travel);
        QCOMPARE(c->category, QStringLiteral("0"));
        // A finished batch move ends selection mode.
        QVERIFY(!m_state->selecting());

        m_state->startSelecting();
        m_state->toggleSelected(a->id);
        m_state->toggleSelected(QStringLiteral("gone-elsewhere"));
        auto deleted = m_state->deleteSelected();
        QTRY_VERIFY(deleted.isFinished());
        deleted.waitForFinished();
        // Only a was deleted; the unknown id made no difference.
        QCOMPARE(titles(replica().list<Vault>()), QStringList({ "b", "c" }));
        QVERIFY(!m_state->selecting());
        QVERIFY(m_state->selectedIds().isEmpty());
    }

    void addVaultTakesTheCurrentCategory()
    {
        // addVault asks for the new record to be opened. Argument 1 of the signal is "entry" and
        // argument 3 is a map whose "id" is the new vault's id.
        QSignalSpy opened(&ServiceRegistry::get<NavigationService>(), &NavigationService::openRequested);
        const QString first = m_state->addVault();
        QCOMPARE(replica().find<Vault>(first)->category, QStringLiteral("0"));
        QCOMPARE(replica().find<Vault>(first)->title, QStringLiteral("未命名"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][1].toString(), QStringLiteral("entry"));
        QCOMPARE(opened[0][3].toMap().value(QStringLiteral("id")).toString(), first);

        const QString social = category(QStringLiteral("社交"))->id;
        m_state->selectCategory(social);
        // Once a category is selected, a new vault is put in that category instead of "0".
        QCOMPARE(replica().find<Vault>(m_state->addVault())->category, social);
    }

    void addCategoryGoesLast()
    {
        auto created = std::make_shared<Category>(Category::create(QStringLiteral("new")));
        m_state->addCategory(created);
        // The eight defaults hold orders 0 to 7, so the new category gets 8. The list also has the
        // fixed "-1" and "0" entries, which makes eleven.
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
        // mid(2) skips the fixed "-1" and "0" entries, so the indices count only the eight stored
        // categories, and "last before the first" moves index 7 to the front.
        const RecordList<Category> stored = m_state->categoryList().mid(2);
        auto done = m_state->moveCategory(stored[dragged], stored[target], after);
        QTRY_VERIFY(done.isFinished());
        QStringList names;
        const RecordList<Category> now = m_state->categoryList().mid(2);
        for (qsizetype i = 0; i < now.size(); ++i) {
            names.push_back(now[i]->name);
            // After any move the stored orders are renumbered 0..7 in list position.
            QCOMPARE(now[i]->order, qint64(i));
        }
        QCOMPARE(names, expected);
    }

    void fixedEntriesNeverMove()
    {
        const RecordList<Category> list = m_state->categoryList();
        // list[0] is the fixed "-1" entry; moving it leaves the whole list unchanged.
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
        // A file in this vault's attachment folder must disappear along with the category.
        const QString files = ServiceRegistry::get<AttachmentService>().folderOf(mine->id);
        QVERIFY(QDir().mkpath(files));
        QFile attached(files + QStringLiteral("/a.txt"));
        QVERIFY(attached.open(QIODevice::WriteOnly));
        attached.close();

        m_state->selectCategory(social->id);
        auto done = m_state->deleteCategory(social);
        // The current category falls back to "-1" as soon as deleteCategory returns, before the
        // deletion has finished.
        QCOMPARE(m_state->currentCategoryId(), QStringLiteral("-1"));
        QTRY_VERIFY(done.isFinished());
        done.waitForFinished();
        // Only the vault in the deleted category goes; "other" and "loose", which is in "0", stay.
        QCOMPARE(titles(replica().list<Vault>()), QStringList({ "other", "loose" }));
        QVERIFY(!category(QStringLiteral("社交")));
        QVERIFY(!QDir(files).exists());
        // The row is looked up in the database itself, where a missing id yields null JSON.
        QCOMPARE(
            m_vault->database()
                .execute(DbAction::Get, QStringLiteral("category"), QStringLiteral("t"), Json(toStdString(social->id)))
                .data,
            Json());
    }

    void categoryLookups()
    {
        // The fixed entries are found by their ids "-1" and "0"; an unknown id gives null.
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
