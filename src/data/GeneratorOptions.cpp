/*
 * Reads and writes the generator preference as JSON and accepts any stored shape. fromJson starts
 * from the defaults and takes each member only when it has the expected JSON type. It then goes
 * through normalized, which clamps the counts, turns lowercase on when every character set is off,
 * and replaces an unlisted separator with the first listed one. toJson writes every field back
 * under the same member names that fromJson reads.
 */
#include "GeneratorOptions.h"

#include <algorithm>

namespace {

// Classic, and any value outside the two named cases, is written as "classic", which fromJson also
// reads as the default mode.
const char* modeName(GeneratorOptions::Mode mode)
{
    switch (mode) {
    case GeneratorOptions::Mode::Characters:
        return "characters";
    case GeneratorOptions::Mode::Passphrase:
        return "passphrase";
    case GeneratorOptions::Mode::Classic:
        break;
    }
    return "classic";
}

// A member of the wrong type gives the fallback. Integers are first clamped to [-1000, 1000] so
// that a huge stored number cannot overflow int, and normalized narrows them further: a stored
// length of 5000 becomes 1000 here, then 64.
template<typename T> T member(const Json& json, const char* key, T fallback)
{
    auto it = json.find(key);
    if (it == json.end())
        return fallback;
    if constexpr (std::is_same_v<T, bool>)
        return it->is_boolean() ? it->get<bool>() : fallback;
    else if constexpr (std::is_same_v<T, int>)
        return it->is_number_integer() ? int(std::clamp<long long>(it->get<long long>(), -1000, 1000)) : fallback;
    else
        return it->is_string() ? toQString(it->get<std::string>()) : fallback;
}

} // namespace

const QStringList& GeneratorOptions::separators()
{
    static const QStringList list { QStringLiteral("-"), QStringLiteral("_"), QStringLiteral("."), QStringLiteral(" "),
                                    QString() };
    return list;
}

GeneratorOptions GeneratorOptions::fromJson(const Json& json)
{
    GeneratorOptions options;
    if (!json.is_object())
        return options;
    // An unknown or non-text mode leaves Mode::Classic in place.
    const QString mode = member(json, "mode", QStringLiteral("classic"));
    if (mode == QLatin1String("characters"))
        options.mode = Mode::Characters;
    else if (mode == QLatin1String("passphrase"))
        options.mode = Mode::Passphrase;
    options.length = member(json, "length", options.length);
    options.lower = member(json, "lower", options.lower);
    options.upper = member(json, "upper", options.upper);
    options.digits = member(json, "digits", options.digits);
    options.symbols = member(json, "symbols", options.symbols);
    options.noLookAlikes = member(json, "noLookAlikes", options.noLookAlikes);
    options.words = member(json, "words", options.words);
    options.separator = member(json, "separator", options.separator);
    options.addDigit = member(json, "addDigit", options.addDigit);
    return options.normalized();
}

Json GeneratorOptions::toJson() const
{
    return Json { { "mode", modeName(mode) },
                  { "length", length },
                  { "lower", lower },
                  { "upper", upper },
                  { "digits", digits },
                  { "symbols", symbols },
                  { "noLookAlikes", noLookAlikes },
                  { "words", words },
                  { "separator", separator.toStdString() },
                  { "addDigit", addDigit } };
}

GeneratorOptions GeneratorOptions::normalized() const
{
    GeneratorOptions o = *this;
    o.length = std::clamp(length, kMinLength, kMaxLength);
    o.words = std::clamp(words, kMinWords, kMaxWords);
    if (!o.lower && !o.upper && !o.digits && !o.symbols)
        o.lower = true;
    if (!separators().contains(o.separator))
        o.separator = separators().first();
    return o;
}
