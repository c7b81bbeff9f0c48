#pragma once

#include <QString>

// How hard a password is to guess, from zxcvbn's estimate, as a level for the bar (0 weakest to 4) and the
// short reason shown beside it. The browser client comes to the same verdicts through its own zxcvbn port.
class PasswordStrength
{
public:
    enum class Reason { None, TooShort, Common, SameAsUsername, Crackable, Strong };

    // Shorter than this is too short whatever it is made of.
    static constexpr int kMinLength = 8;
    // Guesses per second of an attacker holding a slowly hashed copy, zxcvbn's usual offline measure.
    static constexpr double kGuessesPerSecond = 1e4;

    int level = 0;
    Reason reason = Reason::None;
    double guesses = 0;

    static PasswordStrength estimate(const QString& password, const QString& username = QString());

    // Whole days an attacker needs at kGuessesPerSecond, at least 1.
    qint64 crackDays() const;
    // "太短", "常见密码", "与用户名相同", "可在 N 天内被破解", "很强"; empty for an empty password. Untranslated.
    QString reasonText() const;
    // The verdict's name, for tables shared with the browser client.
    static QString reasonName(Reason reason);
    // Weak enough to be listed by the health report.
    bool weak() const { return reason != Reason::None && level <= 1; }
};
