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

    explicit MultipartParser(std::string boundary, Limits limits = {});

    // Consumes the next bytes of the body. Throws Error for malformed input or a part over the limits; the
    // handler's calls up to that point stand. Preamble and epilogue are skipped.
    void feed(std::string_view bytes, Handler& handler);
    // The closing delimiter has been read.
    bool finished() const;
    // Throws Error(Malformed) when the body ended before the closing delimiter.
    void finish() const;

private:
    // Implementation's state.
    struct State;
    std::string m_boundary;
    Limits m_limits;
    std::string m_buffer;
    int m_phase = 0;
    std::uint64_t m_partBytes = 0;
    Header m_header;
};
