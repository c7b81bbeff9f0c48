/*
 * Drives the entry page and its account editor through one app instance whose state carries from
 * each test slot to the next. The vault seeded in initTestCase is edited, its accounts are added
 * and removed, and m_vault is fetched again from the replica whenever a reload or a remote change
 * replaces the object. Helpers find items by object name, falling back from the QML tree to the
 * whole scene so sheets under the overlay are found, and they send typing and pasting to the
 * window. Writes are checked through the database's committed signal and the replica's pending and
 * in-flight counts. Changes from another device are simulated by executing Put or Delete straight
 * on the database, passing "other".
 */
#include "AppFixture.h"
#include "JsonCompare.h"
#include "components/Toasts.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// The entry page and the account editor over a real zava.db, as a user drives them.
class TestEntryPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    // The entry under test. After put the page edits this same object, so tests read its fields to
    // see what the page wrote, and they reassign it from replica.find when the replica's objects
    // have been replaced.
    std::shared_ptr<Vault> m_vault;

    // Looks in the QML tree first and only then scans the whole scene, so items inside popups
    // parented to the overlay are found too; the result is null when neither lookup knows the
    // name.
    QQuickItem* item(const QString& name)
    {
        QQuickItem* found = m_app->qml().find(name);
        return found ? found : m_app->qml().findInScene(name);
    }
    // No scene fallback here; tests treat a null result as the sheet being gone, which is how
    // closing is awaited.
    QObject* popup(const QString& name) { return m_app->qml().find<QObject>(name); }

    // Items of a sheet live under the window's overlay; count them in the whole scene.
    static int countInScene(QQuickItem* item, const QString& name)
    {
        // Visibility only decides whether this item counts; the recursion still walks every child,
        // so the count covers the whole subtree.
        int n = item->objectName() == name && item->isVisible() ? 1 : 0;
        for (QQuickItem* child : item->childItems())
            n += countInScene(child, name);
        return n;
    }

    void open(const QString& id)
    {
        // Navigates without animation so the detail pane is in place at once, and settles before
        // returning so the next lookup sees the new page.
        m_app->navigation().navigateTo(QStringLiteral("/vault"), { { "id", id }, { "animate", false } });
        m_app->qml().settle();
    }

    // Layouts place their items when the next frame is prepared.
    void nextFrame()
    {
        QQuickWindow* window = m_app->qml().window();
        // The spy exists before update() is called, so a frame swapped right after the request is
        // not missed; wait fails the test if no frame comes in time.
        QSignalSpy frame(window, &QQuickWindow::frameSwapped);
        window->update();
        QVERIFY(frame.wait());
    }

    void type(const QString& text)
    {
        // Each character goes out as its Latin-1 key, so only Latin-1 text is meaningful here,
        // because toLatin1 gives 0 for any other character.
        for (QChar c : text)
            QTest::keyClick(m_app->qml().window(), c.toLatin1());
    }

    void paste(const QString& text)
    {
        // Empty text returns before touching the clipboard, so data rows without a paste send no
        // Ctrl+V at all.
        if (text.isEmpty())
            return;
        // Going through the clipboard and Ctrl+V runs the field's own paste handling, which is
        // what drops the tabs and line breaks in the editorKeyboard rows.
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(m_app->qml().window(), Qt::Key_V, Qt::ControlModifier);
    }

    static QQuickItem* findVisible(QQuickItem* item, const QString& name)
    {
        // A hidden item ends the search for its whole subtree, so a name matches only along a
        // chain of visible ancestors; a null start, as when a sheet is not found, gives null.
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findVisible(child, name))
                return found;
        }
        return nullptr;
    }

    // A visible item inside the open sheet of this name.
    QQuickItem* inSheet(const char* sheet, const char* name)
    {
        // The search starts at the sheet's contentItem; a missing popup or missing content makes
        // the start null, so the result is null and QTRY loops keep waiting.
        QObject* popup = m_app->qml().find<QObject>(QString::fromLatin1(sheet));
        auto* content = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
        return findVisible(content, QString::fromLatin1(name));
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        // At 1080x800 the window uses the split layout, which showsTheEntry relies on when it
        // expects the back button hidden.
        QVERIFY(m_app->start(QSize(1080, 800)));
        m_vault = std::make_shared<Vault>(Vault::create(QStringLiteral("GitHub")));
        m_vault->content = QStringLiteral("两步验证：身份验证器");
        // The seed account's password list holds two values, "old" then "s3cret!"; accountEditor
        // later expects two history chips and, after a generated password, three entries.
        m_vault->items.push_back(VaultItem::create(QStringLiteral("octocat"),
                                                   { QStringLiteral("old"), QStringLiteral("s3cret!") },
                                                   QStringLiteral("工作账号")));
        m_vault->attachments = { QStringLiteral("recovery-codes.txt") };
        m_app->appState()->replica().put(m_vault);
        // Flushing stores the seed before the page opens, so the first commit counted in
        // typingWritesOncePerPause is the title edit alone.
        m_app->appState()->replica().flushPendingWrites();
        open(m_vault->id);
    }

    void cleanupTestCase() { m_app.reset(); }

    void showsTheEntry()
    {
        QTRY_VERIFY(item("titleField"));
        QCOMPARE(item("titleField")->property("text").toString(), QStringLiteral("GitHub"));
        QVERIFY(!item("entryBack")->isVisible()); // first page of the detail pane
        QVERIFY(item("attachmentChips")->isVisible());
        // The creation time reads relative to today, and a vault created in this run is from
        // today.
        QVERIFY(item("createdText")->property("text").toString().startsWith(QStringLiteral("今天 ")));
        m_app->shoot(QStringLiteral("entry-split"));
    }

    void typingWritesOncePerPause()
    {
        // The spy is attached before any key is sent, so every commit the keystrokes cause is
        // counted.
        QSignalSpy commits(&m_app->database(), &LocalDatabase::committed);
        auto* title = item("titleField");
        title->forceActiveFocus();
        // End places the cursor after the existing title, so the five keys append and the title
        // becomes GitHubabcde.
        QTest::keyClick(m_app->qml().window(), Qt::Key_End);
        type(QStringLiteral("abcde"));
        QCOMPARE(m_vault->title, QStringLiteral("GitHubabcde")); // in memory at once
        // Zero right after typing and then exactly one shows the five keystrokes were held back
        // and stored as one write once typing paused.
        QCOMPARE(commits.size(), 0);
        QTRY_COMPARE(commits.size(), 1);
        QCOMPARE(m_app->appState()->replica().pendingWriteCount(), 0); // nothing more on its way
        // Checked again after the pending count reaches zero, so a late second write would show up
        // here.
        QCOMPARE(commits.size(), 1);
        // The single commit carries the whole new title, not only the last keystroke.
        QCOMPARE(commits[0][0].value<Commit>().params["title"], Json("GitHubabcde"));
    }

    // Another device changes the notes while this one has them in focus: typing not yet stored stays as it is,
    // under its cursor; text already stored follows the change, the cursor where it was.
    void focusedNotesMeetAChangeFromElsewhere_data()
    {
        QTest::addColumn<bool>("typing");
        QTest::newRow("typing not yet stored") << true;
        QTest::newRow("nothing unsaved") << false;
    }

    void focusedNotesMeetAChangeFromElsewhere()
    {
        QFETCH(bool, typing);
        Replica& replica = m_app->appState()->replica();
        // Flushing first leaves no earlier write pending that could reach the store after the
        // remote change and blur the outcome.
        replica.flushPendingWrites();
        auto* notes = item("contentField");
        QVERIFY(notes);
        notes->forceActiveFocus();
        QTRY_VERIFY(notes->hasActiveFocus());
        // Cursor at 2; in the typing row xy moves it to 4, which the check below confirms so both
        // rows start from a known position.
        notes->setProperty("cursorPosition", 2);
        if (typing)
            type(QStringLiteral("xy"));
        // The local text is captured before the remote change, for comparison with the field and
        // with the store.
        const QString mine = notes->property("text").toString();
        QCOMPARE(notes->property("cursorPosition").toInt(), typing ? 4 : 2);

        // The remote version starts from the replica's current record, so content is the only
        // field that differs.
        Json elsewhere = replica.find<Vault>(m_vault->id)->toJson();
        elsewhere["content"] = "另一台设备写的备注，比原来的长";
        QVERIFY(m_app->database()
                    .execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("other"), elsewhere)
                    .success);
        if (typing) {
            // With typing not yet stored the remote text must not replace the field, and the
            // cursor stays right after the typed xy, at 4.
            QCOMPARE(notes->property("text").toString(), mine);
            QCOMPARE(notes->property("cursorPosition").toInt(), 4);
            // Our write reaches the store last and is what remains.
            QTRY_COMPARE(replica.pendingWriteCount(), 0);
            const ApiResponse stored = m_app->database().execute(DbAction::Get, QStringLiteral("vault"),
                                                                 QStringLiteral("me"), Json(m_vault->id.toStdString()));
            // The store holds the local text, so the pending write was neither dropped nor
            // overwritten by the remote one.
            QCOMPARE(QString::fromStdString(stored.data["content"].get<std::string>()), mine);
        } else {
            // With nothing unsaved the field takes the remote text, which is longer, and the
            // cursor keeps offset 2 rather than moving.
            QTRY_COMPARE(notes->property("text").toString(), QStringLiteral("另一台设备写的备注，比原来的长"));
            QCOMPARE(notes->property("cursorPosition").toInt(), 2);
        }
        // Both rows end with the field equal to the replica's record.
        QCOMPARE(notes->property("text").toString(), replica.find<Vault>(m_vault->id)->content);
        // The remote Put may have replaced the record object, so m_vault is refreshed for the
        // tests that follow.
        m_vault = replica.find<Vault>(m_vault->id);
    }

    void categoryDropDown()
    {
        m_app->qml().click(item("categoryChip"));
        QTRY_VERIFY(popup("categoryDropDown")->property("opened").toBool());
        // The dropdown has a row 0 but none named dropDownRow_-1.
        QVERIFY(!item("dropDownRow_-1"));
        QVERIFY(item("dropDownRow_0"));
        // The category is moved to the third entry of the category list first, so the compare
        // below can only pass if the click on row 0 wrote "0".
        m_vault->category = m_app->appState()->categoryList()[2]->id;
        m_app->qml().click(item("dropDownRow_0"));
        QTRY_COMPARE(m_vault->category, QStringLiteral("0"));
        // The dropdown closes itself after a choice, without a separate dismiss.
        QTRY_VERIFY(!popup("categoryDropDown")->property("visible").toBool());
    }

    void accountEditor()
    {
        // The category change is stored.
        m_app->appState()->replica().flushPendingWrites();
        // Waiting for writesInFlight to reach zero keeps the category write from landing on the
        // spy made next.
        QTRY_COMPARE(m_app->appState()->replica().writesInFlight(), 0);
        QSignalSpy commits(&m_app->database(), &LocalDatabase::committed);
        m_app->qml().click(item("editAccount"));
        QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        // The editor opens with focus already in the user name field.
        QTRY_VERIFY(item("usernameInput") && item("usernameInput")->hasActiveFocus());
        m_app->shoot(QStringLiteral("account-editor"));

        // History of this account: both earlier passwords.
        m_app->qml().click(item("historyButton"));
        QTRY_VERIFY(popup("passwordHistory"));
        // The history sheet lives under the overlay, so its chips are counted across the whole
        // scene; two chips match the seed's two passwords.
        QTRY_COMPARE(countInScene(m_app->qml().window()->contentItem(), QStringLiteral("historyChip")), 2);
        m_app->shoot(QStringLiteral("password-history"));
        // done(false) dismisses the sheet without accepting; the test then waits for the popup to
        // be gone before going on.
        QMetaObject::invokeMethod(popup("passwordHistory"), "done", Q_ARG(QVariant, false));
        QTRY_VERIFY(!popup("passwordHistory"));

        // "取消" writes nothing.
        QMetaObject::invokeMethod(popup("accountEditor"), "done", Q_ARG(QVariant, false));
        QTRY_VERIFY(!popup("accountEditor"));
        // Cancel must leave nothing pending, nothing in flight and no commit on the spy.
        QCOMPARE(m_app->appState()->replica().pendingWriteCount(), 0);
        QTRY_COMPARE(m_app->appState()->replica().writesInFlight(), 0);
        QCOMPARE(commits.size(), 0);

        // "确定" with a generated password appends it.
        m_app->qml().click(item("editAccount"));
        QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        m_app->qml().click(item("generatePassword"));
        // confirm is invoked on the editor directly rather than through its button.
        QMetaObject::invokeMethod(popup("accountEditor"), "confirm");
        QTRY_VERIFY(!popup("accountEditor"));
        // Three passwords: the seed's two plus the generated one, which has 12 characters because
        // no generator choice is stored yet.
        QCOMPARE(m_vault->items[0].password.size(), 3);
        QCOMPARE(m_vault->items[0].password.last().size(), 12);
        // The whole confirm is stored as one commit.
        QTRY_COMPARE(commits.size(), 1);
    }

    // The generator sheet: its options are this device's, kept only by "使用"; "生成安全密码" follows them from
    // then on, and the shared Setting record never learns of them.
    void generatorOptions()
    {
        // Removing the key returns this device to never having chosen, which means the classic
        // form.
        QSettings().remove(QStringLiteral("generator"));
        // Snapshot of the shared Setting record, compared at the end to show the generator choice
        // never reached it.
        const Json settingBefore = m_app->appState()->setting()->toJson();
        // Each helper waits until its sheet reports opened, so the next click lands on a ready
        // sheet.
        auto openEditor = [&] {
            m_app->qml().click(item("editAccount"));
            QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        };
        auto openGenerator = [&] {
            m_app->qml().click(item("generatorOptions"));
            QTRY_VERIFY(popup("generatorSheet") && popup("generatorSheet")->property("opened").toBool());
        };
        auto closeEditor = [&] {
            QMetaObject::invokeMethod(popup("accountEditor"), "done", Q_ARG(QVariant, false));
            QTRY_VERIFY(!popup("accountEditor"));
        };

        // A device that never chose keeps the classic form, and the sheet opens on it.
        openEditor();
        m_app->qml().click(item("generatePassword"));
        // With no stored choice, the classic generator gives 12 characters.
        QCOMPARE(popup("accountEditor")->property("password").toString().size(), 12);
        openGenerator();
        QVERIFY(inSheet("generatorSheet", "classicNote"));
        QCOMPARE(inSheet("generatorSheet", "generatorPreview")->property("text").toString().size(), 12);
        m_app->shoot(QStringLiteral("generator-classic"));

        // Characters: the length slider and the sets change the sample at once.
        m_app->qml().click(inSheet("generatorSheet", "mode1"));
        // Switching to the characters mode adds rows; the slider's appearance shows the new mode
        // is active.
        QTRY_VERIFY(inSheet("generatorSheet", "lengthSlider"));
        nextFrame(); // the sheet grew: its layout places the new rows on the next frame
        // The characters mode starts at length 16, so the preview goes from 12 to 16 characters.
        QCOMPARE(inSheet("generatorSheet", "generatorPreview")->property("text").toString().size(), 16);
        m_app->qml().click(inSheet("generatorSheet", "symbolsSwitch"));
        m_app->qml().click(inSheet("generatorSheet", "lookAlikesSwitch"));
        const QString chars = inSheet("generatorSheet", "generatorPreview")->property("text").toString();
        // After both toggles the sample must be 16 characters from letters and digits 2 to 9 only:
        // no symbol, and none of l, I, O, 0 or 1.
        QVERIFY2(chars.contains(QRegularExpression(QStringLiteral("^[a-km-zA-HJ-NP-Z2-9]{16}$"))), qPrintable(chars));
        m_app->shoot(QStringLiteral("generator-characters"));

        // "取消" keeps nothing.
        QMetaObject::invokeMethod(popup("generatorSheet"), "done", Q_ARG(QVariant, false));
        QTRY_VERIFY(!popup("generatorSheet"));
        // Cancelling left the generator key absent from QSettings, so nothing was kept.
        QVERIFY(!QSettings().contains(QStringLiteral("generator")));

        // Passphrase, kept by "使用": the sample goes into the password field.
        openGenerator();
        // The passphrase mode shows a words slider instead of the length slider.
        m_app->qml().click(inSheet("generatorSheet", "mode2"));
        QTRY_VERIFY(inSheet("generatorSheet", "wordsSlider"));
        nextFrame();
        m_app->qml().click(inSheet("generatorSheet", "separator1"));
        const QString sample = inSheet("generatorSheet", "generatorPreview")->property("text").toString();
        // With separator1 the sample must be five lowercase words: one word, then four more each
        // after an underscore.
        QVERIFY2(sample.contains(QRegularExpression(QStringLiteral("^[a-z]+(_[a-z]+){4}$"))), qPrintable(sample));
        m_app->shoot(QStringLiteral("generator-passphrase"));
        // confirm is the 使用 path: it keeps the choice in QSettings and hands the sample to the
        // editor.
        QMetaObject::invokeMethod(popup("generatorSheet"), "confirm");
        QTRY_VERIFY(!popup("generatorSheet"));
        // The exact sample goes into the password field, not a newly generated one.
        QCOMPARE(popup("accountEditor")->property("password").toString(), sample);
        closeEditor();

        // From now on "生成安全密码" on this device makes passphrases; a new sheet opens on the kept choice.
        openEditor();
        // A fresh editor's generate button now follows the kept passphrase choice.
        m_app->qml().click(item("generatePassword"));
        QVERIFY(popup("accountEditor")
                    ->property("password")
                    .toString()
                    .contains(QRegularExpression(QStringLiteral("^[a-z]+(_[a-z]+){4}$"))));
        openGenerator();
        // A new sheet opens already in passphrase mode, shown by its words slider.
        QVERIFY(inSheet("generatorSheet", "wordsSlider"));
        QMetaObject::invokeMethod(popup("generatorSheet"), "done", Q_ARG(QVariant, false));
        QTRY_VERIFY(!popup("generatorSheet"));
        closeEditor();

        // The generator choice stayed local: the shared Setting record is unchanged.
        QCOMPARE(m_app->appState()->setting()->toJson(), settingBefore);
        // Removing the key again leaves any later generation on the classic form.
        QSettings().remove(QStringLiteral("generator"));
    }

    // The strength bar follows what is typed, the user name included.
    void strengthAsYouType_data()
    {
        // level is the bar's value and text its label; rejected inputs such as too short, common
        // or the user name sit at 0, and the rows climb to 4.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("username");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << "abc"
                               << "octocat" << 0 << "太短";
        QTest::newRow("common") << "password"
                                << "octocat" << 0 << "常见密码";
        // The user name row differs from the password only in letter case and is still rejected as
        // equal to it.
        QTest::newRow("user name") << "Octocat2024"
                                   << "octocat2024" << 0 << "与用户名相同";
        // Levels 1 to 3 share one label, so only the level tells them apart.
        QTest::newRow("level 1") << "dragon2024"
                                 << "octocat" << 1 << "可在 1 天内被破解";
        QTest::newRow("level 2") << "purplecow77"
                                 << "octocat" << 2 << "可在 1 天内被破解";
        QTest::newRow("level 3") << "maple#river"
                                 << "octocat" << 3 << "可在 1 天内被破解";
        QTest::newRow("level 4") << "xK9#mQ2$vL7!"
                                 << "octocat" << 4 << "很强";
    }

    void strengthAsYouType()
    {
        QFETCH(QString, password);
        QFETCH(QString, username);
        QFETCH(int, level);
        QFETCH(QString, text);
        m_app->qml().click(item("editAccount"));
        QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        QObject* editor = popup("accountEditor");
        // Setting the properties directly skips typing; the bar reacts to both, so the user name
        // row can be judged.
        editor->setProperty("username", username);
        editor->setProperty("password", password);
        QTRY_VERIFY(inSheet("accountEditor", "strengthBar"));
        QCOMPARE(inSheet("accountEditor", "strengthBar")->property("level").toInt(), level);
        QCOMPARE(inSheet("accountEditor", "strengthText")->property("text").toString(), text);
        // The data tag, with spaces turned into dashes, names the shot, e.g. strength-level-1.
        m_app->shoot(QStringLiteral("strength-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        // Nothing typed, no bar.
        editor->setProperty("password", QString());
        // Once the password is cleared the bar is removed from the sheet, not just emptied.
        QTRY_VERIFY(!inSheet("accountEditor", "strengthBar"));
        QMetaObject::invokeMethod(editor, "done", Q_ARG(QVariant, false));
        QTRY_VERIFY(!popup("accountEditor"));
    }

    // Another device deletes the account whose editor is open here: "确定" must neither bring it back nor
    // overwrite the account that now stands at its place.
    void accountDeletedElsewhereWhileItsEditorIsOpen()
    {
        Replica& replica = m_app->appState()->replica();
        // A second account is stored first so that, once one is deleted elsewhere, the other can
        // take over the deleted one's index.
        m_vault->items.push_back(VaultItem::create(QStringLiteral("second"), { QStringLiteral("p2") }));
        replica.put(m_vault);
        replica.flushPendingWrites();
        m_app->qml().click(item("editAccount"));
        QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        const QString editedId = popup("accountEditor")->property("accountId").toString();
        // The editor may open either account, so its accountId decides which index is edited; the
        // other is kept as remaining for later checks.
        const qsizetype edited = m_vault->items[0].id == editedId ? 0 : 1;
        QCOMPARE(m_vault->items[edited].id, editedId);
        const VaultItem remaining = m_vault->items[1 - edited];

        Json elsewhere = m_vault->toJson();
        // The remote copy erases the edited account by index, so a stale index 0 could now point
        // at the remaining account.
        elsewhere["items"].erase(size_t(edited));
        QVERIFY(m_app->database()
                    .execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("other"), elsewhere)
                    .success);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        QSignalSpy commits(&m_app->database(), &LocalDatabase::committed);
        QMetaObject::invokeMethod(popup("accountEditor"), "confirm");
        QTRY_VERIFY(!popup("accountEditor"));
        // Exactly one toast tells the user the account was deleted, and nothing is written: no
        // pending write, none in flight, no commit.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("该账号已被删除"));
        QCOMPARE(replica.pendingWriteCount(), 0);
        QTRY_COMPARE(replica.writesInFlight(), 0);
        QCOMPARE(commits.size(), 0);
        m_vault = replica.find<Vault>(m_vault->id);
        // Only the remaining account is left, with its user name and passwords as they were before
        // the confirm.
        QCOMPARE(m_vault->items.size(), 1);
        QCOMPARE(m_vault->items[0].username, remaining.username);
        QCOMPARE(m_vault->items[0].password, remaining.password);
    }

    // An entry listed with its long text cut (another client stored it with lazy fields) is shown and edited
    // whole, and the edit is stored with the whole text.
    void cutCopyIsEditedWhole()
    {
        Replica& replica = m_app->appState()->replica();
        Vault lazy = Vault::create(QStringLiteral("Lazy"));
        // 70 x's followed by END give 73 characters, longer than the 50 the cut listing keeps, and
        // the END tail shows whether the whole text arrived.
        const QString full = QString(70, QLatin1Char('x')) + QStringLiteral("END");
        lazy.content = full;
        // Marks content as lazy on the stored record, so a load of the list brings only the cut
        // text.
        lazy.lazyFields = QStringLiteral("content");
        QVERIFY(m_app->database()
                    .execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("other"), lazy.toJson())
                    .success);
        auto reloaded = replica.reload(); // as after a missed Commit: the load cuts the text
        QTRY_VERIFY(reloaded.isFinished());
        // After the reload the listed copy holds only 50 of the 73 characters.
        QCOMPARE(replica.find<Vault>(lazy.id)->content.size(), 50);

        open(lazy.id);
        // Opening the page fetches the whole text: the field shows all 73 characters and the
        // record is marked loaded.
        QTRY_COMPARE(item("contentField")->property("text").toString(), full);
        QVERIFY(replica.find<Vault>(lazy.id)->loaded);
        item("contentField")->forceActiveFocus();
        // Ctrl+End goes to the very end of the multi-line note, so the ! lands after END.
        QTest::keyClick(m_app->qml().window(), Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("!"));
        replica.flushPendingWrites();
        const Json stored
            = m_app->database()
                  .execute(DbAction::Get, QStringLiteral("vault"), QStringLiteral("t"), Json(toStdString(lazy.id)))
                  .data;
        // The store holds all 73 characters plus !, not the 50-character cut with ! added.
        QCOMPARE(stored["content"], Json(toStdString(full + QStringLiteral("!"))));
        m_vault = replica.find<Vault>(m_vault->id); // the reload made new objects
        // Reopens the main vault for the tests that follow.
        open(m_vault->id);
    }

    void deleteAsksAfterTheEditorClosed()
    {
        m_app->qml().click(item("editAccount"));
        QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        // Delete closes the editor first and then the confirm sheet asks; the account stays until
        // the user confirms.
        m_app->qml().click(item("deleteAccount"));
        QTRY_VERIFY(popup("confirmSheet"));
        QTRY_VERIFY(!popup("accountEditor"));
        QCOMPARE(m_vault->items.size(), 1);
        QMetaObject::invokeMethod(popup("confirmSheet"), "confirm");
        // Confirming removes the only account, leaving items empty; emptyAccountIsRefused adds one
        // back when it finds none.
        QTRY_COMPARE(m_vault->items.size(), 0);
        QTRY_VERIFY(!popup("confirmSheet"));
    }

    void narrowPageClosesWhenItsEntryGoes()
    {
        // At 420 wide the entry opens as a page stacked over the list, so the navigator depth is 2
        // and the back button shows.
        m_app->resize(QSize(420, 760));
        open(m_vault->id);
        QTRY_VERIFY(item("entryBack") && item("entryBack")->isVisible());
        m_app->shoot(QStringLiteral("entry-narrow"));
        auto* root = item("rootNavigator");
        QCOMPARE(root->property("depth").toInt(), 2);

        // Escape leaves the page that covers the list.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Escape);
        QTRY_COMPARE(root->property("depth").toInt(), 1);
        // Waiting for busy to clear lets the pop transition finish before the page is pushed
        // again.
        QTRY_VERIFY(!root->property("busy").toBool());
        open(m_vault->id);
        QTRY_COMPARE(root->property("depth").toInt(), 2);

        // Deleted by another client: the page closes itself.
        QVERIFY(m_app->database()
                    .execute(DbAction::Delete, QStringLiteral("vault"), QStringLiteral("other"),
                             Json(toStdString(m_vault->id)))
                    .success);
        // The Delete went straight to the database as another client; the page pops itself back to
        // depth 1.
        QTRY_COMPARE(root->property("depth").toInt(), 1);
        // Restores the wide size that editorKeyboard waits for.
        m_app->resize(QSize(1080, 800));
    }

    // The account editor as a keyboard user drives it: Tab, pastes, a hidden password, Return to save.
    void editorKeyboard_data()
    {
        // Each row gives keys then a paste for the user name, whether to hide the password, keys
        // then a paste for the password, and the user name and current password expected to be
        // stored.
        QTest::addColumn<bool>("existing"); // edit "alice" / "old" instead of adding an account
        QTest::addColumn<QString>("userKeys");
        QTest::addColumn<QString>("userPaste");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("passwordKeys");
        QTest::addColumn<QString>("passwordPaste");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");

        QTest::newRow("Tab moves from the user name to the password") << false << "bob"
                                                                      << "" << false << "secret"
                                                                      << ""
                                                                      << "bob"
                                                                      << "secret";
        // junk\nline2 is stored as junkline2 and s3cret\r\n as s3cret.
        QTest::newRow("pasted line breaks are dropped") << false << ""
                                                        << "junk\nline2" << false << ""
                                                        << "s3cret\r\n"
                                                        << "junkline2"
                                                        << "s3cret";
        QTest::newRow("pasted tabs are dropped") << false << "a"
                                                 << "\tb" << false << "x"
                                                 << "\ty\t"
                                                 << "ab"
                                                 << "xy";
        // For an existing account, End and then new append to old, so the stored current password
        // is oldnew.
        QTest::newRow("a hidden password takes typing") << true << ""
                                                        << "" << true << "new"
                                                        << ""
                                                        << "alice"
                                                        << "oldnew";
        QTest::newRow("a hidden new password takes typing") << false << "bob"
                                                            << "" << true << "pw"
                                                            << ""
                                                            << "bob"
                                                            << "pw";
    }

    void editorKeyboard()
    {
        QFETCH(bool, existing);
        QFETCH(QString, userKeys);
        QFETCH(QString, userPaste);
        QFETCH(bool, hide);
        QFETCH(QString, passwordKeys);
        QFETCH(QString, passwordPaste);
        QFETCH(QString, username);
        QFETCH(QString, password);

        // A fresh vault per row, so no row sees another row's accounts.
        auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("Keys")));
        if (existing)
            vault->items.push_back(VaultItem::create(QStringLiteral("alice"), { QStringLiteral("old") }));
        m_app->appState()->replica().put(vault);
        // The split window is back and the page closed in the narrow one has slid away.
        QTRY_VERIFY(m_app->navigation().contentPresent());
        QTRY_VERIFY(!item("rootNavigator")->property("busy").toBool());
        open(vault->id);
        // An existing account is opened through its edit button, an empty vault through the add
        // button.
        const QString opener = QString::fromLatin1(existing ? "editAccount" : "addAccount");
        // Searched only among visible items from the window's root, so a hidden item of the same
        // name is never clicked.
        QTRY_VERIFY(findVisible(m_app->qml().window()->contentItem(), opener));
        m_app->qml().click(findVisible(m_app->qml().window()->contentItem(), opener));
        QTRY_VERIFY(popup("accountEditor") && popup("accountEditor")->property("opened").toBool());
        auto* user = inSheet("accountEditor", "usernameInput");
        auto* secret = inSheet("accountEditor", "passwordInput");
        QTRY_VERIFY(user->hasActiveFocus());
        // End keeps any existing user name and appends after it.
        QTest::keyClick(m_app->qml().window(), Qt::Key_End);
        type(userKeys);
        paste(userPaste);

        QTest::keyClick(m_app->qml().window(), Qt::Key_Tab);
        QTRY_VERIFY(secret->hasActiveFocus());
        // Only the first row also walks Tab through the reveal button, selected by its data tag.
        if (QTest::currentDataTag() == QByteArrayLiteral("Tab moves from the user name to the password")) {
            // Tab goes on to the show/hide button, which shows the focus ring; Shift+Tab comes back.
            QTest::keyClick(m_app->qml().window(), Qt::Key_Tab);
            auto* reveal = inSheet("accountEditor", "revealPassword");
            QTRY_VERIFY(reveal->property("visualFocus").toBool());
            m_app->shoot(QStringLiteral("focus-ring-editor"));
            QTest::keyClick(m_app->qml().window(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_VERIFY(secret->hasActiveFocus());
        }
        if (hide) {
            m_app->qml().click(inSheet("accountEditor", "revealPassword"));
            QTRY_COMPARE(secret->property("echoMode").toInt(), 2); // TextInput.Password
            // The reveal button took focus when clicked, so clicking the field gives it back
            // before typing.
            m_app->qml().click(secret);
            QTRY_VERIFY(secret->hasActiveFocus());
        }
        // End keeps an existing password, so typing appends to it.
        QTest::keyClick(m_app->qml().window(), Qt::Key_End);
        type(passwordKeys);
        paste(passwordPaste);

        // Return in a single-line field saves.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Return);
        QTRY_VERIFY(!popup("accountEditor"));
        QCOMPARE(vault->items.size(), 1);
        QCOMPARE(vault->items[0].username, username);
        // The current password is the last one the editor stored, e.g. oldnew in the hidden
        // existing row.
        QCOMPARE(vault->items[0].currentPassword(), password);

        // The card hides the password behind a mask that does not tell its length.
        auto* shown = item("passwordInput");
        // The mask is the same eight asterisks whether the password is pw or oldnew.
        QVERIFY(shown);
        QTRY_COMPARE(shown->property("text").toString(), QStringLiteral("********"));
    }

    // Cards are built as they scroll into view: 200 accounts do not make 200 cards.
    void manyAccountsBuildFewCards()
    {
        auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("Many")));
        for (int i = 0; i < 200; ++i)
            vault->items.push_back(
                VaultItem::create(QStringLiteral("user%1").arg(i), { QStringLiteral("pw%1").arg(i) }));
        m_app->appState()->replica().put(vault);
        open(vault->id);
        auto* list = item("accountList");
        QTRY_VERIFY(list);
        // The model holds all 200 accounts even though few cards exist.
        QCOMPARE(list->property("count").toInt(), 200);
        // Each built card has an edit button, so counting visible ones gives the cards built; it
        // must be above 0 and under 20.
        const int built = countInScene(m_app->qml().window()->contentItem(), QStringLiteral("editAccount"));
        QVERIFY2(built > 0 && built < 20, qPrintable(QString::number(built)));

        // Typing in the title leaves the scrolled accounts where they are.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 150), Q_ARG(int, 1)); // ListView.Beginning
        // After scrolling to index 150 the content offset is positive; it must be the same after
        // the title edit.
        const qreal y = list->property("contentY").toReal();
        QVERIFY(y > 0);
        item("titleField")->forceActiveFocus();
        type(QStringLiteral("x"));
        // Waiting for the title write to reach the record gives the list time to react before
        // contentY is compared.
        QTRY_COMPARE(vault->title, QStringLiteral("Manyx"));
        QCOMPARE(list->property("contentY").toReal(), y);
    }

    // A 1 MB user name and a note of a few MB: the list shows a line of each, the page opens and takes typing.
    // The times are printed, not judged.
    void largeFieldsOpen()
    {
        QString note;
        // Numbered lines are appended until the note reaches 3 × 2^20 = 3,145,728 characters.
        while (note.size() < 3 * (1 << 20))
            note += QStringLiteral("line %1 of a long note, pasted from somewhere else entirely\n").arg(note.size());
        // 1 << 20 gives a user name of 1,048,576 characters.
        const QString username(1 << 20, QLatin1Char('u'));
        auto vault = std::make_shared<Vault>(Vault::create(QStringLiteral("Large")));
        vault->content = note;
        vault->items.push_back(VaultItem::create(username, { QStringLiteral("pw") }, QStringLiteral("remark")));
        QElapsedTimer timer;
        // Timing starts before put, so the listed time includes storing the entry.
        timer.start();
        m_app->appState()->replica().put(vault);
        // Its card in the list, with a line of the user name.
        QQuickItem* list = item(QStringLiteral("vaultList"));
        QTRY_VERIFY(list);
        // showEntry asks the list to bring this entry to its current item; the wait below uses a
        // 120 s timeout while the card is built.
        QVERIFY(QMetaObject::invokeMethod(list, "showEntry", Q_ARG(QVariant, vault->id)));
        QQuickItem* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = list->property("currentItem").value<QQuickItem*>())
                                     && card->property("vaultId").toString() == vault->id,
                                 120000);
        const QVariantList accounts = card->property("accounts").toList();
        QCOMPARE(accounts.size(), 1);
        // The card's copy of the user name is cut to at most 201 of the 1,048,576 characters.
        QVERIFY(accounts[0].toMap().value(QStringLiteral("username")).toString().size() <= 201);
        // grabWindow renders the window, so each time includes drawing a frame.
        m_app->qml().window()->grabWindow();
        // restart returns the elapsed time and starts the next span.
        const qint64 listed = timer.restart();

        open(vault->id);
        QQuickItem* content = nullptr;
        // Waits until the field holds the whole note, compared by length, and the title shows.
        QTRY_VERIFY_WITH_TIMEOUT((content = item(QStringLiteral("contentField")))
                                     && content->property("text").toString().size() == note.size()
                                     && item(QStringLiteral("titleField"))->property("text").toString()
                                         == QStringLiteral("Large"),
                                 120000);
        m_app->qml().window()->grabWindow();
        const qint64 opened = timer.restart();

        // A keystroke at the start of the note reaches the record.
        content->forceActiveFocus();
        // Ctrl+Home goes to the start of the note; Z without Shift types a lowercase z.
        QTest::keyClick(m_app->qml().window(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(m_app->qml().window(), Qt::Key_Z);
        // The replica's record starting with z shows the keystroke was written through.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->appState()->replica().find<Vault>(vault->id)->content.startsWith(u'z'), 120000);
        m_app->qml().window()->grabWindow();
        const qint64 typed = timer.elapsed();
        qInfo("3 MB note, 1 MB user name: listed in %lld ms, opened in %lld ms, a keystroke in %lld ms", listed, opened,
              typed);
        m_app->shoot(QStringLiteral("entry-large"));
    }

    // "确定" on an account with nothing in it is refused with a toast, and the editor stays open; a remark
    // alone is an account.
    void emptyAccountIsRefused_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a new account left empty") << true << QString() << false;
        QTest::newRow("an account emptied") << false << QString() << false;
        QTest::newRow("a new account with a remark only") << true << QStringLiteral("PIN on the back") << true;
    }

    void emptyAccountIsRefused()
    {
        QFETCH(bool, isNew);
        QFETCH(QString, remark);
        QFETCH(bool, saved);
        // deleteAsksAfterTheEditorClosed left no accounts, so one is added back; later rows find
        // it present and skip this.
        if (m_vault->items.isEmpty()) {
            m_vault->items.push_back(VaultItem::create(QStringLiteral("octocat"), { QStringLiteral("s3cret!") }));
            m_app->appState()->replica().put(m_vault);
        }
        open(m_vault->id);
        QTRY_VERIFY(item(QStringLiteral("addAccount")) && item(QStringLiteral("editAccount")));
        // A copy of the items to compare against and, for the saved row, to restore.
        const QList<VaultItem> before = m_vault->items;
        m_app->qml().click(item(isNew ? QStringLiteral("addAccount") : QStringLiteral("editAccount")));
        // A QPointer becomes null when the editor object is destroyed, so !editor waits for the
        // editor to be gone.
        QPointer<QObject> editor;
        QTRY_VERIFY((editor = popup(QStringLiteral("accountEditor"))) && editor->property("opened").toBool());
        // Clearing the user name and password leaves the remark alone deciding whether the account
        // counts as empty.
        editor->setProperty("username", QString());
        editor->setProperty("password", QString());
        editor->setProperty("remark", remark);
        QSignalSpy toasts(Toasts::instance(), &Toasts::shown);
        m_app->qml().click(inSheet("accountEditor", "sheetConfirm"));
        if (saved) {
            QTRY_VERIFY(!editor);
            // The saved row appends one account holding the remark; the items are then restored so
            // the next row sees the original list.
            QCOMPARE(m_vault->items.size(), before.size() + 1);
            QCOMPARE(m_vault->items.last().remark, remark);
            m_vault->items = before;
            m_app->appState()->replica().put(m_vault);
            return;
        }
        // The refused rows show one toast, keep the editor open and leave the items as they were.
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("请填写用户名、密码或备注"));
        QCOMPARE(toasts[0][1].value<Toasts::Position>(), Toasts::Top); // clear of the editor below
        QVERIFY(editor && editor->property("opened").toBool());
        m_app->shoot(QStringLiteral("account-empty-refused"));
        QCOMPARE(m_vault->items.size(), before.size());
        // In the emptied row, the edited account keeps its user name and passwords after the
        // refusal.
        QCOMPARE(m_vault->items[0].username, before[0].username);
        QCOMPARE(m_vault->items[0].password, before[0].password);
        QMetaObject::invokeMethod(editor, "done", Q_ARG(QVariant, false));
        QTRY_VERIFY(!editor);
    }
};

// QTEST_MAIN creates the application object and runs the slots in declaration order, each data row
// as its own run.
QTEST_MAIN(TestEntryPage)
#include "TestEntryPage.moc"
