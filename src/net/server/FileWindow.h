/*
 * Adapts beast::file to the interface that basic_file_body expects. Every position is shifted by a
 * window offset and the window's length is reported as the size, so the response sends exactly the
 * bytes from offset to offset + length of the file. rangeOf parses a Range header into inclusive
 * bounds, from which a caller derives the offset and length (last - first + 1) for window. Writes
 * are refused, so this body serves downloads only.
 */
#pragma once

#include <boost/beast/core/file.hpp>
#include <boost/beast/http/basic_file_body.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

// A window of a file for the file body: the whole file, or the byte range a "Range" header asked for. Read
// from disk as it is sent, never held whole.
class FileWindow
{
public:
    using native_handle_type = boost::beast::file::native_handle_type;

    bool is_open() const { return m_file.is_open(); }
    void close(boost::system::error_code& ec) { m_file.close(ec); }
    // Opening resets the window to the whole file; if the size cannot be read, the length is 0 and
    // ec carries the error.
    void open(const char* path, boost::beast::file_mode mode, boost::system::error_code& ec)
    {
        m_file.open(path, mode, ec);
        m_offset = 0;
        m_length = ec ? 0 : m_file.size(ec);
    }
    // Meant to follow open: it narrows the window and moves the file to its first byte.
    void window(std::uint64_t offset, std::uint64_t length, boost::system::error_code& ec)
    {
        m_offset = offset;
        m_length = length;
        m_file.seek(offset, ec);
    }
    // The window's length, so prepare_payload sets Content-Length to the range's size.
    std::uint64_t size(boost::system::error_code& ec) const
    {
        ec = {};
        return m_length;
    }
    // Positions are relative to the window: at file offset 1500 in a window from 1000, pos is 500.
    std::uint64_t pos(boost::system::error_code& ec) const { return m_file.pos(ec) - m_offset; }
    void seek(std::uint64_t offset, boost::system::error_code& ec) { m_file.seek(m_offset + offset, ec); }
    // n is not clamped here. The body's reader asks for no more than size() bytes in all, which
    // keeps reads inside the window.
    std::size_t read(void* buffer, std::size_t n, boost::system::error_code& ec) const
    {
        return m_file.read(buffer, n, ec);
    }
    std::size_t write(const void*, std::size_t, boost::system::error_code& ec)
    {
        ec = make_error_code(boost::system::errc::operation_not_supported);
        return 0;
    }
    native_handle_type native_handle() const { return m_file.native_handle(); }

private:
    // mutable lets the const read call beast::file::read.
    mutable boost::beast::file m_file;
    std::uint64_t m_offset = 0;
    std::uint64_t m_length = 0;
};

using FileBody = boost::beast::http::basic_file_body<FileWindow>;

// Both bounds are inclusive.
struct ByteRange
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// A single "bytes=" range of a file of `size` bytes. nullopt: no usable range, serve the whole file; a range
// with first > last: unsatisfiable.
inline std::optional<ByteRange> rangeOf(std::string_view header, std::uint64_t size)
{
    // With size 1000: "bytes=0-499" gives {0, 499}, "bytes=-200" gives {800, 999}, "bytes=900-"
    // gives {900, 999}, "bytes=500-2000" gives {500, 999}, "bytes=1000-" gives {1, 0}, and
    // "bytes=5-3" gives nullopt.
    if (!header.starts_with("bytes="))
        return std::nullopt;
    header.remove_prefix(6);
    if (header.find(',') != std::string_view::npos)
        return std::nullopt; // several ranges: the whole file answers them all
    const auto dash = header.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
        // At most 19 digits, so n cannot overflow: 9999999999999999999 is below 2^64.
        if (text.empty() || text.size() > 19)
            return std::nullopt;
        std::uint64_t n = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + std::uint64_t(c - '0');
        }
        return n;
    };
    const std::string_view from = header.substr(0, dash);
    const std::string_view to = header.substr(dash + 1);
    const ByteRange unsatisfiable { 1, 0 };
    if (from.empty()) {
        const auto suffix = number(to);
        if (!suffix)
            return std::nullopt;
        if (*suffix == 0 || size == 0)
            return unsatisfiable;
        // A suffix longer than the file gives the whole file: "-5000" on 1000 bytes gives {0,
        // 999}.
        return ByteRange { size - std::min(*suffix, size), size - 1 };
    }
    const auto first = number(from);
    if (!first)
        return std::nullopt;
    // For an empty file, last is 0 and any first is at least the size, so the range is
    // unsatisfiable.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!to.empty()) {
        const auto end = number(to);
        if (!end || *end < *first)
            return std::nullopt;
        last = std::min(last, *end);
    }
    if (*first >= size)
        return unsatisfiable;
    return ByteRange { *first, last };
}
