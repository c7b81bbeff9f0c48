/*
 * Tests the password generator's two option modes, the stored generator choice and the evenness of
 * its random draws, using Qt Test data-driven functions in which each `_data` function fills rows
 * that the same-named test reads with QFETCH. `initTestCase` sets the application names and the
 * QSettings user-scope path to a temporary directory, and `init` clears those settings, so a
 * choice saved by one run never reaches the next. The character and passphrase tests draw hundreds
 * of passwords per row and check every one. The evenness tests compare counts against a uniform
 * expectation with a chi-square statistic.
 */
#include "app/GeneratorPreference.h"
#include "app/Preferences.h"
#include "data/PasswordGenerator.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <deque>

// Without this registration, `GeneratorOptions` could not be a QTest column type or be read back
// with QFETCH.
Q_DECLARE_METATYPE(GeneratorOptions)

// The generator's options: what each gives, how a stored choice is read back, and that the draws are even.
class TestPasswordGenerator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

    // Pearson's statistic against equal expected counts: expected is the total divided by the
    // number of bins. For counts {10, 20, 30}, total 60 gives expected 20, and the sum is 100/20 +
    // 0 + 100/20 = 10.
    static double chiSquare(const QList<int>& counts)
    {
        double total = 0;
        for (int c : counts)
            total += c;
        const double expected = total / double(counts.size());
        double sum = 0;
        for (int c : counts)
            sum += (c - expected) * (c - expected) / expected;
        return sum;
    }

    // Sets only the character-mode fields; every other field keeps the value a default-constructed
    // `GeneratorOptions` gives it.
    static GeneratorOptions characters(int length, bool lower, bool upper, bool digits, bool symbols, bool noLookAlikes)
    {
        GeneratorOptions o;
        o.mode = GeneratorOptions::Mode::Characters;
        o.length = length;
        o.lower = lower;
        o.upper = upper;
        o.digits = digits;
        o.symbols = symbols;
        o.noLookAlikes = noLookAlikes;
        return o;
    }

    // Sets only the passphrase fields. The clamping rows pass out-of-range counts and separators
    // through unchanged here, so that the generator itself must correct them.
    static GeneratorOptions passphrase(int words, const QString& separator, bool addDigit)
    {
        GeneratorOptions o;
        o.mode = GeneratorOptions::Mode::Passphrase;
        o.words = words;
        o.separator = separator;
        o.addDigit = addDigit;
        return o;
    }

    // The classic form must be exactly 12 characters: 4 ASCII letters, 4 digits and 4 symbols from
    // `kSymbols`. Any other character is counted in no class, so it makes one of the three totals
    // fall short.
    static void verifyClassic(const QString& p)
    {
        QCOMPARE(p.size(), 12);
        int letters = 0, digits = 0, symbols = 0;
        for (QChar c : p) {
            if (c >= u'a' && c <= u'z' || c >= u'A' && c <= u'Z')
                ++letters;
            else if (c >= u'0' && c <= u'9')
                ++digits;
            else if (c.unicode() < 128 && std::strchr(PasswordGenerator::kSymbols, c.toLatin1()))
                ++symbols;
        }
        QCOMPARE(letters, 4);
        QCOMPARE(digits, 4);
        QCOMPARE(symbols, 4);
    }

