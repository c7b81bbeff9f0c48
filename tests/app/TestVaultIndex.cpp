#include "app/VaultIndex.h"

#include <QTest>

// The order and counts of the vault list, kept between changes.
class TestVaultIndex : public QObject
{
    Q_OBJECT

    RecordList<Vault> m_vaults;
    VaultIndex m_index;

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
};

QTEST_GUILESS_MAIN(TestVaultIndex)
#include "TestVaultIndex.moc"
