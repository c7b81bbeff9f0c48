/*
 * Parses a multipart body that arrives in chunks of any size, keeping in m_buffer only an
 * unfinished header line or bytes that might still begin a delimiter. feed appends the new bytes,
 * then runs readHeaders or readBody by phase until one of them returns false for lack of data, and
 * only then erases what they consumed. readBody finds "CRLF--boundary", asks State::after what
 * follows it, and hands body bytes to deliver, which drops the line break counted in m_skip and
 * checks the part size limit. Any exception leaves the parser Failed. boundaryOf reads the
 * boundary from a Content-Type value before a parser is built.
 */
#include "MultipartParser.h"

#include <algorithm>

namespace {

// Preamble and Body both go through readBody. Only Body bytes reach the handler, and only a Body
// is closed with partEnd. Failed is never left.
enum Phase { Preamble, Headers, Body, Done, Failed };

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// What follows "CRLF--boundary" at the front of a text, once enough of it has arrived.
struct MultipartParser::State
{
    enum Kind { NeedMore, Close, Next, NotDelimiter };
    Kind kind;
    std::size_t length = 0; // of the delimiter line from its CRLF, for Close and Next

    // `text` starts at a match and `delimiter` is the match's length. With boundary "x", the
    // delimiter "\r\n--x" has length 5. Then "\r\n--x--" gives Close with length 7, and "\r\n--x
    // \r\n" gives one blank and Next with length 5+1+2=8.
    static State after(std::string_view text, std::size_t delimiter, std::size_t maxPadding)
    {
        std::string_view rest = text.substr(delimiter);
        if (rest.starts_with("--"))
            return { Close, delimiter + 2 };
        // A single "-" may be the first half of "--".
        if (rest == "-")
            return { NeedMore };
        std::size_t blanks = 0;
        while (blanks < rest.size() && isBlank(rest[blanks]))
            ++blanks;
        // Transport padding is never held without bound; a long run of blanks fails however it arrives.
        if (blanks > maxPadding)
            throw Error(Error::TooLarge, "multipart: transport padding too long");
        // Only blanks so far, or blanks and a final CR, so the line break may still come.
        if (blanks == rest.size() || (rest[blanks] == '\r' && blanks + 1 == rest.size()))
            return { NeedMore };
        // rest[blanks + 1] is in range because the case of a CR as the last byte has already
        // returned.
        if (rest[blanks] == '\r' && rest[blanks + 1] == '\n')
            return { Next, delimiter + blanks + 2 };
        // For example "\r\n--xy": the boundary is only a prefix of longer text, so readBody
        // searches again one byte further on.
        return { NotDelimiter };
    }
};

std::optional<std::string> MultipartParser::Header::value(std::string_view name) const
{
    for (const auto& [key, text] : fields) {
        if (equalsNoCase(key, name))
            return text;
    }
    return std::nullopt;
}

std::optional<std::string> MultipartParser::boundaryOf(std::string_view contentType)
{
    const std::size_t semicolon = contentType.find(';');
    const std::string_view type = trimmed(contentType.substr(0, semicolon));
    // A size of at most 10 also refuses "multipart/" with no subtype.
    if (type.size() <= 10 || !equalsNoCase(type.substr(0, 10), "multipart/"))
        return std::nullopt;
    std::string_view rest
        = semicolon == std::string_view::npos ? std::string_view() : contentType.substr(semicolon + 1);
    while (!rest.empty()) {
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = trimmed(rest.substr(0, equals));
        rest = rest.substr(equals + 1);
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
        std::string value;
        // Inside quotes a backslash takes the next character as it is, so \" does not end the
        // value.
        if (rest.starts_with('"')) {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                if (rest[i] == '\\' && i + 1 < rest.size())
                    ++i;
                value.push_back(rest[i]);
            }
            if (i == rest.size())
                return std::nullopt; // the quote is never closed
            rest = rest.substr(i + 1);
            const std::size_t next = rest.find(';');
            // Only blanks may stand between the closing quote and the next ";".
            if (!trimmed(rest.substr(0, next)).empty())
                return std::nullopt;
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        } else {
            const std::size_t next = rest.find(';');
            value = std::string(trimmed(rest.substr(0, next)));
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        }
        // The first parameter named boundary decides the result. Any parameter after it is never
        // read.
        if (equalsNoCase(name, "boundary")) {
            const bool clean = std::none_of(value.begin(), value.end(),
                                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
            if (value.empty() || !clean)
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

MultipartParser::MultipartParser(std::string boundary)
    : MultipartParser(std::move(boundary), Limits())
{
}

MultipartParser::MultipartParser(std::string boundary, Limits limits)
    : m_boundary("\r\n--" + boundary)
    , m_limits(limits)
    // The first delimiter may open the body without a line break before it: start as if one had come.
    , m_buffer("\r\n")
    , m_phase(Preamble)
{
    // Checks the argument, which is still intact because the member was built from a copy of it.
    if (boundary.empty())
        throw Error(Error::Malformed, "multipart: empty boundary");
}

bool MultipartParser::finished() const
{
    return m_phase == Done;
}

void MultipartParser::finish() const
{
    if (m_phase != Done)
        throw Error(Error::Malformed, "multipart: the body ends before its closing delimiter");
}

void MultipartParser::feed(std::string_view bytes, Handler& handler)
{
    if (m_phase == Failed)
        throw Error(Error::Malformed, "multipart: the body was refused before");
    // Bytes after the closing delimiter are the epilogue and are ignored.
    if (m_phase == Done)
        return; // the epilogue
    try {
        m_buffer.append(bytes);
        std::size_t used = 0;
        bool progress = true;
        while (progress && m_phase != Done)
            progress = m_phase == Headers ? readHeaders(used) : readBody(used, handler);
        // Erasing only after the loop keeps the readers' string_views into m_buffer valid while
        // they run.
        m_buffer.erase(0, used);
        if (m_phase == Done)
            m_buffer.clear();
    } catch (...) {
        m_phase = Failed;
        m_buffer.clear();
        throw;
    }
}

bool MultipartParser::readHeaders(std::size_t& used)
{
    const std::string_view text = std::string_view(m_buffer).substr(used);
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
        // Whatever is still to come belongs to the block as well.
        if (m_headerBytes + text.size() > m_limits.maxHeaderBytes)
            throw Error(Error::TooLarge, "multipart: part header block too large");
        return false;
    }
    m_headerBytes += end + 2;
    if (m_headerBytes > m_limits.maxHeaderBytes)
        throw Error(Error::TooLarge, "multipart: part header block too large");
    const std::string_view line = text.substr(0, end);
    used += end + 2;
    // The first CRLF ends the line, so a bare CR or LF can still remain inside it.
    if (line.find_first_of("\r\n") != std::string_view::npos)
        throw Error(Error::Malformed, "multipart: stray line break in a part header");
    if (line.empty()) {
        // The body starts here; its end is found by "CRLF--boundary", of which this line break may be the
        // first half when the part has no body at all.
        used -= 2;
        m_skip = 2;
        m_phase = Body;
        m_partBytes = 0;
        m_pendingBegin = true;
        return true;
    }
    // A folded line is joined to the previous field's value with one space.
    if (isBlank(line.front())) {
        if (m_header.fields.empty())
            throw Error(Error::Malformed, "multipart: continuation line without a field");
        std::string& value = m_header.fields.back().second;
        const std::string_view more = trimmed(line);
        if (!more.empty()) {
            if (!value.empty())
                value.push_back(' ');
            value.append(more);
        }
        return true;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        throw Error(Error::Malformed, "multipart: part header line without a colon");
    const std::string_view name = line.substr(0, colon);
    const bool token = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    if (!token)
        throw Error(Error::Malformed, "multipart: bad part header name");
    m_header.fields.emplace_back(std::string(name), std::string(trimmed(line.substr(colon + 1))));
    return true;
}

bool MultipartParser::readBody(std::size_t& used, Handler& handler)
{
    // partBegin waits until readBody runs, inside feed's try block.
    if (m_pendingBegin) {
        m_pendingBegin = false;
        handler.partBegin(m_header);
    }
    const std::string_view text = std::string_view(m_buffer).substr(used);
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(m_boundary, from);
        if (at == std::string_view::npos) {
            // Hold back what could still become the start of a delimiter.
            const std::size_t keep = std::min(text.size(), m_boundary.size() - 1);
            deliver(text.substr(0, text.size() - keep), used, handler);
            return false;
        }
        // The header limit also bounds the transport padding after a delimiter.
        const State state = State::after(text.substr(at), m_boundary.size(), m_limits.maxHeaderBytes);
        if (state.kind == State::NotDelimiter) {
            from = at + 1;
            continue;
        }
        // On NeedMore the body before the match is still delivered, and the delimiter's start
        // stays buffered.
        deliver(text.substr(0, at), used, handler);
        if (state.kind == State::NeedMore)
            return false;
        used += state.length;
        // The first delimiter ends the preamble, not a part.
        if (m_phase == Body)
            handler.partEnd();
        // In an empty body the two skipped bytes belong to the delimiter, so m_skip is still 2
        // here and must be cleared.
        m_skip = 0;
        m_header = {};
        m_headerBytes = 0;
        m_phase = state.kind == State::Close ? Done : Headers;
        return true;
    }
}

void MultipartParser::deliver(std::string_view bytes, std::size_t& used, Handler& handler)
{
    used += bytes.size();
    // A skip can span two calls when a hold-back leaves fewer than two bytes to deliver.
    const std::size_t skip = std::min(m_skip, bytes.size());
    bytes.remove_prefix(skip);
    m_skip -= skip;
    if (m_phase != Body || bytes.empty())
        return; // the preamble goes
    // Comparing against the remaining room avoids overflowing the sum, because m_partBytes never
    // exceeds maxPartBytes.
    if (bytes.size() > m_limits.maxPartBytes - m_partBytes)
        throw Error(Error::TooLarge, "multipart: part too large");
    m_partBytes += bytes.size();
    handler.partData(bytes);
}
