/*
 * Drives the vault screen through an AppFixture that runs the main window offscreen, and checks
 * layout, selection, search, dialogs, keyboard focus, drag and drop and the Escape key. Each test
 * finds QML items by objectName, clicks or types into them, and waits on their properties. Qt Test
 * runs the private slots in declaration order over one shared fixture, so state carries from test
 * to test: the entries addEntries puts in, the filler entries, the category the dialog test adds,
 * and the current card that rightClickMenu takes over from listKeyboard. Many tests end by undoing
 * what they changed, such as resizing back to 1080 by 800, leaving selection or edit mode, or
 * waiting until a closed popup is gone, so the next test starts from the split screen with nothing
 * on top.
 */
#include "AppFixture.h"
#include "app/AppInfo.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTest>

// The vault screen as a user sees it: the real main window offscreen over a fresh data folder.
class TestVaultScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;

    // Tries the harness's find first and falls back to a scene-wide findInScene; the result can
    // still be null, and callers that dereference it at once count on the item existing by then.
    QQuickItem* item(const char* name)
    {
        const QString objectName = QString::fromLatin1(name);
        QQuickItem* found = m_app->qml().find(objectName);
        return found ? found : m_app->qml().findInScene(objectName);
    }
    // Popups are looked up as plain QObjects. Several tests read a null result as the popup being
    // closed and destroyed, for example the confirm sheet after Escape.
    QObject* popup(const char* name) { return m_app->qml().find<QObject>(QString::fromLatin1(name)); }

    // The focus ring drawn for a control: a rectangle with a 2-pixel border in its background or beside it.
    // The focus ring drawn for a control, wherever it stands: in its background, beside it, or around its row.
    static QQuickItem* ring(QQuickItem* under, QQuickItem* control)
    {
        // A null start, as from a control that was not found, gives null.
        if (!under)
            return nullptr;
        // QML-defined types report a class name with a generated suffix after the type name, so a
        // prefix match catches every FocusRing instance; the control property then ties the ring
        // to the one control asked about.
        if (QByteArray(under->metaObject()->className()).startsWith("FocusRing")
            && under->property("control").value<QQuickItem*>() == control)
            return under;
        // Depth-first over the visual children, returning the first match met in child order.
        for (QQuickItem* child : under->childItems()) {
            if (QQuickItem* found = ring(child, control))
                return found;
        }
        return nullptr;
    }
    // Searches from the window's content item, so a ring anywhere in the main window counts, not
    // only one under the control.
    QQuickItem* ring(QQuickItem* control) { return ring(m_app->qml().window()->contentItem(), control); }

    void addEntries()
    {
        // Puts six entries straight into the replica; the tests later expect seven in all, one
        // more than these.
        Replica& replica = m_app->appState()->replica();
        // The category indices used run from 2 to 6 (2 + i % 5), so the list must hold at least
        // seven categories; the sixth title wraps round to index 2 and shares it with the first.
        const RecordList<Category> categories = m_app->appState()->categoryList();
        const QStringList titles = { "GitHub", "支付宝", "Gmail", "招商银行", "Steam", "京东" };
        for (int i = 0; i < titles.size(); ++i) {
            auto v = std::make_shared<Vault>(Vault::create(titles[i]));
            v->category = categories[2 + i % 5]->id;
            v->items.push_back(
                VaultItem::create(QStringLiteral("user%1@example.com").arg(i), { QStringLiteral("pw%1").arg(i) }));
            // Odd-numbered entries (1, 3 and 5) get a second account, so half the entries hold two
            // items.
            if (i % 2)
                v->items.push_back(VaultItem::create(QStringLiteral("138001380%1").arg(i), { QStringLiteral("x") }));
            replica.put(v);
        }
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        // Registered ahead of start, so it is already in the registry while the window loads.
        ServiceRegistry::add(std::make_shared<AppInfo>(AppInfo::make())); // the settings page shows it
        // 1080 by 800 gives the split layout; the other tests resize back to this size when they
        // finish.
        QVERIFY(m_app->start(QSize(1080, 800)));
        QVERIFY(m_app->appState()->initialized());
        addEntries();
        // Lets the QML side take in the new entries before the first test looks at the list.
        m_app->qml().settle();
    }

    void cleanupTestCase() { m_app.reset(); }

    void splitThreshold_data()
    {
        // The split begins at 500 pixels: 499 keeps the single list, while 500 and wider show the
        // divider and the content pane.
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
        // QTRY_ because the layout follows the resize asynchronously; the navigation model must
        // then agree with what is drawn.
        QTRY_COMPARE(item("paneDivider")->isVisible(), split);
        QCOMPARE(m_app->navigation().contentPresent(), split);
        // Without the split, the list pane takes the full window width.
        QCOMPARE(item("listPane")->width(), split ? item("listPane")->width() : qreal(width));
        // Restores the default width, so the next row and the later tests start split.
        m_app->resize(QSize(1080, 800));
    }

    void screens()
    {
        m_app->resize(QSize(1080, 800));
        m_app->shoot(QStringLiteral("vault-split"));
        m_app->resize(QSize(420, 760));
        m_app->shoot(QStringLiteral("vault-narrow"));
        m_app->qml().click(item("headerCategory"));
        // Polled on opened, which a popup sets only once its opening has finished.
        QTRY_VERIFY(m_app->qml().find<QObject>("categoryPopup")->property("opened").toBool());
        m_app->shoot(QStringLiteral("vault-narrow-categories"));
        QMetaObject::invokeMethod(m_app->qml().find<QObject>("categoryPopup"), "close");
        // Closed for good: while it fades out it still takes the clicks and keys of the next test.
        QTRY_VERIFY(!m_app->qml().find<QObject>("categoryPopup")->property("visible").toBool());
        m_app->resize(QSize(1080, 800));
    }

    void selectionMode()
    {
        AppState* state = m_app->appState();
        QVERIFY(item("addButton")->isVisible());
        QVERIFY(item("searchBox")->isEnabled());
        // Selection mode is entered through the app state, not a gesture; the screen answers by
        // hiding the add button, disabling the search box and showing the batch bar.
        state->startSelecting();
        QTRY_VERIFY(!item("addButton")->isVisible());
        QVERIFY(!item("searchBox")->isEnabled());
        QVERIFY(item("batchBar")->isVisible());
        // The bar has taken its place at the bottom before it is tapped.
        auto* bar = item("batchBar");
        // The bar's lower edge, mapped to scene coordinates and rounded to whole pixels, must
        // equal the window height; QTRY_ waits out any movement that brings it there.
        QTRY_COMPARE(qRound(bar->mapToScene(QPointF(0, bar->height())).y()), m_app->qml().window()->height());

        // Nothing selected: move and delete are drawn faint and ignore taps.
        auto* move = item("batchMove");
        auto* remove = item("batchDelete");
        QVERIFY(!move->isEnabled());
        QVERIFY(!remove->isEnabled());
        // Disabled buttons are drawn at exactly 0.3 opacity; the value is compared exactly.
        QCOMPARE(move->opacity(), 0.3);
        m_app->qml().click(remove);
        m_app->qml().settle();
        // A null lookup means no confirm sheet exists at all, so tapping the disabled delete
        // created nothing.
        QVERIFY(!popup("confirmSheet"));

        QCOMPARE(item("batchSelectAll")->property("text").toString(), QStringLiteral("全选"));
        m_app->qml().click(item("batchSelectAll"));
        // Seven: the six entries from addEntries plus the one already there when the test case
        // began.
        QTRY_COMPARE(state->selectedIds().size(), 7);
        // The select-all button's label switches once everything is selected.
        QCOMPARE(item("batchSelectAll")->property("text").toString(), QStringLiteral("取消全选"));
        QVERIFY(move->isEnabled());
        m_app->shoot(QStringLiteral("vault-selecting"));

        // Leaves selection mode so the add button is back for the next test.
        state->stopSelecting();
        QTRY_VERIFY(item("addButton")->isVisible());
    }

    void countsShrinkWhileTyping()
    {
        AppState* state = m_app->appState();
        // The category row with id -1; its count starts at 7, the same total selectionMode
        // selected.
        auto* all = item("categoryRow_-1");
        QVERIFY(all);
        auto* count = all->findChild<QQuickItem*>(QStringLiteral("categoryCount"));
        QCOMPARE(count->property("text").toString(), QStringLiteral("7"));
        auto* search = item("searchBox");
        // The search box takes the focus so the key clicks below go into it.
        search->forceActiveFocus();
        // keyClick without Shift types a lowercase letter, hence the keyword "g".
        QTest::keyClick(m_app->qml().window(), Qt::Key_G);
        QTRY_COMPARE(state->keyword(), QStringLiteral("g"));
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("2")); // GitHub and Gmail
        QTest::keyClick(m_app->qml().window(), Qt::Key_I);
        // With "gi", only one title still matches.
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("1"));
        // Escape in the search box clears the keyword, and the count goes back to the total.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_COMPARE(state->keyword(), QString());
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("7"));
    }

    void emptyState()
    {
        AppState* state = m_app->appState();
        QVERIFY(!item("emptyState")->isVisible());
        // Set on the state directly, bypassing the search box; no title contains this text, so the
        // list comes up empty.
        state->setKeyword(QStringLiteral("nothing matches this"));
        QTRY_VERIFY(item("emptyState")->isVisible());
        m_app->shoot(QStringLiteral("vault-empty"));
        state->setKeyword(QString());
        QTRY_VERIFY(!item("emptyState")->isVisible());
    }

    void dialogs()
    {
        // The first click on editCategories puts the sidebar into edit mode, where the addCategory
        // row can be clicked; the second click, after the dialog, leaves edit mode.
        m_app->qml().click(item("editCategories"));
        auto* add = item("addCategory");
        m_app->qml().click(add);
        QTRY_VERIFY(popup("categoryDialog"));
        m_app->shoot(QStringLiteral("category-dialog"));
        // QPointer because the dialog may be destroyed once closed; the wait accepts either a
        // deleted or a hidden dialog.
        QPointer<QObject> dialog = m_app->qml().find<QObject>("categoryDialog");
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog || !dialog->property("visible").toBool());
        m_app->qml().click(item("editCategories"));

        // batchMove stays disabled until something is selected, so everything is selected first.
        m_app->appState()->startSelecting();
        m_app->qml().click(item("batchSelectAll"));
        QTRY_VERIFY(item("batchMove")->isEnabled());
        m_app->qml().click(item("batchMove"));
        QTRY_VERIFY(popup("moveSheet"));
        m_app->shoot(QStringLiteral("move-sheet"));
        QPointer<QObject> sheet = m_app->qml().find<QObject>("moveSheet");
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet || !sheet->property("visible").toBool());
        m_app->appState()->stopSelecting();
    }

    // "+" opens the new entry with its title focused and selected, and the list shows it.
    void newEntryIsReadyToType()
    {
        // The fillers stay in the replica for the rest of the run and make the list long enough
        // that the visibility check below means something.
        for (int i = 0; i < 40; ++i) // enough to scroll
            m_app->appState()->replica().put(
                std::make_shared<Vault>(Vault::create(QStringLiteral("Filler %1").arg(i))));
        m_app->qml().settle();
        m_app->qml().click(item("addButton"));
        QQuickItem* title = nullptr;
        // The assignment inside QTRY_VERIFY redoes the lookup on every poll, since the field may
        // not exist right after the click.
        QTRY_VERIFY((title = item("titleField")) && title->hasActiveFocus());
        // The whole default title is selected, so the first key typed replaces it.
        QCOMPARE(title->property("selectedText").toString(), QStringLiteral("未命名"));
        auto* list = item("vaultList");
        QQuickItem* current = list->property("currentItem").value<QQuickItem*>();
        QTRY_VERIFY(current && current->property("isOpen").toBool());
        // The card's place in the viewport is its y minus the list's contentY, and it must lie
        // wholly between 0 and the list height. Example: y 900, contentY 700 and card height 60
        // give 200 to 260, inside a list 600 high.
        const qreal top = current->y() - list->property("contentY").toReal();
        QVERIFY(top >= 0 && top + current->height() <= list->height());
        m_app->shoot(QStringLiteral("new-entry-focused"));

        // Typing replaces the selected title.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Z);
        // One key later the card's title follows the field.
        QTRY_COMPARE(current->property("title").toString(), QStringLiteral("z"));
    }

    // Up and Down walk the list, Return opens, Delete asks (in the danger colour), Escape closes the question.
    void listKeyboard()
    {
        auto* window = m_app->qml().window();
        auto* search = item("searchBox");
        search->forceActiveFocus();
        // Down in the search box hands the focus to the list.
        QTest::keyClick(window, Qt::Key_Down);
        auto* list = item("vaultList");
        QTRY_VERIFY(list->hasActiveFocus());
        // The start index is read rather than assumed, since earlier tests can leave the current
        // row anywhere.
        const int start = list->property("currentIndex").toInt();
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(list->property("currentIndex").toInt(), start + 1);
        // Down then Up comes back to the same row, checking both keys in one step.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(list->property("currentIndex").toInt(), start + 1);
        auto* current = list->property("currentItem").value<QQuickItem*>();
        // keyboardMark is the frame on the keyboard's current row.
        QVERIFY(current->findChild<QQuickItem*>(QStringLiteral("keyboardMark"))->isVisible());
        m_app->shoot(QStringLiteral("focus-ring-list"));

        // Return opens the current card: it reports isOpen, the title field shows its title and
        // its openMark frame appears.
        QTest::keyClick(window, Qt::Key_Return);
        const QString id = current->property("vaultId").toString();
        QTRY_VERIFY(current->property("isOpen").toBool());
        QTRY_COMPARE(item("titleField")->property("text").toString(), current->property("title").toString());
        QVERIFY(current->findChild<QQuickItem*>(QStringLiteral("openMark"))->isVisible());

        // Focus goes back to the list so Delete is aimed at the list's current row.
        list->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(popup("confirmSheet") && popup("confirmSheet")->property("opened").toBool());
        // danger flags the question as destructive and is drawn in the danger colour.
        QCOMPARE(popup("confirmSheet")->property("danger").toBool(), true);
        m_app->shoot(QStringLiteral("confirm-danger"));
        QTest::keyClick(window, Qt::Key_Escape);
        // Escape dismisses the sheet and it is destroyed, so the lookup returns null.
        QTRY_VERIFY(!popup("confirmSheet"));
        QVERIFY(m_app->appState()->replica().find<Vault>(id)); // nothing deleted
    }

    // A right click on a card offers what the sideways drag offers.
    void rightClickMenu()
    {
        auto* list = item("vaultList");
        // Uses the current card left by listKeyboard, so this test depends on running after it.
        auto* card = list->property("currentItem").value<QQuickItem*>();
        QVERIFY(card);
        const QString id = card->property("vaultId").toString();
        // onTop is read first so the toggle can be checked in either direction.
        const bool pinned = card->property("onTop").toBool();
        m_app->qml().click(card, Qt::RightButton);
        // Looked up once and reused for the second opening, so the menu object must outlive being
        // closed.
        QObject* menu = popup("contextMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        m_app->shoot(QStringLiteral("context-menu"));
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());

        m_app->qml().click(card, Qt::RightButton);
        QTRY_VERIFY(menu->property("opened").toBool());
        // The first menu item toggles pinning: the stored entry's onTop must flip from its
        // starting value.
        m_app->qml().click(m_app->qml().findInScene(QStringLiteral("contextItem0")));
        QTRY_COMPARE(m_app->appState()->replica().find<Vault>(id)->onTop, !pinned);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // Dropping a dragged category leaves no copy and no drop mark behind.
    void categoryDropClearsTheDragCopy()
    {
        auto* sidebar = item("categorySidebar");
        auto* edit = QmlHarness::findInTree(sidebar, QStringLiteral("editCategories"));
        m_app->qml().click(edit);
        const RecordList<Category> before = m_app->appState()->categoryList();
        // Index 2 is the first row the reorder moves to here; after the drop, the dragged last
        // category must sit at that index.
        const QString firstId = before[2]->id;
        const QString lastId = before.last()->id;
        auto* first = QmlHarness::findInTree(sidebar, QStringLiteral("categoryRow_") + firstId);
        auto* last = QmlHarness::findInTree(sidebar, QStringLiteral("categoryRow_") + lastId);
        QVERIFY(first && last);
        auto* window = m_app->qml().window();
        const QPoint from = last->mapToScene(QPointF(last->width() / 2, last->height() / 2)).toPoint();
        const qreal firstTop = first->mapToScene(QPointF(0, 0)).y();
        const qreal lastTop = last->mapToScene(QPointF(0, 0)).y();
        // Aims a quarter of a row above the first row's top, so the drop lands before it. Example:
        // rows 40 high with tops at 100 and 300 give an offset of 100 - 300 - 10 = -210.
        QPoint to = from + QPoint(0, int(firstTop - lastTop - first->height() / 4));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        // Ten small moves with a settle after each, so the handlers see a gradual drag rather than
        // one jump.
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(window, from + (to - from) * step / 10);
            m_app->qml().settle();
        }
        // The copy follows the pointer from where the drag began: bring its top a little above the first row's.
        auto* proxy = QmlHarness::findInTree(sidebar, QStringLiteral("dragProxy"));
        const qreal proxyTop = proxy->mapToScene(QPointF(0, 0)).y();
        // Shifts the pointer by the gap between the proxy's top and firstTop minus a quarter row.
        // Example: a proxy top at 95 and a target of 90 move the pointer 5 pixels further up.
        to += QPoint(0, int(firstTop - first->height() / 4 - proxyTop));
        QTest::mouseMove(window, to);
        m_app->qml().settle();
        QVERIFY(proxy->isVisible());
        // targetId and side are the drop the proxy would make at this point.
        QCOMPARE(proxy->property("targetId").toString(), firstId);
        QCOMPARE(proxy->property("side").toString(), QStringLiteral("before"));
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);

        // The reordered list has the dragged category at index 2.
        QTRY_COMPARE(m_app->appState()->categoryList()[2]->id, lastId);
        QTRY_VERIFY(!proxy->isVisible());
        // draggedId cleared and dropMark hidden: nothing of the drag is left in the sidebar's
        // state.
        QCOMPARE(proxy->property("draggedId").toString(), QString());
        QCOMPARE(QmlHarness::findInTree(sidebar, QStringLiteral("dropMark"))->isVisible(), false);
        m_app->qml().click(edit); // "完成"
        QTRY_VERIFY(!proxy->isVisible());
    }

    // Escape closes whatever lies on top, and only that: a menu, a pop-up, a sheet, or the entry page where it
    // covers the list.
    void escapeClosesWhatIsOnTop_data()
    {
        // Each row names the control that opens something, the window width, what Escape must
        // close and what must remain; an empty opener means the entry page itself is what Escape
        // closes.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("closes"); // the popup's objectName, or "entryPage"
        QTest::addColumn<QString>("keeps"); // what is still there afterwards: "", "selecting" or "entryPage"

        QTest::newRow("the more menu") << "moreMenu" << 1080 << "popupMenu"
                                       << "";
        QTest::newRow("the category pop-up of a narrow window") << "headerCategory" << 420 << "categoryPopup"
                                                                << "";
        QTest::newRow("the category drop-down of the entry page") << "categoryChip" << 1080 << "categoryDropDown"
                                                                  << "entryPage";
        QTest::newRow("a sheet over selection mode") << "batchMove" << 1080 << "moveSheet"
                                                     << "selecting";
        QTest::newRow("the category dialog") << "addCategory" << 1080 << "categoryDialog"
                                             << "";
        // At 420 the entry page is pushed over the list, so the account editor sits two layers up.
        QTest::newRow("a sheet over the entry page of a narrow window") << "addAccount" << 420 << "accountEditor"
                                                                        << "entryPage";
        QTest::newRow("the entry page of a narrow window") << "" << 420 << "entryPage"
                                                           << "";
    }

    void escapeClosesWhatIsOnTop()
    {
        QFETCH(QString, opener);
        QFETCH(int, windowWidth);
        QFETCH(QString, closes);
        QFETCH(QString, keeps);
        AppState* state = m_app->appState();
        auto* window = m_app->qml().window();
        auto* root = item("rootNavigator");
        m_app->resize(QSize(windowWidth, 800));
        // busy is polled so no page transition is still running before anything is opened.
        QTRY_VERIFY(!root->property("busy").toBool());

        // Any entry will do, so the first in the replica is taken.
        const QString entryId = state->replica().list<Vault>().first()->id;
        const bool onEntryPage = closes == QLatin1String("entryPage") || keeps == QLatin1String("entryPage");
        if (onEntryPage) {
            // animate false makes the page appear without a transition.
            m_app->navigation().navigateTo(QStringLiteral("/vault"), { { "id", entryId }, { "animate", false } });
            QTRY_VERIFY(item("entryPage") && item("entryPage")->isVisible());
            QTRY_VERIFY(!root->property("busy").toBool());
        }
        if (opener == QLatin1String("batchMove")) {
            state->startSelecting();
            m_app->qml().click(item("batchSelectAll"));
            QTRY_VERIFY(item("batchMove")->isEnabled());
        }
        if (opener == QLatin1String("addCategory")) {
            m_app->qml().click(QmlHarness::findInTree(item("categorySidebar"), QStringLiteral("editCategories")));
            QTRY_VERIFY(QmlHarness::findInTree(item("categorySidebar"), opener)->isVisible());
        }
        if (!opener.isEmpty()) {
            // addCategory is searched inside the sidebar only, since another copy of the category
            // panel lives in the pop-up; the other openers are searched across the whole scene.
            QQuickItem* control = opener == QLatin1String("addCategory")
                ? QmlHarness::findInTree(item("categorySidebar"), opener)
                : m_app->qml().findInScene(opener);
            QTRY_VERIFY(control && control->isVisible());
            m_app->qml().click(control);
        }

        // QPointer because a closed popup may be deleted; for the entry page there is no popup,
        // and the navigator's depth is watched instead.
        QPointer<QObject> shown = closes == QLatin1String("entryPage") ? nullptr : popup(qPrintable(closes));
        if (shown)
            QTRY_VERIFY(shown->property("opened").toBool());
        else
            QTRY_COMPARE(root->property("depth").toInt(), 2);
        QTest::keyClick(window, Qt::Key_Escape);

        // Closed means either deleted or hidden.
        if (shown)
            QTRY_VERIFY(!shown || !shown->property("visible").toBool());
        else
            QTRY_COMPARE(root->property("depth").toInt(), 1);
        m_app->qml().settle(); // a second handler of the same key would have acted by now
        // Escape must close only the top layer: selection mode survives when a sheet over it is
        // closed, and is off in every other row.
        QCOMPARE(state->selecting(), keeps == QLatin1String("selecting"));
        if (keeps == QLatin1String("entryPage")) {
            QVERIFY(item("entryPage") && item("entryPage")->isVisible());
            // In a narrow window the entry page stays pushed at depth 2; in the split it sits
            // beside the list at depth 1.
            QCOMPARE(root->property("depth").toInt(), windowWidth < 500 ? 2 : 1);
        }

        // Back to the plain split screen.
        state->stopSelecting();
        if (opener == QLatin1String("addCategory"))
            m_app->qml().click(QmlHarness::findInTree(item("categorySidebar"), QStringLiteral("editCategories")));
        // A leftover entry page is closed with one more Escape.
        if (root->property("depth").toInt() > 1)
            QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(root->property("depth").toInt(), 1);
        m_app->resize(QSize(1080, 800));
        QTRY_VERIFY(!root->property("busy").toBool());
    }

    // Return in the name field confirms the category dialog.
    void enterConfirmsTheCategoryDialog()
    {
        auto* edit = QmlHarness::findInTree(item("categorySidebar"), QStringLiteral("editCategories"));
        m_app->qml().click(edit);
        m_app->qml().click(QmlHarness::findInTree(item("categorySidebar"), QStringLiteral("addCategory")));
        QPointer<QObject> dialog = popup("categoryDialog");
        QTRY_VERIFY(dialog && dialog->property("opened").toBool());
        // The literal's size excludes the terminator, so exactly the four letters are typed into
        // the focused name field.
        for (char c : QByteArrayLiteral("keys"))
            QTest::keyClick(m_app->qml().window(), c);
        QTest::keyClick(m_app->qml().window(), Qt::Key_Return);
        // Confirming destroys the dialog, which nulls the QPointer.
        QTRY_VERIFY(!dialog);
        // The new category is appended at the end of the list and stays there for the rest of the
        // run.
        QCOMPARE(m_app->appState()->categoryList().last()->name, QStringLiteral("keys"));
        m_app->qml().click(edit);
    }

    // Tab reaches the controls of the list pane and each shows the ring while it has the focus.
    void focusRingFollowsTab_data()
    {
        QTest::addColumn<QString>("page"); // "" for the list pane, else the route shown beside it
        QTest::addColumn<QString>("control"); // objectNames from the outside in, "/" between them
        QTest::addColumn<bool>("textField"); // fields show it on any focus, buttons only from the keyboard
        // The rows cover the list pane, the entry page beside it and the settings page; a path
        // such as orderTypeRow/rowValue finds rowValue inside orderTypeRow.
        QTest::newRow("a category row") << ""
                                        << "categoryRow_-1" << false;
        QTest::newRow("the category edit button") << ""
                                                  << "editCategories" << false;
        QTest::newRow("the add-category row") << ""
                                              << "addCategory" << false;
        QTest::newRow("the more menu") << ""
                                       << "moreMenu" << false;
        QTest::newRow("the search box") << ""
                                        << "searchBox" << true;
        QTest::newRow("a swipe action, brought into view") << ""
                                                           << "swipeAction1" << false;
        QTest::newRow("the title of the entry") << "/vault"
                                                << "titleField" << true;
        QTest::newRow("the category chip") << "/vault"
                                           << "categoryChip" << false;
        QTest::newRow("an account's edit button") << "/vault"
                                                  << "editAccount" << false;
        QTest::newRow("a settings row") << "/setting"
                                        << "orderTypeRow/rowValue" << false;
        QTest::newRow("a settings switch") << "/setting"
                                           << "groupViewSwitch" << false;
    }

    void focusRingFollowsTab()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(bool, textField);
        auto* window = m_app->qml().window();
        QVariantMap arguments { { "animate", false } };
        // Collects GitHub's id so that the entry page rows show that entry.
        for (const auto& v : m_app->appState()->replica().list<Vault>()) {
            if (v->title == QLatin1String("GitHub"))
                arguments.insert(QStringLiteral("id"), v->id);
        }
        if (!page.isEmpty())
            m_app->navigation().navigateTo(page, arguments);
        // The pane's own: the pop-up copy of the category panel lies elsewhere.
        QQuickItem* target = item(page.isEmpty() ? "listPane" : "detailPane");
        // Each part of the path is looked up inside the item found for the part before it, retried
        // until it exists.
        for (const QString& name : control.split(u'/')) {
            QQuickItem* outer = target;
            QTRY_VERIFY((target = QmlHarness::findInTree(outer, name)));
        }
        const QString shot = control.section(u'/', -1);
        // Start just before it in the focus chain, as a keyboard user would come to it.
        QQuickItem* before = target->nextItemInFocusChain(false);
        QVERIFY(before);
        // TabFocusReason makes the starting focus a keyboard one; Tab then moves on to the target.
        before->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY(target->hasActiveFocus());
        // Buttons must report visualFocus, the flag for keyboard focus; text fields are exempt, as
        // they show the ring on any focus.
        QVERIFY(textField || target->property("visualFocus").toBool());
        QVERIFY(ring(target) && ring(target)->isVisible());
        // Nothing hides it: the control lies inside the window.
        const QRectF shown = target->mapRectToScene(target->boundingRect());
        // The control's scene rectangle must lie wholly inside the window.
        QTRY_VERIFY(QRectF(0, 0, window->width(), window->height()).contains(shown));
        // A swipe action the keyboard reaches comes out from under its card, and goes back when the focus leaves.
        QQuickItem* swipe = target;
        // Walks up to the nearest ancestor that has a revealed property; null when there is none.
        while (swipe && !swipe->property("revealed").isValid())
            swipe = swipe->parentItem();
        if (shot.startsWith(QLatin1String("swipeAction")))
            QTRY_VERIFY(swipe && swipe->property("revealed").toBool());
        m_app->shoot(QStringLiteral("focus-ring-") + shot);

        // A click on a button focuses it without the ring. (The list is a focus scope that would hand the focus
        // straight back to a swipe action; the search box lies outside it.)
        auto* search = item("searchBox");
        if (!textField) {
            // The search box takes the focus first, so the mouse-reason focus below is a real
            // change of focus, and after it the ring must stay hidden.
            search->forceActiveFocus();
            target->forceActiveFocus(Qt::MouseFocusReason);
            QVERIFY(!ring(target)->isVisible());
        }
        search->forceActiveFocus();
        // Once the focus has left, a revealed swipe action slides back under its card.
        if (swipe)
            QTRY_VERIFY(!swipe->property("revealed").toBool());
    }

    // The first back press on the vault screen shows the toast (the second would quit).
    void backPressShowsTheToast()
    {
        QObject* toast = popup("toast");
        QVERIFY(toast);
        // The toast exists from the start but stays hidden until needed.
        QTRY_VERIFY(!toast->property("visible").toBool());
        item("vaultList")->forceActiveFocus();
        // With the list focused, Alt+Left counts as a back press.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(toast->property("opened").toBool());
        QCOMPARE(toast->property("message").toString(), QStringLiteral("再按一次退出"));
    }

    // Open X, arrow down to Y, press Delete: the row that is framed, the row with the keyboard and the row
    // Delete asks about are Y, in both widths; the frame is at least 2 pixels in the accent colour.
    void deleteActsOnTheFramedRow_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("split: Y opens beside the list") << 1080;
        QTest::newRow("narrow: back from X, then Y") << 420;
    }

    void deleteActsOnTheFramedRow()
    {
        QFETCH(int, windowWidth);
        auto* window = m_app->qml().window();
        auto* root = item("rootNavigator");
        m_app->resize(QSize(windowWidth, 800));
        QTRY_VERIFY(!root->property("busy").toBool());
        auto* list = item("vaultList");
        // At least three rows, so X at index 0 and a different Y below it both exist.
        QTRY_VERIFY(list->property("count").toInt() >= 3);
        QQuickItem* x = nullptr;
        // itemAtIndex is called through the meta-object and can return null for a row with no
        // delegate.
        QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, x), Q_ARG(int, 0)));
        QVERIFY(x);
        const QString xId = x->property("vaultId").toString();
        // Clicking the card's title opens X.
        m_app->qml().click(QmlHarness::findInTree(x, QStringLiteral("cardTitle")));
        QTRY_VERIFY(m_app->qml().findVisible(QStringLiteral("titleField")));
        QTRY_COMPARE(m_app->qml().findVisible(QStringLiteral("titleField"))->property("text").toString(),
                     x->property("title").toString());
        // Narrow: X's page covers the list, so Escape goes back to the list and the list takes the
        // focus again.
        if (windowWidth < 500) {
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_COMPARE(root->property("depth").toInt(), 1);
            list->forceActiveFocus();
        }
        QTRY_VERIFY(list->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Down);
        QQuickItem* y = nullptr;
        // Down makes the next row current, and it must be a card other than X.
        QTRY_VERIFY((y = list->property("currentItem").value<QQuickItem*>()) && y != x);
        const QString yId = y->property("vaultId").toString();
        // In the split, moving the keyboard row also opens Y beside the list.
        if (windowWidth >= 500)
            QTRY_COMPARE(m_app->qml().findVisible(QStringLiteral("titleField"))->property("text").toString(),
                         y->property("title").toString());
        // One framed row, and it is Y.
        const auto framed = [&] {
            QStringList ids;
            for (int row = 0; row < list->property("count").toInt(); ++row) {
                QQuickItem* card = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, row));
                if (!card)
                    continue;
                for (const char* mark : { "openMark", "keyboardMark" }) {
                    auto* m = QmlHarness::findInTree(card, QString::fromLatin1(mark));
                    if (m && m->isVisible() && !ids.contains(card->property("vaultId").toString()))
                        ids.push_back(card->property("vaultId").toString());
                }
            }
            return ids;
        };
        // Exactly Y: X's open frame must be gone in both widths.
        QTRY_COMPARE(framed(), QStringList({ yId }));
        QVERIFY(list->hasActiveFocus());
        auto* ring = QmlHarness::findInTree(y, QStringLiteral("keyboardMark"));
        QVERIFY(ring->isVisible());
        QVERIFY(ring->property("border").value<QObject*>()->property("width").toReal() >= 2);
        // Compared exactly with the accent colour, built from HSL fractions.
        QCOMPARE(ring->property("border").value<QObject*>()->property("color").value<QColor>(),
                 QColor::fromHslF(232.0 / 360, 0.73, 0.65));
        // Drawn where the card is: nothing clips it away.
        const QImage shot = window->grabWindow();
        // Samples one pixel below the ring's top edge, at its horizontal centre.
        const QPointF edge = ring->mapToScene(QPointF(ring->width() / 2, 1));
        const QColor seen = shot.pixelColor(edge.toPoint());
        // The grabbed pixel must have a hue within 0.05 of the accent's and a saturation above
        // 0.4; on failure the colour's name is printed.
        QVERIFY2(qAbs(seen.hslHueF() - 232.0 / 360) < 0.05 && seen.hslSaturationF() > 0.4, qPrintable(seen.name()));
        m_app->shoot(QStringLiteral("keyboard-row-") + QString::number(windowWidth));

        // Delete acts on the list's current row, Y.
        QTest::keyClick(window, Qt::Key_Delete);
        QPointer<QObject> sheet;
        QTRY_VERIFY((sheet = popup("confirmSheet")) && sheet->property("opened").toBool());
        m_app->qml().click(m_app->qml().findInScene(QStringLiteral("sheetConfirm")));
        QTRY_VERIFY(!m_app->appState()->replica().find<Vault>(yId));
        QTRY_VERIFY(!sheet); // its barrier would take the next clicks
        // X is untouched.
        QVERIFY(m_app->appState()->replica().find<Vault>(xId));
        // Whatever the width, any page left open is closed so the depth is back at 1.
        if (root->property("depth").toInt() > 1)
            QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(root->property("depth").toInt(), 1);
        m_app->resize(QSize(1080, 800));
    }

    // The move sheet opens with the entry's own category marked, and in view.
    void moveSheetMarksTheEntrysCategory_data()
    {
        QTest::addColumn<int>("category"); // index into the category list; -1 for an id no category has
        QTest::newRow("a category of its own") << 2;
        QTest::newRow("the last category") << 9;
        QTest::newRow("uncategorised") << 1;
        // The id "gone" belongs to no category.
        QTest::newRow("a category that is gone") << -1;
    }

    void moveSheetMarksTheEntrysCategory()
    {
        QFETCH(int, category);
        const RecordList<Category> categories = m_app->appState()->categoryList();
        // Checks the index against the list as it stands at this point of the run.
        QVERIFY(category < categories.size());
        const QString categoryId = category >= 0 ? categories[category]->id : QStringLiteral("gone");
        // An entry whose category no longer exists expects the row with id "0" to be marked, and
        // that id saved on confirming.
        const QString marked = category >= 0 ? categoryId : QStringLiteral("0");
        // Listed whatever its category: group view leaves out an entry whose category is gone.
        auto setting = m_app->appState()->setting();
        // Settings are a record in the replica too, so the change is put back for the screen to
        // pick up; it is undone at the end.
        setting->groupView = false;
        m_app->appState()->replica().put(setting);
        auto v = std::make_shared<Vault>(Vault::create(QStringLiteral("Mover")));
        v->category = categoryId;
        m_app->appState()->replica().put(v);
        auto* list = item("vaultList");
        QQuickItem* card = nullptr;
        // Retried as a whole: showEntry is called again until the list has made the new card
        // current.
        QTRY_VERIFY(QMetaObject::invokeMethod(list, "showEntry", Q_ARG(QVariant, v->id))
                    && (card = list->property("currentItem").value<QQuickItem*>())
                    && card->property("vaultId").toString() == v->id);
        m_app->qml().click(card, Qt::RightButton);
        QTRY_VERIFY(popup("contextMenu")->property("opened").toBool());
        m_app->qml().click(m_app->qml().findInScene(QStringLiteral("contextItem1"))); // 移动
        QPointer<QObject> sheet;
        QTRY_VERIFY((sheet = popup("moveSheet")) && sheet->property("opened").toBool());
        QCOMPARE(sheet->property("marked").toString(), marked);
        QQuickItem* row = m_app->qml().findInScene(QStringLiteral("moveRow_") + marked);
        QVERIFY(row);
        QQuickItem* moveList = m_app->qml().findInScene(QStringLiteral("moveList"));
        // The marked row's rectangle, in the move list's coordinates, must lie within the list,
        // with one pixel of slack at the bottom.
        const QRectF shown = row->mapRectToItem(moveList, row->boundingRect());
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= moveList->height() + 1, "the marked row is out of view");
        // Only the last-category row takes a picture.
        if (category == 9)
            m_app->shoot(QStringLiteral("move-sheet-marked"));
        // Confirming at once keeps an existing category, and gives a lost one "未分类".
        m_app->qml().click(m_app->qml().findInScene(QStringLiteral("sheetConfirm")));
        QTRY_VERIFY(!sheet);
        // Confirming without a change saves the marked id as the entry's category.
        QTRY_COMPARE(m_app->appState()->replica().find<Vault>(v->id)->category, marked);
        // The test entry is removed and group view switched back on, so each data row starts
        // alike.
        m_app->appState()->replica().remove(v);
        setting->groupView = true;
        m_app->appState()->replica().put(setting);
    }
};

// QTEST_MAIN supplies main, creating the application object and running every private slot in
// order; the moc include follows because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestVaultScreen)
#include "TestVaultScreen.moc"
