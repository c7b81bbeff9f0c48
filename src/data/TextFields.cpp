#include "TextFields.h"

#include "Json.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// Byte classes inside a JSON string: what needs a closer look. Anything below 0x20 must be escaped.
enum ByteClass : unsigned char { Plain, Quote, Backslash, Control, Lead };

constexpr auto kByteClasses = [] {
    std::array<unsigned char, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = c < 0x20 ? Control : c < 0x80 ? Plain : Lead;
    table['"'] = Quote;
    table['\\'] = Backslash;
    return table;
}();

constexpr int kMaxDepth = 64; // deeper nesting is left to the tree

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

// A strict reader of JSON (RFC 8259, UTF-8 as RFC 3629 allows it): every value it passes over is checked as
// the tree's parser checks it, so that a text it accepts is one the parser accepts too.
class JsonScanner
{
public:
    using Kind = TextFields::Kind;

    explicit JsonScanner(std::string_view text)
        : m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    // The members of the object that starts here.
    void object(TextFields& into)
    {
        skipSpace();
        expect('{');
        skipSpace();
        if (take('}'))
            return;
        do {
            skipSpace();
            if (!take('"'))
                throw TextFields::Unreadable();
            bool escaped = false;
            const std::string_view name = string(escaped);
            if (escaped)
                throw TextFields::Unreadable(); // names are compared as written
            skipSpace();
            expect(':');
            TextFields::Member member { name, {}, Kind::Null };
            member.kind = value(member.value, 1);
            into.m_members.push_back(member);
            skipSpace();
        } while (take(','));
        expect('}');
    }

    // Calls fn(kind, value) for each element of the array that starts here.
    template<typename Fn> void elements(Fn&& fn)
    {
        skipSpace();
        expect('[');
        skipSpace();
        if (take(']'))
            return;
        do {
            std::string_view element;
            const Kind kind = value(element, 1);
            fn(kind, element);
            skipSpace();
        } while (take(','));
        expect(']');
    }

    static QString decode(std::string_view value, Kind kind)
    {
        if (kind == Kind::String)
            return fromUtf8(value);
        // Escapes: the text was checked by the scan, so every escape here is complete and valid.
        std::string out;
        out.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            const char e = value[++i];
            switch (e) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                char32_t unit = hex4(value.data() + i + 1);
                i += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const char32_t low = hex4(value.data() + i + 3);
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                appendUtf8(out, unit);
                break;
            }
            default: // the quote, the backslash and the slash stand for themselves
                out.push_back(e);
            }
        }
        return fromUtf8(out);
    }

