#include "TextFields.h"

#include "Json.h"
#include "JsonParse.h"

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

char32_t hex4(const char* p)
{
    char32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v = (v << 4) | char32_t(hexValue(p[k]));
    return v;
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

// QString::fromUtf8 for well-formed UTF-8, allocating just the code units needed: Qt reserves one per byte,
// which makes Chinese texts take half as much memory again as they need.
QString fromUtf8(std::string_view utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80; // every sequence has one byte that is not a continuation
        units += byte >= 0xF0; // and a sequence of four makes a surrogate pair
    }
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

// The contents of a string with escapes, as UTF-8. The scan checked every escape, so all are complete and
// valid here.
std::string unescape(std::string_view value)
{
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
    return out;
}

} // namespace

// A strict reader of JSON (RFC 8259, UTF-8 as RFC 3629 allows it) that lays the text out as nodes: every
// value it passes over is checked as the tree's parser checks it, so that a text it accepts is one the
// parser accepts too.
class JsonScanner
{
public:
    using Kind = TextFields::Kind;
    using Node = TextFields::Node;

    // Without `nodes` the scanner only checks and passes over the text.
    JsonScanner(std::string_view text, QVarLengthArray<Node, 96>* nodes)
        : m_p(text.data())
        , m_end(text.data() + text.size())
        , m_nodes(nodes)
    {
    }

    void record()
    {
        skipSpace();
        if (m_p == m_end || *m_p != '{')
            throw TextFields::Unreadable();
        value(0);
        skipSpace();
        if (m_p != m_end)
            throw TextFields::Unreadable();
    }

    // Passes over the one value that starts after white space at `from`; answers where it ends.
    size_t valueAt(std::string_view text, size_t from)
    {
        m_p = text.data() + from;
        value(0);
        return size_t(m_p - text.data());
    }

private:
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

    void scalar(std::string_view text, Kind kind)
    {
        if (m_nodes)
            m_nodes->push_back(Node { text, quint32(m_nodes->size() + 1), kind });
    }

    void word(std::string_view word, Kind kind)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            throw TextFields::Unreadable();
        scalar(std::string_view(m_p, word.size()), kind);
        m_p += word.size();
    }

    // Any value, after white space.
    void value(int depth)
    {
        skipSpace();
        if (m_p == m_end)
            throw TextFields::Unreadable();
        switch (*m_p) {
        case '"': {
            ++m_p;
            Kind kind = Kind::Ascii;
            const std::string_view contents = string(kind);
            scalar(contents, kind);
            return;
        }
        case '{':
        case '[':
            container(depth);
            return;
        case 't':
            word("true", Kind::True);
            return;
        case 'f':
            word("false", Kind::False);
            return;
        case 'n':
            word("null", Kind::Null);
            return;
        default:
            number();
        }
    }

    // An object (its member names and values, in turn) or a list.
    void container(int depth)
    {
        if (depth >= kMaxDepth)
            throw TextFields::Unreadable();
        const bool isObject = *m_p == '{';
        const qsizetype at = m_nodes ? m_nodes->size() : 0;
        if (m_nodes)
            m_nodes->push_back(Node { {}, 0, isObject ? Kind::Object : Kind::Array });
        ++m_p;
        skipSpace();
        if (!take(isObject ? '}' : ']')) {
            do {
                if (isObject) {
                    skipSpace();
                    expect('"');
                    Kind kind = Kind::Ascii;
                    const std::string_view name = string(kind);
                    if (kind == Kind::Escaped)
                        throw TextFields::Unreadable(); // names are compared as written
                    scalar(name, kind);
                    skipSpace();
                    expect(':');
                }
                value(depth + 1);
                skipSpace();
            } while (take(','));
            expect(isObject ? '}' : ']');
        }
        if (m_nodes)
            (*m_nodes)[at].next = quint32(m_nodes->size());
    }

    // The rest of a string whose opening quote was taken; answers its contents and passes the closing quote.
    // `kind` becomes Utf8 when it holds a multi-byte sequence, Escaped when it holds an escape.
    std::string_view string(Kind& kind)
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
                kind = Kind::Escaped;
                escape();
                break;
            case Control:
                throw TextFields::Unreadable();
            case Lead:
                if (kind == Kind::Ascii)
                    kind = Kind::Utf8;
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
        const char* start = m_p;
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
        scalar(std::string_view(start, size_t(m_p - start)), Kind::Number);
    }

    const char* m_p;
    const char* m_end;
    QVarLengthArray<Node, 96>* m_nodes;
};

