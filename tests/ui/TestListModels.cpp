/*
 * Qt Test cases that check the list models change only the rows a record change touches. Each
 * vault-list case seeds three entries through foreign writes, removes the welcome entry and shows
 * category "0". It then attaches a VaultListModel, starts RowSignals, applies one step and
 * compares the shown titles and a signal summary with the table. The category case adds, selects
 * and deletes a category from outside and checks that "current" falls back to "-1". The dropSide
 * case tests the drop side against fixed geometry.
 */
#include "ScratchVault.h"
#include "vault/CategoryListModel.h"
#include "vault/VaultListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Every signal a list model sends about its rows, counted.
struct RowSignals
{
    // The spies count only signals sent after construction, so a RowSignals made after setAppState
    // leaves the initial load out of every summary.
    explicit RowSignals(QAbstractItemModel* model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , moved(model, &QAbstractItemModel::rowsMoved)
        , changed(model, &QAbstractItemModel::dataChanged)
        , reset(model, &QAbstractItemModel::modelReset)
    {
    }

    // "inserted:1 removed:0 ..." with the rows each one named, for a readable comparison.
    QString summary() const
    {
        QStringList parts;
        // rowsInserted, rowsRemoved and rowsMoved all carry (parent, first, last, ...), so
        // arguments 1 and 2 are the rows. For rowsMoved they are the source rows: "moved[2-2]"
        // means the row that was at index 2 moved.
        const auto rows = [](const QSignalSpy& spy, int first, int last) {
            QStringList out;
            for (const auto& call : spy)
                out.push_back(QStringLiteral("%1-%2").arg(call[first].toInt()).arg(call[last].toInt()));
            return out.join(u',');
        };
        parts << QStringLiteral("inserted[%1]").arg(rows(inserted, 1, 2));
        parts << QStringLiteral("removed[%1]").arg(rows(removed, 1, 2));
        parts << QStringLiteral("moved[%1]").arg(rows(moved, 1, 2));
        // dataChanged carries top-left and bottom-right model indexes rather than ints, so the
        // rows are read from the indexes.
        QStringList changedRows;
        for (const auto& call : changed)
            changedRows.push_back(
                QStringLiteral("%1-%2").arg(call[0].toModelIndex().row()).arg(call[1].toModelIndex().row()));
        parts << QStringLiteral("changed[%1]").arg(changedRows.join(u','));
        // modelReset has no arguments, so only the number of resets is reported; every case
        // expects 0.
        parts << QStringLiteral("reset[%1]").arg(reset.size());
        return parts.join(u' ');
    }

    QSignalSpy inserted, removed, moved, changed, reset;
};

// createdAt and updatedAt are set to the same instant, so sorting by either field gives the same
// starting order c, b, a. The category defaults to "0", the category every case shows.
Json vaultJson(const QString& id, const QString& title, const QString& created, const QString& category = "0")
{
    Vault v = Vault::create(title);
    v.id = id;
    v.category = category;
    v.createdAt = v.updatedAt = *Timestamp::parse(created);
    return v.toJson();
}

} // namespace