private:
    // QString::fromUtf8 for well-formed UTF-8, but allocating just the code units needed: Qt reserves one per
    // byte, which makes Chinese texts take half as much memory again as they need.
    static QString fromUtf8(std::string_view utf8)
    {
        qsizetype units = 0;
        for (const char c : utf8) {
            const auto byte = static_cast<unsigned char>(c);
            units += (byte & 0xC0) != 0x80; // every sequence has one byte that is not a continuation
            units += byte >= 0xF0; // and a sequence of four makes a surrogate pair
        }
        if (units == qsizetype(utf8.size()))
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); // ASCII: exact already
        QString out(units, Qt::Uninitialized);
        char16_t* to = reinterpret_cast<char16_t*>(out.data());
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto* end = p + utf8.size();
        while (p != end) {
            const unsigned char lead = *p++;
            if (lead < 0x80) {
                *to++ = lead;
            } else if (lead < 0xE0) {
                *to++ = char16_t(((lead & 0x1F) << 6) | (p[0] & 0x3F));
                p += 1;
            } else if (lead < 0xF0) {
                *to++ = char16_t(((lead & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else {
                const char32_t c = ((lead & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                *to++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
                *to++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
                p += 3;
            }
        }
        return out;
    }

    static char32_t hex4(const char* p)
    {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 4) | char32_t(hexValue(p[k]));
        return v;
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool take(char c)
    {
        if (m_p != m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c))
            throw TextFields::Unreadable();
    }

    void expectWord(const char* word, size_t length)
    {
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            throw TextFields::Unreadable();
        m_p += length;
    }

    // Any value, after white space; `span` gets its text (a string's without the quotes).
    Kind value(std::string_view& span, int depth)
    {
        skipSpace();
        if (m_p == m_end)
            throw TextFields::Unreadable();
        const char* start = m_p;
        switch (*m_p) {
        case '"': {
            ++m_p;
            bool escaped = false;
            span = string(escaped);
            return escaped ? Kind::EscapedString : Kind::String;
        }
        case '{':
        case '[':
            if (depth >= kMaxDepth)
                throw TextFields::Unreadable();
            skipContainer(depth);
            span = std::string_view(start, size_t(m_p - start));
            return *start == '{' ? Kind::Object : Kind::Array;
        case 't':
            expectWord("true", 4);
            span = std::string_view(start, 4);
            return Kind::True;
        case 'f':
            expectWord("false", 5);
            span = std::string_view(start, 5);
            return Kind::False;
        case 'n':
            expectWord("null", 4);
            span = std::string_view(start, 4);
            return Kind::Null;
        default:
            number();
            span = std::string_view(start, size_t(m_p - start));
            return Kind::Number;
        }
    }

    void skipContainer(int depth)
    {
        const bool isObject = *m_p == '{';
        ++m_p;
        skipSpace();
        if (take(isObject ? '}' : ']'))
            return;
        do {
            std::string_view ignored;
            if (isObject) {
                skipSpace();
                expect('"');
                bool escaped = false;
                string(escaped);
                skipSpace();
                expect(':');
            }
            value(ignored, depth + 1);
            skipSpace();
        } while (take(','));
        expect(isObject ? '}' : ']');
    }

    // The rest of a string whose opening quote was taken; answers its contents and leaves the closing quote.
    std::string_view string(bool& escaped)
    {
        const char* start = m_p;
        for (;;) {
            skipPlainWords();
            if (m_p == m_end)
                throw TextFields::Unreadable();
            const auto byte = static_cast<unsigned char>(*m_p);
            switch (kByteClasses[byte]) {
            case Plain:
                ++m_p;
                break;
            case Quote: {
                const std::string_view contents(start, size_t(m_p - start));
                ++m_p;
                return contents;
            }
            case Backslash:
                escaped = true;
                escape();
                break;
            case Control:
                throw TextFields::Unreadable();
            case Lead:
                utf8Sequence(byte);
                break;
            }
        }
    }

    // Most of a record's text is plain ASCII: it is passed over eight bytes at a time, stopping at a word
    // that holds a quote, a backslash, a control character or a byte of a multi-byte sequence.
    void skipPlainWords()
    {
        constexpr quint64 kOnes = 0x0101010101010101;
        constexpr quint64 kHighs = 0x8080808080808080;
        const auto anyZero = [](quint64 x) { return (x - kOnes) & ~x & kHighs; };
        while (m_end - m_p >= 8) {
            quint64 word;
            std::memcpy(&word, m_p, 8);
            const quint64 special = (word & kHighs) | ((word - kOnes * 0x20) & ~word & kHighs)
                | anyZero(word ^ (kOnes * '"')) | anyZero(word ^ (kOnes * '\\'));
            if (special)
                return;
            m_p += 8;
        }
    }

    void escape()
    {
        ++m_p; // the backslash
        if (m_p == m_end)
            throw TextFields::Unreadable();
        switch (*m_p++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return;
        case 'u': {
            const char32_t unit = unicodeEscape();
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                throw TextFields::Unreadable(); // a low surrogate without its high one
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    throw TextFields::Unreadable();
                m_p += 2;
                const char32_t low = unicodeEscape();
                if (low < 0xDC00 || low > 0xDFFF)
                    throw TextFields::Unreadable();
            }
            return;
        }
        default:
            throw TextFields::Unreadable();
        }
    }

    char32_t unicodeEscape()
    {
        if (m_end - m_p < 4)
            throw TextFields::Unreadable();
        for (int k = 0; k < 4; ++k) {
            if (hexValue(m_p[k]) < 0)
                throw TextFields::Unreadable();
        }
        const char32_t unit = hex4(m_p);
        m_p += 4;
        return unit;
    }

    // One multi-byte sequence of well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, at most
    // U+10FFFF.
    void utf8Sequence(unsigned char lead)
    {
        int continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead == 0xE0) {
            continuation = 2;
            low = 0xA0;
        } else if (lead == 0xED) {
            continuation = 2;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            continuation = 2;
        } else if (lead == 0xF0) {
            continuation = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            continuation = 3;
        } else if (lead == 0xF4) {
            continuation = 3;
            high = 0x8F;
        } else {
            throw TextFields::Unreadable();
        }
        if (m_end - m_p <= continuation)
            throw TextFields::Unreadable();
        ++m_p;
        for (int k = 0; k < continuation; ++k, ++m_p) {
            const auto byte = static_cast<unsigned char>(*m_p);
            if (byte < low || byte > high)
                throw TextFields::Unreadable();
            low = 0x80;
            high = 0xBF;
        }
    }

    // Integers of up to 18 digits only: the tree turns longer ones and fractions into floating point and
    // rejects those that overflow, which is not worth repeating here.
    void number()
    {
        const auto digit = [this] { return m_p != m_end && *m_p >= '0' && *m_p <= '9'; };
        take('-');
        const char* first = m_p;
        if (!take('0')) {
            if (!digit())
                throw TextFields::Unreadable();
            while (digit())
                ++m_p;
        }
        if (m_p - first > 18 || (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E')))
            throw TextFields::Unreadable();
    }

    const char* m_p;
    const char* m_end;
};

TextFields::TextFields()
    : m_now(Timestamp::now())
{
}

TextFields TextFields::ofText(std::string_view text)
{
    TextFields fields;
    JsonScanner scanner(text);
    scanner.object(fields);
    if (!scanner.atEnd())
        throw Unreadable();
    return fields;
}

bool TextFields::isJsonObject(std::string_view text)
{
    try {
        ofText(text);
        return true;
    } catch (const Unreadable&) {
        // Rare forms (escaped or deeply nested names) and real faults: the parser decides.
        const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
        return parsed.is_object();
    }
}

TextFields TextFields::ofObject(std::string_view object)
{
    TextFields fields;
    JsonScanner(object).object(fields);
    return fields;
}

const TextFields::Member* TextFields::member(const char* name) const
{
    const size_t length = std::strlen(name);
    const Member* found = nullptr;
    for (const Member& m : m_members) {
        if (m.name.size() == length && std::memcmp(m.name.data(), name, length) == 0) {
            if (found)
                throw Unreadable(); // which of the two counts is the tree's business
            found = &m;
        }
    }
    return found && found->kind != Kind::Null ? found : nullptr;
}

bool TextFields::boolean(const char* name, bool fallback) const
{
    const Member* m = member(name);
    if (!m)
        return fallback;
    if (m->kind != Kind::True && m->kind != Kind::False)
        throw Unreadable();
    return m->kind == Kind::True;
}

QString TextFields::text(const char* name, const QString& fallback) const
{
    const Member* m = member(name);
    if (!m)
        return fallback;
    if (m->kind != Kind::String && m->kind != Kind::EscapedString)
        throw Unreadable();
    return JsonScanner::decode(m->value, m->kind);
}

std::optional<QString> TextFields::optionalText(const char* name) const
{
    const Member* m = member(name);
    if (!m)
        return std::nullopt;
    if (m->kind != Kind::String && m->kind != Kind::EscapedString)
        throw Unreadable();
    return JsonScanner::decode(m->value, m->kind);
}

Timestamp TextFields::timestamp(const char* name) const
{
    const Member* m = member(name);
    if (!m)
        return m_now;
    std::optional<Timestamp> t;
    if (m->kind == Kind::String)
        t = Timestamp::parse(m->value);
    else if (m->kind == Kind::EscapedString)
        t = Timestamp::parse(JsonScanner::decode(m->value, m->kind));
    if (!t)
        throw Unreadable();
    return *t;
}

QStringList TextFields::textList(const char* name, const QStringList& fallback) const
{
    const Member* m = member(name);
    if (!m)
        return fallback;
    if (m->kind != Kind::Array)
        throw Unreadable();
    QVarLengthArray<std::pair<Kind, std::string_view>, 4> elements;
    JsonScanner(m->value).elements([&elements](Kind kind, std::string_view element) {
        if (kind != Kind::String && kind != Kind::EscapedString)
            throw Unreadable();
        elements.push_back({ kind, element });
    });
    QStringList out;
    out.reserve(elements.size());
    for (const auto& [kind, element] : elements)
        out.push_back(JsonScanner::decode(element, kind));
    return out;
}

QVarLengthArray<std::string_view, 4> TextFields::objects(const char* name) const
{
    QVarLengthArray<std::string_view, 4> out;
    const Member* m = member(name);
    if (!m)
        return out;
    if (m->kind != Kind::Array)
        throw Unreadable();
    JsonScanner(m->value).elements([&out](Kind kind, std::string_view element) {
        if (kind != Kind::Object)
            throw Unreadable();
        out.push_back(element);
    });
    return out;
}
