/*
 * Data-driven tests for the rules behind the entry page. They cover how a creation timestamp is
 * worded relative to a fixed "now", how saving an account grows its password history, and whether
 * the generator gives the requested counts of letters, digits and symbols with an even spread.
 * They also cover how pasted text is flattened to one line with its cursor moved, how a password
 * is masked, and how the account list model updates rows in place rather than resetting. Each rule
 * has a _data slot that supplies rows and a slot that fetches and compares them; the date and
 * generator checks build their inputs through the static helpers at and chiSquare.
 */
#include "AccountEditing.h"
#include "AccountListModel.h"
#include "EntryDates.h"
#include "FieldText.h"
#include "data/PasswordGenerator.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

// The rules behind the entry page: the creation-time text, the password history and the generator.
class TestEntryRules : public QObject
{
    Q_OBJECT

    static Timestamp at(const QDateTime& dt, qint64 extraMicros = 0)
    {
        // Works in microseconds since the epoch so a row can sit one microsecond past a boundary:
        // midnight with extraMicros 1 already counts as today, while 0 stays on the boundary
        // itself.
        return Timestamp::fromMicroseconds(dt.toMSecsSinceEpoch() * 1000 + extraMicros);
    }

    // Chi-square of the counts against an even spread.
    static double chiSquare(const QList<int>& counts)
    {
        double total = 0;
        for (int c : counts)
            total += c;
        // Expected count per bucket under an even spread; every caller here passes at least two
        // buckets, so the division is never by zero.
        const double expected = total / double(counts.size());
        double sum = 0;
        for (int c : counts)
            sum += (c - expected) * (c - expected) / expected;
        return sum;
    }

private slots:
    void dateRule_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<qint64>("extraMicros");
        QTest::addColumn<QString>("text");
        // The fixed "now" that every row's expected text is relative to, so results do not depend
        // on the real clock.
        const QDateTime now(QDate(2026, 12, 15), QTime(9, 30), Qt::LocalTime);
        const QDateTime midnight(QDate(2026, 12, 15), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("a minute ago") << now.addSecs(-60) << qint64(0) << "今天 09:29";
        QTest::newRow("just after midnight") << midnight << qint64(1) << "今天 00:00";
        // The instant of midnight itself is still the previous day; together with the
        // one-microsecond row above, this pins the boundary as exclusive on today's side.
        QTest::newRow("exactly midnight is yesterday") << midnight << qint64(0) << "昨天 00:00";
        QTest::newRow("yesterday 23:59") << midnight.addSecs(-60) << qint64(0) << "昨天 23:59";
        // Twenty-four hours before midnight is two calendar days back, so neither today nor
        // yesterday applies and the month-day form is used.
        QTest::newRow("exactly 24 h before midnight") << midnight.addDays(-1) << qint64(0) << "12月14日 00:00";
        // Earlier in the current year: the month is written without padding and the day and
        // minutes with two digits, so 8:05 on day 3 keeps both zeros.
        QTest::newRow("3 March") << QDateTime(QDate(2026, 3, 3), QTime(8, 5), Qt::LocalTime) << qint64(0)
                                 << "3月03日 08:05";
        // The very first instant of the current year is treated as last year, by the same
        // exclusive boundary as midnight, so the year is written out.
        QTest::newRow("new year's first moment is last year")
            << QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::LocalTime) << qint64(0) << "2026年1月01日 00:00";
        QTest::newRow("last year") << QDateTime(QDate(2025, 11, 20), QTime(18, 7), Qt::LocalTime) << qint64(0)
                                   << "2025年11月20日 18:07";
    }

    void dateRule()
    {
        QFETCH(QDateTime, time);
        QFETCH(qint64, extraMicros);
        QFETCH(QString, text);
        // Must equal the now in dateRule_data, or every relative row would shift.
        const QDateTime now(QDate(2026, 12, 15), QTime(9, 30), Qt::LocalTime);
        QCOMPARE(EntryDates::format(at(time, extraMicros), now), text);
    }

    void saveAppendsChangedPasswordsOnly_data()
    {
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("history");
        // start is the password list before saving, saved is the passwords saved one after
        // another, and history is the list expected afterwards; saving the password already last
        // in the list appends nothing.
        QTest::newRow("no change") << QStringList { "", "A" } << QStringList { "A" } << QStringList { "", "A" };
        // Only a change from the current last entry appends, so going back to an earlier password
        // adds it again.
        QTest::newRow("A to B to A") << QStringList { "A" } << QStringList { "B", "A" }
                                     << QStringList { "A", "B", "A" };
        QTest::newRow("empty list") << QStringList {} << QStringList { "x" } << QStringList { "x" };
        // Saving an empty password onto an empty list appends nothing, just as an empty current
        // entry would.
        QTest::newRow("empty list, empty password") << QStringList {} << QStringList { "" } << QStringList {};
        QTest::newRow("empty current, empty password")
            << QStringList { "" } << QStringList { "" } << QStringList { "" };
        // Clearing a set password is a change, so an empty entry is appended.
        QTest::newRow("cleared on purpose")
            << QStringList { "", "A" } << QStringList { "" } << QStringList { "", "A", "" };
    }

    void saveAppendsChangedPasswordsOnly()
    {
        QFETCH(QStringList, start);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, history);
        Vault vault = Vault::create(QStringLiteral("v"));
        vault.items.push_back(VaultItem::create(QStringLiteral("me"), start));
        const Timestamp created = vault.items[0].createdAt;
        // Every save must report success; each one also sets the username, checked below.
        for (const QString& password : saved)
            QVERIFY(
                AccountEditing::save(vault, vault.items[0].id, QStringLiteral("me2"), password, QStringLiteral("r")));
        QCOMPARE(vault.items[0].password, history);
        QCOMPARE(vault.items[0].username, QStringLiteral("me2"));
        QCOMPARE(vault.items[0].createdAt, created); // timestamps are left as they are
    }

    void newAccountAndHistorySheet()
    {
        Vault vault = Vault::create(QStringLiteral("v"));
        // An empty id makes save create a new account; its list begins with an empty entry in
        // front of the first password.
        QVERIFY(AccountEditing::save(vault, QString(), QStringLiteral("u"), QStringLiteral("abc"), QString()));
        QCOMPARE(vault.items.size(), 1);
        QCOMPARE(vault.items[0].password, QStringList({ "", "abc" }));
        // history drops the empty entries of the password list, the initial one and cleared ones
        // alike.
        QCOMPARE(AccountEditing::history(vault.items[0]), QStringList({ "abc" }));
        vault.items[0].password = { "", "a", "", "a" };
        QCOMPARE(AccountEditing::history(vault.items[0]), QStringList({ "a", "a" })); // repeats kept
        const QString id = vault.items[0].id;
        QVERIFY(AccountEditing::remove(vault, id));
        // The id is gone after the first removal, so a second one finds nothing and returns false.
        QVERIFY(!AccountEditing::remove(vault, id));
    }

    // The editor names its account by id: one removed or moved by another device meanwhile is never mistaken
    // for the account now at its old place.
    void accountsAreFoundByIdAtSaving()
    {
        Vault vault = Vault::create(QStringLiteral("v"));
        vault.items = { VaultItem::create(QStringLiteral("first")), VaultItem::create(QStringLiteral("second")) };
        const QString firstId = vault.items[0].id;
        vault.items.removeFirst(); // deleted elsewhere while the editor of "first" was open
        // The stale id matches no account, so save refuses instead of editing "second", which now
        // sits where "first" was.
        QVERIFY(!AccountEditing::save(vault, firstId, QStringLiteral("edited"), QStringLiteral("p"), QString()));
        QVERIFY(!AccountEditing::remove(vault, firstId));
        QCOMPARE(vault.items.size(), 1);
        QCOMPARE(vault.items[0].username, QStringLiteral("second"));
        // The surviving account is untouched: its list still holds only the empty entry it was
        // created with.
        QCOMPARE(vault.items[0].password, QStringList({ "" }));
    }

    void generatorCounts_data()
    {
        QTest::addColumn<int>("letters");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("symbols");
        QTest::newRow("default") << 4 << 4 << 4;
        QTest::newRow("six digits") << 0 << 6 << 0;
        QTest::newRow("letters only") << 10 << 0 << 0;
        QTest::newRow("nothing") << 0 << 0 << 0;
    }

    void generatorCounts()
    {
        QFETCH(int, letters);
        QFETCH(int, digits);
        QFETCH(int, symbols);
        // Five hundred draws per row, so a generator that only sometimes breaks the counts is
        // still caught.
        for (int round = 0; round < 500; ++round) {
            const QString p = PasswordGenerator::generate(letters, digits, symbols);
            // The length is exactly the sum of the three counts; the all-zero row expects an empty
            // string.
            QCOMPARE(p.size(), letters + digits + symbols);
            int l = 0, d = 0, s = 0;
            for (QChar c : p) {
                // Letters are matched by ASCII range because QChar::isLetter would also accept
                // letters of other scripts.
                if (c >= u'a' && c <= u'z' || c >= u'A' && c <= u'Z')
                    ++l;
                else if (c.isDigit())
                    ++d;
                else if (std::strchr(PasswordGenerator::kSymbols, c.toLatin1()) && c.unicode() < 128)
                    ++s;
                else
                    QFAIL(qPrintable(QStringLiteral("unexpected character in ") + p));
            }
            QCOMPARE(l, letters);
            QCOMPARE(d, digits);
            QCOMPARE(s, symbols);
        }
    }

    // Bounds far in the tail (p < 1e-6), so a fair generator never fails them.
    void generatorIsEven()
    {
        // One bucket per digit, per letter ignoring case, and per character of kSymbols, plus a
        // case split and the three places a symbol can take in a three-character password.
        QList<int> digits(10, 0), letters(26, 0), symbols(13, 0), upper(2, 0), symbolPosition(3, 0);
        // 200 rounds of 100 of each kind give 20000 draws per kind: 2000 per digit and about 769
        // per letter.
        for (int round = 0; round < 200; ++round) {
            for (QChar c : PasswordGenerator::generate(100, 100, 100)) {
                if (c.isDigit()) {
                    ++digits[c.digitValue()];
                } else if (c.isLetter()) {
                    ++letters[c.toLower().unicode() - u'a'];
                    ++upper[c.isUpper() ? 1 : 0];
                } else {
                    // The symbol's offset in kSymbols picks its bucket.
                    ++symbols[int(std::strchr(PasswordGenerator::kSymbols, c.toLatin1())
                                  - PasswordGenerator::kSymbols)];
                }
            }
        }
        // 6000 passwords of one letter, one digit and one symbol: the symbol's index, 0 to 2, has
        // 2000 expected per place if the three kinds are shuffled rather than laid out in a fixed
        // order.
        for (int round = 0; round < 6000; ++round)
            ++symbolPosition[int(
                PasswordGenerator::generate(1, 1, 1).indexOf(QRegularExpression(QStringLiteral("[^0-9a-zA-Z]"))))];
        // The statistic's mean equals its degrees of freedom, so 45 against 9 is about five times
        // its expected size.
        QVERIFY2(chiSquare(digits) < 45, "digits"); // 9 degrees of freedom
        QVERIFY2(chiSquare(letters) < 75, "letters"); // 25
        QVERIFY2(chiSquare(symbols) < 55, "symbols"); // 12
        QVERIFY2(chiSquare(upper) < 25, "upper/lower"); // 1
        QVERIFY2(chiSquare(symbolPosition) < 30, "shuffle"); // 2
    }

    void singleLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("clean");
        QTest::addColumn<int>("cleanCursor");
        // Rows hold the raw text and cursor, and then the flattened text and the cursor it should
        // move to.
        QTest::newRow("plain text stays") << "bob secret" << 3 << "bob secret" << 3;
        QTest::newRow("a pasted line break") << "junk\nline2" << 11 << "junkline2" << 9;
        // Each removed character before the cursor moves it back one: cursor 8 after the trailing
        // carriage return and newline drops by two to 6.
        QTest::newRow("a trailing newline from a terminal") << "s3cret\r\n" << 8 << "s3cret" << 6;
        // Cursor 2 sits after the first tab, so it moves back one to 1; the tab after it does not
        // count.
        QTest::newRow("tabs") << "a\tb\t" << 2 << "ab" << 1;
        QTest::newRow("Unicode line and paragraph separators") << QStringLiteral("x\u2028y\u2029z") << 5 << "xyz" << 3;
        QTest::newRow("cursor before the break stays") << "ab\ncd" << 1 << "abcd" << 1;
        // A cursor past the end is clamped to the flattened text's length, here 1.
        QTest::newRow("cursor out of range") << "a\n" << 9 << "a" << 1;
        QTest::newRow("only breaks") << "\r\n\t" << 3 << "" << 0;
    }

    void singleLine()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, clean);
        QFETCH(int, cleanCursor);
        QCOMPARE(FieldText::singleLine(text), clean);
        QCOMPARE(FieldText::singleLineCursor(text, cursor), cleanCursor);
    }

    void mask_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty shows nothing") << ""
                                             << "";
        // Passwords of 1, 6 and 40 characters all become the same eight stars, so the mask does
        // not show the length.
        QTest::newRow("one character") << "x"
                                       << "********";
        QTest::newRow("six characters") << "abcdef"
                                        << "********";
        QTest::newRow("long") << QString(40, QLatin1Char('p')) << "********";
    }

    void mask()
    {
        QFETCH(QString, password);
        QFETCH(QString, masked);
        QCOMPARE(FieldText::masked(password), masked);
    }

    // The page's account rows change one by one: a new state of the entry touches only the rows that differ.
    void accountRows_data()
    {
        QTest::addColumn<QStringList>("before"); // user names; passwords "p" + name
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::newRow("nothing changes") << QStringList { "a", "b" } << QStringList { "a", "b" } << 0 << 0 << 0;
        // Positions compared one by one: only the middle row differs, giving a single dataChanged.
        QTest::newRow("one renamed") << QStringList { "a", "b", "c" } << QStringList { "a", "x", "c" } << 1 << 0 << 0;
        QTest::newRow("one added") << QStringList { "a" } << QStringList { "a", "b" } << 0 << 1 << 0;
        QTest::newRow("last removed") << QStringList { "a", "b" } << QStringList { "a" } << 0 << 0 << 1;
        // Rows are compared by position, so dropping the first shows as rows 0 and 1 changing (b
        // and c moving up) and one row removed at the end.
        QTest::newRow("first removed") << QStringList { "a", "b", "c" } << QStringList { "b", "c" } << 2 << 0 << 1;
        QTest::newRow("from none") << QStringList {} << QStringList { "a", "b" } << 0 << 2 << 0;
    }

    void accountRows()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, changed);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        const auto items = [](const QStringList& names) {
            QList<VaultItem> list;
            for (const QString& name : names)
                list.push_back(VaultItem::create(name, { QStringLiteral("p") + name }));
            return list;
        };
        AccountListModel model;
        // The tester watches every signal and index of the model and fails the test through QtTest
        // if any of them become inconsistent.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems(items(before));
        // The spies are attached after the first setItems, so only the update under test is
        // counted.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setItems(items(after));

        QCOMPARE(changes.size(), changed);
        int insertedRows = 0;
        for (const auto& args : inserts)
            insertedRows += args[2].toInt() - args[1].toInt() + 1;
        int removedRows = 0;
        for (const auto& args : removals)
            removedRows += args[2].toInt() - args[1].toInt() + 1;
        QCOMPARE(insertedRows, inserted);
        QCOMPARE(removedRows, removed);
        // A reset would hide which rows changed; updates must arrive row by row.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.count(), after.size());
        for (int row = 0; row < after.size(); ++row) {
            QCOMPARE(model.data(model.index(row), AccountListModel::UsernameRole).toString(), after[row]);
            QCOMPARE(model.data(model.index(row), AccountListModel::PasswordRole).toString(),
                     QStringLiteral("p") + after[row]);
        }
    }
};

QTEST_GUILESS_MAIN(TestEntryRules)
#include "TestEntryRules.moc"
