#include "PasswordGenerator.h"

#include <QRandomGenerator>
#include <cstring>

QString PasswordGenerator::generate(int letters, int digits, int symbols)
{
    auto* rng = QRandomGenerator::system();
    QString chars;
    chars.reserve(qMax(0, letters) + qMax(0, digits) + qMax(0, symbols));
    for (int i = 0; i < letters; ++i) {
        QChar c = QLatin1Char(char('a' + rng->bounded(26)));
        chars.append(rng->bounded(2) ? c.toUpper() : c);
    }
    for (int i = 0; i < digits; ++i)
        chars.append(QLatin1Char(char('0' + rng->bounded(10))));
    const auto symbolCount = quint32(std::strlen(kSymbols));
    for (int i = 0; i < symbols; ++i)
        chars.append(QLatin1Char(kSymbols[rng->bounded(symbolCount)]));
    // Fisher-Yates: every order equally likely.
    for (qsizetype i = chars.size() - 1; i > 0; --i)
        std::swap(chars[i], chars[rng->bounded(quint32(i + 1))]);
    return chars;
}
