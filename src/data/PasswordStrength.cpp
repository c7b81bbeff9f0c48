/*
 * Turns zxcvbn's estimate of a password into a level from 0 to 4 and a reason. estimate passes the
 * trimmed user name as an extra word, takes the guesses as 2 to the power of the returned bits and
 * scores them with scoreOf. It then forces level 0 when the password is too short, equals the user
 * name or is one whole dictionary word. crackDays, reasonText and reasonName only read the result.
 */
#include "PasswordStrength.h"

#include <QList>
#include <cmath>
#include <vector>
#include <zxcvbn.h>

namespace {

// zxcvbn's own score thresholds on the number of guesses.
int scoreOf(double guesses)
{
    if (guesses < 1e3 + 5)
        return 0;
    if (guesses < 1e6 + 5)
        return 1;
    if (guesses < 1e8 + 5)
        return 2;
    if (guesses < 1e10 + 5)
        return 3;
    return 4;
}

bool isDictionary(ZxcTypeMatch_t type)
{
    // A repeated word ("aaaaaaaa" is "a" many times) carries the MULTIPLE_MATCH flag: not one known password.
    return type == DICTIONARY_MATCH || type == DICT_LEET_MATCH;
}

} // namespace

PasswordStrength PasswordStrength::estimate(const QString& password, const QString& username)
{
    PasswordStrength result;
    if (password.isEmpty())
        return result;
    const QByteArray utf8 = password.toUtf8();
    const QByteArray user = username.trimmed().toUtf8();
    std::vector<const char*> userWords;
    if (!user.isEmpty())
        userWords.push_back(user.constData());
    // The user-word list always ends in a null pointer, so an empty user name passes a list with
    // no words.
    userWords.push_back(nullptr);

    ZxcMatch_t* info = nullptr;
    const double bits = ZxcvbnMatch(utf8.constData(), userWords.data(), &info);
    // A single dictionary word (or its leet form) that covers the whole password is one of the known ones.
    const bool common
        = info && !info->Next && info->Begin == 0 && info->Length == int(utf8.size()) && isDictionary(info->Type);
    // The match list is freed only after `common` is worked out, since that reads the first match.
    ZxcvbnFreeInfo(info);

    // For example, 20 bits gives 1,048,576 guesses, which is above 1e6 + 5, so scoreOf returns 2.
    result.guesses = std::pow(2.0, bits);
    result.level = scoreOf(result.guesses);
    // Length is counted in code points, so a character outside the BMP counts once. The checks run
    // in order, so too short wins over the user-name and common reasons.
    if (password.toUcs4().size() < kMinLength) {
        result.level = 0;
        result.reason = Reason::TooShort;
    } else if (!user.isEmpty() && password.compare(username.trimmed(), Qt::CaseInsensitive) == 0) {
        result.level = 0;
        result.reason = Reason::SameAsUsername;
    } else if (common) {
        result.level = 0;
        result.reason = Reason::Common;
    } else {
        result.reason = result.level >= 4 ? Reason::Strong : Reason::Crackable;
    }
    return result;
}

qint64 PasswordStrength::crackDays() const
{
    // For example, 1e8 guesses at 1e4 per second is about 0.12 days, which ceil rounds up to 1.
    // The cap of 1e15 keeps the conversion to qint64 in range.
    const double days = std::ceil(guesses / kGuessesPerSecond / 86400.0);
    return days < 1 ? 1 : days > 1e15 ? qint64(1e15) : qint64(days);
}

QString PasswordStrength::reasonText() const
{
    switch (reason) {
    case Reason::TooShort:
        return QStringLiteral("太短");
    case Reason::Common:
        return QStringLiteral("常见密码");
    case Reason::SameAsUsername:
        return QStringLiteral("与用户名相同");
    case Reason::Crackable:
        return QStringLiteral("可在 %1 天内被破解");
    case Reason::Strong:
        return QStringLiteral("很强");
    case Reason::None:
        break;
    }
    return QString();
}

QString PasswordStrength::reasonName(Reason reason)
{
    switch (reason) {
    case Reason::TooShort:
        return QStringLiteral("tooShort");
    case Reason::Common:
        return QStringLiteral("common");
    case Reason::SameAsUsername:
        return QStringLiteral("sameAsUsername");
    case Reason::Crackable:
        return QStringLiteral("crackable");
    case Reason::Strong:
        return QStringLiteral("strong");
    case Reason::None:
        break;
    }
    return QStringLiteral("none");
}
