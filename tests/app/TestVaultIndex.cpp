/*
 * Checks VaultIndex against a plain RecordList of vaults. The test edits vaults through the shared
 * pointers it keeps, then calls rebuild or update, and compares category counts, entry order and
 * search texts. Counts are read with "-1" as the key for all categories, so each count map carries
 * a "-1" total next to each category's own count. The randomised test feeds update the ids it
 * touched, and after every step compares the result with a fresh index rebuilt with the same order
 * type, grouping and category list.
 */
#include "app/VaultIndex.h"

#include <QRandomGenerator>
#include <QTest>

// The order and counts of the vault list, kept between changes.
class TestVaultIndex : public QObject
{
    Q_OBJECT

    RecordList<Vault> m_vaults;
    VaultIndex m_index;

    // Gives the vault one item per username and appends it to m_vaults. The returned pointer lets
    // a test edit the vault in place, and the index sees that edit only at the next rebuild or
    // update.
    std::shared_ptr<Vault> add(const QString& title, const QString& category, const QStringList& usernames = {})
    {
        auto vault = std::make_shared<Vault>(Vault::create(title));
        vault->category = category;
        for (const QString& name : usernames)
            vault->items.push_back(VaultItem::create(name));
        m_vaults.push_back(vault);
        return vault;
    }

    void rebuild()
    {
        m_index.invalidate();
        // Orders by title, ungrouped, with "-1" and "0" as the category list; counts() then reads
        // "-1" as the total.
        m_index.rebuild(m_vaults, QStringLiteral("title"), false, { QStringLiteral("-1"), QStringLiteral("0") });
    }

    QHash<QString, int> counts(const QString& q) { return m_index.counts(q, QStringLiteral("-1")); }

private slots:
    void init()
    {
        m_vaults.clear();
        m_index = VaultIndex();
    }

    void countsFollowEveryRebuild()
    {
        add(QStringLiteral("alpha"), QStringLiteral("a"));
        auto beta = add(QStringLiteral("beta"), QStringLiteral("a"));
        add(QStringLiteral("gamma"), QStringLiteral("b"));
        rebuild();
        // alpha and beta are in "a" and gamma is in "b", so a=2, b=1, and "-1" counts all three.
        // After beta moves, a=1 and b=2; after beta is removed, a=1, b=1 and the total is 2.
        QCOMPARE(counts({}), (QHash<QString, int> { { "a", 2 }, { "b", 1 }, { "-1", 3 } }));
        beta->category = QStringLiteral("b");
        rebuild();
        QCOMPARE(counts({}), (QHash<QString, int> { { "a", 1 }, { "b", 2 }, { "-1", 3 } }));
        m_vaults.removeOne(beta);
        rebuild();
        QCOMPARE(counts({}), (QHash<QString, int> { { "a", 1 }, { "b", 1 }, { "-1", 2 } }));
    }

    void countsFollowTheKeyword()
    {
        add(QStringLiteral("Alpha"), QStringLiteral("a"));
        add(QStringLiteral("beta"), QStringLiteral("a"), { QStringLiteral("ALICE") });
        add(QStringLiteral("gamma"), QStringLiteral("b"));
        rebuild();
        // "al" matches "Alpha" by title regardless of case, and beta through its username "ALICE".
        // gamma drops out, and its category "b" is then absent from the map rather than held at
        // zero, since the whole hash is compared.
        QCOMPARE(counts(QStringLiteral("al")), (QHash<QString, int> { { "a", 2 }, { "-1", 2 } }));
        QCOMPARE(counts(QStringLiteral("gam")), (QHash<QString, int> { { "b", 1 }, { "-1", 1 } }));
        QCOMPARE(counts({}).value(QStringLiteral("-1")), 3);
        QCOMPARE(counts(QStringLiteral("al")).value(QStringLiteral("-1")), 2);
    }

    void searchTextsFollowChanges()
    {
        auto alpha = add(QStringLiteral("alpha"), QStringLiteral("a"), { QStringLiteral("ann") });
        add(QStringLiteral("beta"), QStringLiteral("a"));
        rebuild();
        QCOMPARE(counts(QStringLiteral("alp")).value(QStringLiteral("-1")), 1);
        alpha->title = QStringLiteral("omega");
        alpha->items[0].username = QStringLiteral("zed");
        rebuild();
        // After the rebuild the old title and username no longer match and the new ones do, so the
        // rebuild regenerates search texts.
        QCOMPARE(counts(QStringLiteral("alp")).value(QStringLiteral("-1")), 0);
        QCOMPARE(counts(QStringLiteral("ome")).value(QStringLiteral("-1")), 1);
        QCOMPARE(counts(QStringLiteral("ann")).value(QStringLiteral("-1")), 0);
        QCOMPARE(counts(QStringLiteral("zed")).value(QStringLiteral("-1")), 1);
    }

