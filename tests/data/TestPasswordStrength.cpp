/*
 * Checks the password strength estimator in three ways: against a JSON table of passwords, user
 * names, levels and reason names read from the source tree, against the reason text shown for
 * chosen passwords, and against the crack-day count derived from the estimated guesses. Each data
 * function fills QTest columns, and its paired slot fetches one row at a time and compares it with
 * PasswordStrength::estimate.
 */
#include "data/Json.h"
#include "data/PasswordStrength.h"

#include <QFile>
#include <QTest>
#include <cmath>

// The strength verdicts on the table the browser client's tests read as well: both estimators must agree.
class TestPasswordStrength : public QObject
{
    Q_OBJECT

private slots:
    void sharedTable_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("username");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("reason");
        // ZAVA_SOURCE_DIR is a string literal pasted in front of the relative path, so the table
        // is read from the source tree and not from beside the test binary.
        QFile file(QStringLiteral(ZAVA_SOURCE_DIR "/tests/support/password-strength.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json table = Json::parse(file.readAll().toStdString());
        // The floor of 20 rows stops a cut-down or emptied table from passing with almost nothing
        // checked.
        QVERIFY(table.size() >= 20);
        for (const Json& row : table) {
            const QString password = toQString(row["password"].get<std::string>());
            const QString username = toQString(row["username"].get<std::string>());
            // Row names join password and user name with a slash, so rows sharing a password but
            // not a user keep distinct names.
            QTest::newRow(qPrintable(password + QLatin1Char('/') + username))
                << password << username << row["level"].get<int>() << toQString(row["reason"].get<std::string>());
        }
    }

    void sharedTable()
    {
        QFETCH(QString, password);
        QFETCH(QString, username);
        QFETCH(int, level);
        QFETCH(QString, reason);
        const PasswordStrength s = PasswordStrength::estimate(password, username);
        QCOMPARE(PasswordStrength::reasonName(s.reason), reason);
        QCOMPARE(s.level, level);
        // weak() is tied to the level: levels 0 and 1 are weak, and every level from 2 up is not.
        QCOMPARE(s.weak(), level <= 1);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty says nothing") << ""
                                            << ""
                                            << "";
        QTest::newRow("short") << "abc"
                               << ""
                               << "太短";
        // Four characters but twelve UTF-8 bytes, so the length rule must count QString characters
        // for this row to read as too short.
        QTest::newRow("Chinese counts characters, not bytes") << "密码密码"
                                                              << ""
                                                              << "太短";
        QTest::newRow("common") << "password"
                                << ""
                                << "常见密码";
        // The user name has surrounding spaces and different case, so the comparison must trim and
        // fold case before matching.
        QTest::newRow("user name, other case") << "OctoCat2024"
                                               << " octocat2024 "
                                               << "与用户名相同";
        QTest::newRow("crackable") << "dragon2024"
                                   << ""
                                   << "可在 %1 天内被破解";
        QTest::newRow("strong") << "xK9#mQ2$vL7!"
                                << ""
                                << "很强";
    }

    void texts()
    {
        QFETCH(QString, password);
        QFETCH(QString, username);
        QFETCH(QString, text);
        QCOMPARE(PasswordStrength::estimate(password, username).reasonText(), text);
    }

    // Days follow the guesses at 10,000 a second: under a day shows 1, a strong password takes years.
    void crackDays()
    {
        QCOMPARE(PasswordStrength::estimate(QStringLiteral("dragon2024")).crackDays(), 1);
        const PasswordStrength strong = PasswordStrength::estimate(QStringLiteral("xK9#mQ2$vL7!"));
        QVERIFY2(strong.crackDays() > 365, qPrintable(QString::number(strong.crackDays())));
        // Guesses divided by 10,000 a second and 86,400 seconds a day, rounded up: 5e10 guesses
        // give 5e6 seconds, 57.87 days, shown as 58.
        QCOMPARE(double(strong.crackDays()), std::ceil(strong.guesses / 1e4 / 86400));
    }
};

QTEST_GUILESS_MAIN(TestPasswordStrength)
#include "TestPasswordStrength.moc"