private slots:
    void initTestCase()
    {
        // QSettings reads the organization and application names set below, and later
        // `QSettings()` objects are built with those defaults, so the names must be set before any
        // test stores a choice.
        QVERIFY(m_config.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("qingwu-test"));
        QCoreApplication::setApplicationName(QStringLiteral("generator"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        // Both the passphrase tests and the character tests take this list, so it must load before
        // any of them run.
        QVERIFY2(GeneratorPreference::words().size() >= 1024, "the built-in passphrase list");
    }

    void init() { QSettings().clear(); }

    // Each row gives the expected length after clamping to 8 to 64, the characters that may
    // appear, and the sets that must each appear at least once. This table uses `kWideSymbols`,
    // whereas the classic check uses `kSymbols`.
    void characterOptions_data()
    {
        QTest::addColumn<GeneratorOptions>("options");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QStringList>("required");

        const QString lower = QString::fromLatin1(PasswordGenerator::kLower);
        const QString upper = QString::fromLatin1(PasswordGenerator::kUpper);
        const QString digits = QString::fromLatin1(PasswordGenerator::kDigits);
        const QString symbols = QString::fromLatin1(PasswordGenerator::kWideSymbols);
        QTest::newRow("shortest, all sets")
            << characters(8, true, true, true, true, false) << 8 << lower + upper + digits + symbols
            << QStringList { lower, upper, digits, symbols };
        QTest::newRow("longest, all sets")
            << characters(64, true, true, true, true, false) << 64 << lower + upper + digits + symbols
            << QStringList { lower, upper, digits, symbols };
        QTest::newRow("digits only") << characters(10, false, false, true, false, false) << 10 << digits
                                     << QStringList { digits };
        QTest::newRow("letters, no look-alikes")
            << characters(20, true, true, false, false, true) << 20
            << "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ" << QStringList { lower, upper };
        QTest::newRow("digits and symbols, no look-alikes") << characters(12, false, false, true, true, true) << 12
                                                            << "23456789" + symbols << QStringList { digits, symbols };
        QTest::newRow("too short is raised to 8")
            << characters(3, true, false, false, false, false) << 8 << lower << QStringList { lower };
        QTest::newRow("too long is cut to 64")
            << characters(500, false, true, false, false, false) << 64 << upper << QStringList { upper };
        // With no set chosen, the generator falls back to lower case rather than failing or
        // returning an empty string.
        QTest::newRow("no set chosen gives lower case")
            << characters(9, false, false, false, false, false) << 9 << lower << QStringList { lower };
    }

    void characterOptions()
    {
        QFETCH(GeneratorOptions, options);
        QFETCH(int, length);
        QFETCH(QString, allowed);
        QFETCH(QStringList, required);
        // Four hundred draws per row make it very likely that a missing required set, or an
        // allowed character that is never used, would show up.
        for (int round = 0; round < 400; ++round) {
            const QString p = PasswordGenerator::generate(options, GeneratorPreference::words());
            QCOMPARE(p.size(), length);
            for (QChar c : p)
                QVERIFY2(allowed.contains(c), qPrintable(QStringLiteral("%1 in %2").arg(c).arg(p)));
            for (const QString& set : required)
                QVERIFY2(std::any_of(p.begin(), p.end(), [&](QChar c) { return set.contains(c); }),
                         qPrintable(QStringLiteral("a character of %1 in %2").arg(set, p)));
        }
    }

    // The expected separator column is the one the output is split on, which differs from the
    // option only in the last row.
    void passphraseOptions_data()
    {
        QTest::addColumn<GeneratorOptions>("options");
        QTest::addColumn<int>("words");
        QTest::addColumn<QString>("separator");

        QTest::newRow("fewest words") << passphrase(4, "-", false) << 4 << "-";
        QTest::newRow("most words, digit") << passphrase(10, ".", true) << 10 << ".";
        QTest::newRow("spaces, digit") << passphrase(6, " ", true) << 6 << " ";
        QTest::newRow("too few words raised to 4") << passphrase(1, "_", false) << 4 << "_";
        QTest::newRow("too many cut to 10") << passphrase(99, "-", true) << 10 << "-";
        QTest::newRow("unknown separator becomes -") << passphrase(5, "<b>", false) << 5 << "-";
    }

    void passphraseOptions()
    {
        QFETCH(GeneratorOptions, options);
        QFETCH(int, words);
        QFETCH(QString, separator);
        const QStringList& list = GeneratorPreference::words();
        for (int round = 0; round < 300; ++round) {
            const QString p = PasswordGenerator::generate(options, list);
            const QStringList parts = p.split(separator);
            QCOMPARE(parts.size(), words);
            int digits = 0;
            // Each part is copied by value, so chopping the digit does not alter `parts`.
            for (QString part : parts) {
                // A trailing digit counts as the added digit and is removed before the word is
                // looked up. The word must then be an exact entry of the list.
                if (!part.isEmpty() && part.back().isDigit()) {
                    ++digits;
                    part.chop(1);
                }
                QVERIFY2(list.contains(part), qPrintable(p));
            }
            // With `addDigit`, exactly one word across the whole passphrase carries a digit, and
            // none does without it.
            QCOMPARE(digits, options.addDigit ? 1 : 0);
        }
    }

    // Nothing chosen on this device, or a choice that cannot be read: the classic 4 letters, 4 digits and
    // 4 symbols, as before the options existed.
    void defaultIsClassic_data()
    {
        QTest::addColumn<QString>("stored");
        // The null QString marks the row in which nothing is written to the settings, since
        // `stored.isNull()` is false for every literal row.
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("not an object") << R"({"generator": [1, 2]})";
        QTest::newRow("unknown mode") << R"({"generator": {"mode": "emoji"}})";
        // Even with a stored length of 40 and digits turned off, classic output is still 12
        // characters split 4, 4 and 4.
        QTest::newRow("explicit classic ignores the rest")
            << R"({"generator": {"mode": "classic", "length": 40, "digits": false}})";
    }

    void defaultIsClassic()
    {
        QFETCH(QString, stored);
        if (!stored.isNull())
            QSettings().setValue(QStringLiteral("generator"), stored);
        // Loading must resolve to Classic in each row, and `generate()` with no arguments then
        // uses that loaded choice.
        QCOMPARE(GeneratorPreference::load().mode, GeneratorOptions::Mode::Classic);
        for (int round = 0; round < 100; ++round)
            verifyClassic(GeneratorPreference::generate());
    }

    // The choice is kept on this device and read back as it was saved; the classic form still holds its
    // other values for when the user switches modes.
    void storedChoiceRoundTrips_data()
    {
        QTest::addColumn<GeneratorOptions>("options");
        QTest::newRow("characters") << characters(33, false, true, true, false, true);
        QTest::newRow("passphrase") << passphrase(7, " ", true);
        QTest::newRow("no separator") << passphrase(4, "", false);
    }

    void storedChoiceRoundTrips()
    {
        QFETCH(GeneratorOptions, options);
        // This needs `operator==` on `GeneratorOptions`, which compares every saved field,
        // including the unused fields of the mode not chosen.
        GeneratorPreference::save(options);
        QCOMPARE(GeneratorPreference::load(), options);
        const QString p = GeneratorPreference::generate();
        if (options.mode == GeneratorOptions::Mode::Characters)
            QCOMPARE(p.size(), options.length);
        else
            QVERIFY(p.size() >= options.words * 3);
    }

    // Values of a hand-edited or future preference are brought into range, not refused.
    void storedValuesClamped_data()
    {
        // Here the JSON is the options object itself, parsed straight by `fromJson` rather than
        // stored under "generator". Missing or wrongly typed values fall back to a length of 16
        // and 5 words.
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("lower");
        // A length of 2 is raised to 8 and 1 word is raised to 4. In the next row, 100000 is cut
        // to 64 and 64 words are cut to 10.
        QTest::newRow("short") << R"({"mode":"characters","length":2,"words":1})" << 8 << 4 << true;
        QTest::newRow("long") << R"({"mode":"characters","length":100000,"words":64})" << 64 << 10 << true;
        // The string "12" is not read as a number, so the length stays at 16. Likewise, "no"
        // leaves lower case at its default of true.
        QTest::newRow("wrong types") << R"({"mode":"characters","length":"12","lower":"no"})" << 16 << 5 << true;
        QTest::newRow("all sets off")
            << R"({"mode":"characters","lower":false,"upper":false,"digits":false,"symbols":false})" << 16 << 5 << true;
        // Upper case keeps its default of true here, so turning lower case off is honoured. When
        // every set is turned off, lower case is forced back on instead.
        QTest::newRow("upper only") << R"({"mode":"characters","lower":false,"digits":false,"symbols":false})" << 16
                                    << 5 << false;
    }

    void storedValuesClamped()
    {
        QFETCH(QString, json);
        QFETCH(int, length);
        QFETCH(int, words);
        QFETCH(bool, lower);
        const GeneratorOptions o = GeneratorOptions::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(o.length, length);
        QCOMPARE(o.words, words);
        QCOMPARE(o.lower, lower);
        QVERIFY(o.lower || o.upper || o.digits || o.symbols);
    }

    // Values at the top of the 32-bit range would favour the low results of a remainder: they are drawn
    // again rather than folded in.
    void uniformRedrawsTheBiasedTop_data()
    {
        // A value is kept only below the largest multiple of the bound that fits in 2^32. For a
        // bound of 3, 2^32 mod 3 = 1, so only 0xFFFFFFFF is redrawn, and the next draw 7 gives 7
        // mod 3 = 1. For 10, 2^32 mod 10 = 6, so the top six values are redrawn, and 0xFFFFFFF9
        // mod 10 = 9. For 62, 2^32 mod 62 = 4, so 0xFFFFFFFC is redrawn and 63 gives 1.
        QTest::addColumn<quint32>("bound");
        QTest::addColumn<QList<quint32>>("draws");
        QTest::addColumn<quint32>("result");
        QTest::addColumn<int>("used");
        QTest::newRow("3: the last value is redrawn") << 3u << QList<quint32> { 0xFFFFFFFFu, 7u } << 1u << 2;
        QTest::newRow("3: just below is kept") << 3u << QList<quint32> { 0xFFFFFFFEu } << 2u << 1;
        QTest::newRow("10: the top six are redrawn")
            << 10u << QList<quint32> { 0xFFFFFFFFu, 0xFFFFFFFAu, 0xFFFFFFF9u } << 9u << 3;
        QTest::newRow("power of two keeps everything") << 16u << QList<quint32> { 0xFFFFFFFFu } << 15u << 1;
        QTest::newRow("62: redrawn top") << 62u << QList<quint32> { 0xFFFFFFFCu, 63u } << 1u << 2;
    }

    void uniformRedrawsTheBiasedTop()
    {
        QFETCH(quint32, bound);
        QFETCH(QList<quint32>, draws);
        QFETCH(quint32, result);
        QFETCH(int, used);
        std::deque<quint32> queue(draws.begin(), draws.end());
        int taken = 0;
        // The callback hands out the row's draws in order and returns 0 once they run out. The
        // count of draws taken shows that no draw is consumed after the first accepted value.
        const quint32 value = PasswordGenerator::uniform(bound, [&] {
            if (queue.empty())
                return 0u;
            ++taken;
            const quint32 v = queue.front();
            queue.pop_front();
            return v;
        });
        QCOMPARE(value, result);
        QCOMPARE(taken, used);
    }

    // Every character of the chosen sets equally likely over many draws; bounds far in the tail (p < 1e-6).
    void charactersAreEven()
    {
        // All four sets are combined with look-alikes removed, giving 80 characters. 3000
        // passwords of 64 characters yield 192000 draws, about 2400 per character.
        const GeneratorOptions o = characters(64, true, true, true, true, true);
        // Each character is counted by its first index in this concatenation, so a character that
        // two sets share would fall into one bin.
        const QString all = PasswordGenerator::characterSets(o).join(QString());
        QList<int> counts(all.size(), 0);
        QList<int> firstPosition(all.size(), 0);
        for (int round = 0; round < 3000; ++round) {
            const QString p = PasswordGenerator::generate(o, {});
            for (QChar c : p)
                ++counts[all.indexOf(c)];
            // The first character is counted separately, about 37.5 times each, so that a bias
            // tied to position cannot hide in the overall totals.
            ++firstPosition[all.indexOf(p[0])];
        }
        const int dof = int(all.size()) - 1; // 79
        // The limit is the mean plus six standard deviations of chi-square, because the variance
        // is twice the degrees of freedom: 79 + 6·√158, about 154.
        QVERIFY2(chiSquare(counts) < dof + 6 * std::sqrt(2.0 * dof), qPrintable(QString::number(chiSquare(counts))));
        QVERIFY2(chiSquare(firstPosition) < dof + 6 * std::sqrt(2.0 * dof),
                 qPrintable(QString::number(chiSquare(firstPosition))));
    }

    void passphraseWordsAreEven()
    {
        // A short list makes each word's count large enough to judge.
        const QStringList list { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf" };
        // With 6000 passphrases, the 24000 words give about 3429 per word, the digit's position
        // about 1500 each, and its value about 600 each.
        QList<int> counts(list.size(), 0), digitPlace(4, 0), digitValue(10, 0);
        const GeneratorOptions o = passphrase(4, "-", true);
        for (int round = 0; round < 6000; ++round) {
            const QStringList parts = PasswordGenerator::generate(o, list).split('-');
            for (int i = 0; i < parts.size(); ++i) {
                QString word = parts[i];
                if (word.back().isDigit()) {
                    ++digitPlace[i];
                    ++digitValue[word.back().digitValue()];
                    word.chop(1);
                }
                ++counts[list.indexOf(word)];
            }
        }
        // These fixed limits lie far above the degrees of freedom noted, in the manner of the
        // six-deviation bound above.
        QVERIFY2(chiSquare(counts) < 40, "words"); // 6 degrees of freedom
        QVERIFY2(chiSquare(digitPlace) < 30, "digit place"); // 3
        QVERIFY2(chiSquare(digitValue) < 45, "digit value"); // 9
    }
};

// This macro provides a `main` with a QCoreApplication, and the moc include is needed because the
// `Q_OBJECT` class is declared in this source file.
QTEST_GUILESS_MAIN(TestPasswordGenerator)
#include "TestPasswordGenerator.moc"