TextFields::Record::Record(std::string_view text)
{
    JsonScanner(text, &m_nodes).record();
}

size_t TextFields::valueEnd(std::string_view text, size_t from)
{
    return JsonScanner(text, nullptr).valueAt(text, from);
}

TextFields::TextFields(const Record& record, quint32 object)
    : m_record(&record)
    , m_object(object)
    , m_now(Timestamp::now())
{
}

bool TextFields::isJsonObject(std::string_view text)
{
    try {
        Record record(text);
        return true;
    } catch (const Unreadable&) {
        // Rare forms (escaped or deeply nested names) and real faults: the parser decides.
        const Json parsed = parseJson(text, false);
        return parsed.is_object();
    }
}

const TextFields::Node* TextFields::member(const char* name) const
{
    if (!m_record)
        return nullptr;
    const auto& nodes = m_record->m_nodes;
    const size_t length = std::strlen(name);
    const Node* found = nullptr;
    for (quint32 i = m_object + 1; i < nodes[m_object].next; i = nodes[i + 1].next) {
        const std::string_view key = nodes[i].text;
        if (key.size() == length && std::memcmp(key.data(), name, length) == 0) {
            if (found)
                throw Unreadable(); // which of the two counts is the tree's business
            found = &nodes[i + 1];
        }
    }
    return found && found->kind != Kind::Null ? found : nullptr;
}

QString TextFields::decode(const Node& node)
{
    switch (node.kind) {
    case Kind::Ascii:
        // The same code units as from UTF-8, allocated to size; an empty text as Qt makes it from UTF-8.
        if (node.text.empty())
            return QString::fromUtf8(node.text.data(), 0);
        return QString::fromLatin1(node.text.data(), qsizetype(node.text.size()));
    case Kind::Utf8:
        return fromUtf8(node.text);
    case Kind::Escaped:
        return fromUtf8(unescape(node.text));
    default:
        throw Unreadable();
    }
}

bool TextFields::boolean(const char* name, bool fallback) const
{
    const Node* m = member(name);
    if (!m)
        return fallback;
    if (m->kind != Kind::True && m->kind != Kind::False)
        throw Unreadable();
    return m->kind == Kind::True;
}

QString TextFields::text(const char* name, const QString& fallback) const
{
    const Node* m = member(name);
    return m ? decode(*m) : fallback;
}

std::optional<QString> TextFields::optionalText(const char* name) const
{
    const Node* m = member(name);
    if (!m)
        return std::nullopt;
    return decode(*m);
}

Timestamp TextFields::timestamp(const char* name) const
{
    const Node* m = member(name);
    if (!m)
        return m_now;
    std::optional<Timestamp> t;
    if (m->kind == Kind::Ascii)
        t = Timestamp::parse(m->text);
    else
        t = Timestamp::parse(decode(*m));
    if (!t)
        throw Unreadable();
    return *t;
}

QStringList TextFields::textList(const char* name, const QStringList& fallback) const
{
    const Node* m = member(name);
    if (!m)
        return fallback;
    if (m->kind != Kind::Array)
        throw Unreadable();
    const auto& nodes = m_record->m_nodes;
    const quint32 list = quint32(m - nodes.constData());
    qsizetype count = 0;
    for (quint32 i = list + 1; i < m->next; i = nodes[i].next)
        ++count;
    QStringList out;
    out.reserve(count);
    for (quint32 i = list + 1; i < m->next; i = nodes[i].next)
        out.push_back(decode(nodes[i]));
    return out;
}

QVarLengthArray<TextFields, 4> TextFields::objects(const char* name) const
{
    QVarLengthArray<TextFields, 4> out;
    const Node* m = member(name);
    if (!m)
        return out;
    if (m->kind != Kind::Array)
        throw Unreadable();
    const auto& nodes = m_record->m_nodes;
    const quint32 list = quint32(m - nodes.constData());
    for (quint32 i = list + 1; i < m->next; i = nodes[i].next) {
        if (nodes[i].kind != Kind::Object)
            throw Unreadable();
        out.push_back(TextFields(*m_record, i));
    }
    return out;
}
