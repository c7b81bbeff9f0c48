#pragma once

#include "GeneratorOptions.h"

#include <QString>
#include <QStringList>
#include <functional>

// Random passwords drawn from the system's secure random source.
class PasswordGenerator
{
public:
    static constexpr const char* kSymbols = "~!@#$%^&*()_+";
    // The sets of the characters mode. Its symbols go beyond the classic thirteen: more choice per character,
    // still all typeable on a plain keyboard and none that a form field tends to strip.
    static constexpr const char* kLower = "abcdefghijklmnopqrstuvwxyz";
    static constexpr const char* kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr const char* kDigits = "0123456789";
    static constexpr const char* kWideSymbols = "~!@#$%^&*()_+-=[]{};:,.?";
    // Read wrongly when a password is copied by eye.
    static constexpr const char* kLookAlikes = "0Oo1lI";

    // Exactly the given number of characters of each set, in uniformly random positions.
    static QString generate(int letters = 4, int digits = 4, int symbols = 4);
    // By the options; `words` is the passphrase list (unused in the other modes).
    static QString generate(const GeneratorOptions& options, const QStringList& words);

    // The characters of each set the options turn on, look-alikes left out when asked.
    static QStringList characterSets(const GeneratorOptions& options);

    // A whole number below `bound` (> 0), every value equally likely: draws from the top of the 32-bit range
    // that would favour the low values are thrown away and drawn again. `next` gives 32 random bits.
    static quint32 uniform(quint32 bound, const std::function<quint32()>& next);
    static quint32 uniform(quint32 bound);

private:
    static QString characters(const GeneratorOptions& options);
    static QString passphrase(const GeneratorOptions& options, const QStringList& words);
};
