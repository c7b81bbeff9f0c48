/*
 * Makes auth codes from passwords and checks presented codes.
 */
#include "AuthCode.h"

#include <QCryptographicHash>

QString AuthCode::of(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool AuthCode::accepts(const QString& presented, const QString& password)
{
    if (password.isEmpty())
        return true;
    const QByteArray expected = of(password).toLatin1();
    const QByteArray given = presented.toUtf8();
    // A length difference alone fails the check. The loop runs over all 32 expected characters,
    // using 0 past the end of a shorter code, whatever the mismatch.
    unsigned difference = unsigned(expected.size() ^ given.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= unsigned(char(expected[i] ^ (i < given.size() ? given[i] : 0)));
    return difference == 0;
}