// The list models follow the records by rows: a change of one entry, here or from another device, touches
// its own row and nothing else, so that a Commit never rebuilds the list.
class TestListModels : public QObject
{
    Q_OBJECT

private slots:
    void vaultListTransitions_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("titles"); // the list afterwards, top to bottom
        QTest::addColumn<QString>("expected"); // the row signals of the step
        // Start: "c" (newest), "b", "a" in category "0", sorted by creation time, newest first, no groups.
        QTest::newRow("another device renames an entry")
            << "rename b" << QStringList { "c", "b2", "a" } << "inserted[] removed[] moved[] changed[1-1] reset[0]";
        QTest::newRow("another device adds an entry")
            << "add d" << QStringList { "d", "c", "b", "a" } << "inserted[0-0] removed[] moved[] changed[] reset[0]";
        QTest::newRow("another device deletes an entry")
            << "delete b" << QStringList { "c", "a" } << "inserted[] removed[1-1] moved[] changed[] reset[0]";
        // With updatedAt ordering the edit makes "a" the most recently updated entry. It leaves
        // row 2 for the top, so the move reports source 2-2, and its data change is then reported
        // at its new row 0.
        QTest::newRow("an edit here moves an entry (sorted by update time)")
            << "touch a" << QStringList { "a", "c", "b" } << "inserted[] removed[] moved[2-2] changed[0-0] reset[0]";
        QTest::newRow("an entry leaves the shown category")
            << "move c away" << QStringList { "b", "a" } << "inserted[] removed[0-0] moved[] changed[] reset[0]";
        // "c" and "b" don't match and sit next to each other, so they go as one removal of rows
        // 0-1. "a" then stays as row 0 and is reported changed.
        QTest::newRow("search keeps the matching rows")
            << "search a" << QStringList { "a" } << "inserted[] removed[0-1] moved[] changed[0-0] reset[0]";
    }

    void vaultListTransitions()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, titles);
        QFETCH(QString, expected);
        ScratchVault vault;
        QVERIFY(vault.foreign(
            DbAction::PutMany, "vault",
            Json::array({ vaultJson("a", "a", "2024-01-01T00:00:00"), vaultJson("b", "b", "2024-01-02T00:00:00"),
                          vaultJson("c", "c", "2024-01-03T00:00:00") })));
        AppState* state = vault.startState();
        QVERIFY(state);
        auto setting = state->setting();
        setting->groupView = false;
        // Only the "touch a" case sorts by update time; because the seeded timestamps are equal,
        // the starting order is the same either way.
        setting->orderType
            = step == QLatin1String("touch a") ? QStringLiteral("updatedAt") : QStringLiteral("createdAt");
        state->replica().put(setting);
        const RecordList<Vault> seeded = state->replica().list<Vault>();
        // The seeded entries have title equal to id, so any other entry is the welcome entry and
        // is deleted from outside before the model is attached.
        for (const auto& v : seeded) {
            if (v->title != v->id) // the welcome entry of a new vault goes
                QVERIFY(vault.foreign(DbAction::Delete, "vault", Json(toStdString(v->id))));
        }
        state->selectCategory(QStringLiteral("0"));

        VaultListModel model;
        // The tester checks the model's consistency on each signal it sends and reports a broken
        // rule as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setAppState(state);
        // Three rows confirm the welcome entry is gone and all seeded entries are in category "0".
        QCOMPARE(model.count(), 3);
        RowSignals rows(&model);

        if (step == QLatin1String("rename b")) {
            QVERIFY(vault.foreign(DbAction::Put, "vault", vaultJson("b", "b2", "2024-01-02T00:00:00")));
        } else if (step == QLatin1String("add d")) {
            QVERIFY(vault.foreign(DbAction::Put, "vault", vaultJson("d", "d", "2024-01-04T00:00:00")));
        } else if (step == QLatin1String("delete b")) {
            QVERIFY(vault.foreign(DbAction::Delete, "vault", "b"));
        } else if (step == QLatin1String("touch a")) {
            auto a = state->replica().find<Vault>(QStringLiteral("a"));
            a->content = QStringLiteral("edited");
            state->replica().put(a);
        } else if (step == QLatin1String("move c away")) {
            QVERIFY(vault.foreign(DbAction::Put, "vault", vaultJson("c", "c", "2024-01-03T00:00:00", "elsewhere")));
        } else if (step == QLatin1String("search a")) {
            state->setKeyword(QStringLiteral("a"));
        }

        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.push_back(model.data(model.index(row), VaultListModel::TitleRole).toString());
        QCOMPARE(shown, titles);
        QCOMPARE(rows.summary(), expected);
    }

    void categoryListFollowsTheCategories()
    {
        ScratchVault vault;
        AppState* state = vault.startState();
        QVERIFY(state);
        CategoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPart(CategoryListModel::Part::Stored);
        model.setAppState(state);
        const int stored = model.count();
        // A fresh vault starts with eight stored categories; every later count is relative to
        // this.
        QCOMPARE(stored, 8);
        QSignalSpy current(&model, &CategoryListModel::currentChanged);

        // Added elsewhere, renamed here, the current one deleted elsewhere: the list and "current" follow.
        Category added = Category::create(QStringLiteral("新的"));
        added.order = 100;
        QVERIFY(vault.foreign(DbAction::Put, "category", added.toJson()));
        QCOMPARE(model.count(), stored + 1);
        state->selectCategory(added.id);
        QCOMPARE(model.current().value(QStringLiteral("name")).toString(), QStringLiteral("新的"));
        QVERIFY(vault.foreign(DbAction::Delete, "category", Json(toStdString(added.id))));
        QCOMPARE(model.count(), stored);
        // Deleting the selected category from outside moves the selection to "-1", and the model's
        // "current" follows it.
        QCOMPARE(state->currentCategoryId(), QStringLiteral("-1"));
        QCOMPARE(model.current().value(QStringLiteral("categoryId")).toString(), QStringLiteral("-1"));
        // At least two changes are expected: selecting the new category and falling back after its
        // deletion.
        QVERIFY(current.size() >= 2);
    }

    // The side on which a dragged category lands: decided by the dragged copy's middle and top.
    void dropSide_data()
    {
        QTest::addColumn<qreal>("draggedTop");
        QTest::addColumn<QString>("side");
        // The row spans 100..140; the dragged copy is 40 high.
        QTest::newRow("middle above the row") << 59.0 << "";
        QTest::newRow("middle on the row's top edge") << 80.0 << "before";
        QTest::newRow("copy a little above") << 99.0 << "before";
        QTest::newRow("copy level with the row") << 100.0 << "after";
        QTest::newRow("copy a little below") << 119.0 << "after";
        QTest::newRow("middle on the row's bottom edge") << 120.0 << "";
    }

    void dropSide()
    {
        QFETCH(qreal, draggedTop);
        QFETCH(QString, side);
        // The arguments are the dragged top, the copy's height 40, then the row's top 100 and
        // height 40 from the table's geometry.
        QCOMPARE(CategoryListModel::dropSide(draggedTop, 40, 100, 40), side);
    }
};

// The class is declared in this .cpp with Q_OBJECT, so its moc output must be included here for
// the slots to be found.
QTEST_MAIN(TestListModels)
#include "TestListModels.moc"
