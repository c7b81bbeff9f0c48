#include "PasswordGenerator.h"

#include <QRandomGenerator>
#include <cstring>

quint32 PasswordGenerator::uniform(quint32 bound, const std::function<quint32()>& next)
{
    Q_ASSERT(bound > 0);
    // 2^32 mod bound values at the top would make the low results more likely; they are drawn again.
    const quint32 rejectFrom = quint32((quint64(1) << 32) - ((quint64(1) << 32) % bound));
    for (;;) {
        const quint32 value = next();
        if (rejectFrom == 0 || value < rejectFrom)
            return value % bound;
    }
}

quint32 PasswordGenerator::uniform(quint32 bound)
{
    auto* rng = QRandomGenerator::system();
    return uniform(bound, [rng] { return rng->generate(); });
}

QString PasswordGenerator::generate(int letters, int digits, int symbols)
{
    QString chars;
    chars.reserve(qMax(0, letters) + qMax(0, digits) + qMax(0, symbols));
    for (int i = 0; i < letters; ++i) {
        QChar c = QLatin1Char(char('a' + uniform(26)));
        chars.append(uniform(2) ? c.toUpper() : c);
    }
    for (int i = 0; i < digits; ++i)
        chars.append(QLatin1Char(char('0' + uniform(10))));
    const auto symbolCount = quint32(std::strlen(kSymbols));
    for (int i = 0; i < symbols; ++i)
        chars.append(QLatin1Char(kSymbols[uniform(symbolCount)]));
    // Fisher-Yates: every order equally likely.
    for (qsizetype i = chars.size() - 1; i > 0; --i)
        std::swap(chars[i], chars[uniform(quint32(i + 1))]);
    return chars;
}

QString PasswordGenerator::generate(const GeneratorOptions& options, const QStringList& words)
{
    const GeneratorOptions o = options.normalized();
    switch (o.mode) {
    case GeneratorOptions::Mode::Characters:
        return characters(o);
    case GeneratorOptions::Mode::Passphrase:
        // Without a list there is nothing to draw words from; the classic form is still a good password.
        return words.isEmpty() ? generate() : passphrase(o, words);
    case GeneratorOptions::Mode::Classic:
        break;
    }
    return generate();
}

QStringList PasswordGenerator::characterSets(const GeneratorOptions& options)
{
    const GeneratorOptions o = options.normalized();
    QStringList sets;
    auto add = [&](bool on, const char* chars) {
        if (!on)
            return;
        QString set = QString::fromLatin1(chars);
        if (o.noLookAlikes)
            set.removeIf([](QChar c) { return std::strchr(kLookAlikes, c.toLatin1()) != nullptr; });
        sets.append(set);
    };
    add(o.lower, kLower);
    add(o.upper, kUpper);
    add(o.digits, kDigits);
    add(o.symbols, kWideSymbols);
    return sets;
}

QString PasswordGenerator::characters(const GeneratorOptions& options)
{
    const QStringList sets = characterSets(options);
    const QString all = sets.join(QString());
    // Drawing every character from the union and starting over while a chosen set is missing keeps all
    // passwords that have each set equally likely; at 8 or more characters a few tries are enough.
    for (;;) {
        QString password;
        password.reserve(options.length);
        for (int i = 0; i < options.length; ++i)
            password.append(all[uniform(quint32(all.size()))]);
        bool complete = true;
        for (const QString& set : sets) {
            if (std::none_of(set.begin(), set.end(), [&](QChar c) { return password.contains(c); })) {
                complete = false;
                break;
            }
        }
        if (complete)
            return password;
    }
}

QString PasswordGenerator::passphrase(const GeneratorOptions& options, const QStringList& words)
{
    QStringList picked;
    for (int i = 0; i < options.words; ++i)
        picked.append(words[uniform(quint32(words.size()))]);
    if (options.addDigit)
        picked[uniform(quint32(picked.size()))].append(QLatin1Char(char('0' + uniform(10))));
    return picked.join(options.separator);
}
