#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads a multipart body as it arrives, in pieces of any size, without holding a part in memory: reports
// each part's header fields, then its body bytes in order, then its end.
class MultipartParser
{
public:
    struct Header
    {
        std::vector<std::pair<std::string, std::string>> fields; // as sent, in order, values trimmed
        // The value of the first field of that name, compared without regard to case.
        std::optional<std::string> value(std::string_view name) const;
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void partBegin(const Header& header) = 0; // may throw to stop the parse
        virtual void partData(std::string_view bytes) = 0;
        virtual void partEnd() = 0;
    };

    struct Error : std::runtime_error
    {
        enum Kind { Malformed, TooLarge };
        Error(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
        Kind kind;
    };

    struct Limits
    {
        std::uint64_t maxPartBytes = std::uint64_t(1) << 30; // one part's body
        std::size_t maxHeaderBytes = 16 * 1024;              // one part's header block
    };

    // The boundary of a Content-Type value of a multipart type ("multipart/form-data; boundary=x", the
    // parameter quoted or not, names compared without case); nothing when it is not multipart or has none.
    static std::optional<std::string> boundaryOf(std::string_view contentType);

    // Two constructors rather than a default argument: GCC cannot default a nested struct with member
    // initialisers inside its own enclosing class.
    explicit MultipartParser(std::string boundary);
    MultipartParser(std::string boundary, Limits limits);

    // Consumes the next bytes of the body. Throws Error for malformed input or a part over the limits; the
    // handler's calls up to that point stand. Preamble and epilogue are skipped.
    void feed(std::string_view bytes, Handler& handler);
    // The closing delimiter has been read.
    bool finished() const;
    // Throws Error(Malformed) when the body ended before the closing delimiter.
    void finish() const;

private:
    struct State; // what follows a delimiter
    bool readHeaders(std::size_t& used);
    bool readBody(std::size_t& used, Handler& handler);
    void deliver(std::string_view bytes, std::size_t& used, Handler& handler);

    std::string m_boundary; // "CRLF--" and the boundary
    Limits m_limits;
    std::string m_buffer; // what is not yet taken: a part of a header line, or what may start a delimiter
    int m_phase = 0;
    std::uint64_t m_partBytes = 0;
    std::size_t m_headerBytes = 0;
    std::size_t m_skip = 0; // bytes at the front of the buffer that are a line break, not body
    bool m_pendingBegin = false;
    Header m_header;
};