    void searchTextsAreMadeBeforeMatching()
    {
        add(QStringLiteral("Alpha"), QStringLiteral("a"), { QStringLiteral("Bob") });
        rebuild();
        QVERIFY(m_index.entries().front().searchText.isEmpty());
        m_index.prepareSearch();
        const QString text = m_index.entries().front().searchText;
        QCOMPARE(text, QStringLiteral("alpha\u0001bob\u0001"));
        QVERIFY(VaultIndex::matches(m_index.entries().front(), QStringLiteral("bob")));
    }

    // Putting changed entries back in their places gives the same order as sorting everything again, for
    // every rule: a table of rules, each with a long run of random changes, additions and removals.
    void updateMatchesRebuild_data()
    {
        QTest::addColumn<QString>("orderType");
        QTest::addColumn<bool>("groupView");
        for (const char* order : { "title", "createdAt", "updatedAt", "none" }) {
            QTest::addRow("%s, grouped", order) << QString::fromLatin1(order) << true;
            QTest::addRow("%s, plain", order) << QString::fromLatin1(order) << false;
        }
    }

    void updateMatchesRebuild()
    {
        QFETCH(QString, orderType);
        QFETCH(bool, groupView);
        const QStringList categories { QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("a"),
                                       QStringLiteral("b") };
        // A fixed seed makes every run, and so any failure, repeat exactly.
        QRandomGenerator random(7);
        const auto randomise = [&](Vault& v) {
            v.title = QStringLiteral("t%1").arg(random.bounded(6)); // many equal titles: ties matter
            // "gone" is not in the categories list, so some vaults carry a category the index was
            // not given.
            v.category = QStringList { "0", "a", "b", "gone" }[random.bounded(4)];
            v.onTop = random.bounded(4) == 0;
            v.createdAt = Timestamp::fromMicroseconds(random.bounded(5) * 1000000);
            v.updatedAt = Timestamp::fromMicroseconds(random.bounded(5) * 1000000);
        };
        for (int i = 0; i < 30; ++i)
            randomise(*add(QString(), QString()));
        m_index.rebuild(m_vaults, orderType, groupView, categories);
        m_index.prepareSearch();

        for (int step = 0; step < 300; ++step) {
            QStringList ids;
            const int kind = random.bounded(3);
            // Each step applies one to three changes of a single kind; removals stop once the list
            // is empty.
            for (int n = 1 + random.bounded(3); n > 0 && !m_vaults.isEmpty(); --n) {
                if (kind == 0) { // changed in place
                    auto v = m_vaults[random.bounded(int(m_vaults.size()))];
                    randomise(*v);
                    ids.push_back(v->id);
                } else if (kind == 1) { // added at the end
                    auto v = add(QString(), QString());
                    randomise(*v);
                    ids.push_back(v->id);
                } else { // removed
                    const int at = random.bounded(int(m_vaults.size()));
                    ids.push_back(m_vaults[at]->id);
                    m_vaults.removeAt(at);
                }
            }
            // The ids of removed vaults are passed too, although those vaults are no longer in
            // m_vaults.
            m_index.update(m_vaults, ids);

            VaultIndex fresh;
            fresh.rebuild(m_vaults, orderType, groupView, categories);
            QCOMPARE(m_index.displayCount(), fresh.displayCount());
            QCOMPARE(m_index.entries().size(), fresh.entries().size());
            for (size_t i = 0; i < fresh.entries().size(); ++i)
                QCOMPARE(m_index.entries()[i].vault, fresh.entries()[i].vault);
            QCOMPARE(m_index.collectionOrder(), fresh.collectionOrder());
            // m_index had prepareSearch only once, before the loop. Matching "t1" after each
            // update therefore checks that update keeps the search texts of the entries it touched
            // current.
            QCOMPARE(counts(QStringLiteral("t1")), [&] {
                fresh.prepareSearch();
                return fresh.counts(QStringLiteral("t1"), QStringLiteral("-1"));
            }());
        }
    }
};

QTEST_GUILESS_MAIN(TestVaultIndex)
#include "TestVaultIndex.moc"
