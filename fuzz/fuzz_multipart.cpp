// The multipart reader fed in pieces must report what it reports for the whole body at once.
//
// Input: the boundary, a line feed, one byte n, n bytes of piece sizes (each 1 to 256, used in turn), the body.
#include "FuzzCheck.h"
#include "net/server/MultipartParser.h"

#include <string>
#include <vector>

namespace {

// The events in order, a part's bytes joined, and how the body ended.
struct Recorder : MultipartParser::Handler
{
    std::vector<std::string> events;
    bool inPart = false;
    size_t delivered = 0;

    void partBegin(const MultipartParser::Header& header) override
    {
        FUZZ_CHECK(!inPart);
        inPart = true;
        std::string event = "begin";
        for (const auto& [name, value] : header.fields) {
            FUZZ_CHECK(!name.empty());
            FUZZ_CHECK(header.value(name).has_value());
            event += '\n' + name + ':' + value;
        }
        events.push_back(event);
    }
    void partData(std::string_view bytes) override
    {
        FUZZ_CHECK(inPart);
        FUZZ_CHECK(!bytes.empty());
        delivered += bytes.size();
        if (events.back().starts_with("data "))
            events.back().append(bytes);
        else
            events.push_back("data " + std::string(bytes));
    }
    void partEnd() override
    {
        FUZZ_CHECK(inPart);
        inPart = false;
        events.push_back("end");
    }
};

std::vector<std::string> run(const std::string& boundary, std::string_view body, const std::vector<size_t>& pieces)
{
    MultipartParser::Limits limits;
    limits.maxPartBytes = 2000;
    limits.maxHeaderBytes = 300;
    MultipartParser parser(boundary, limits);
    Recorder recorder;
    std::string end;
    try {
        size_t at = 0;
        for (size_t i = 0; at < body.size(); ++i) {
            const size_t piece = pieces.empty() ? body.size() : pieces[i % pieces.size()];
            parser.feed(body.substr(at, piece), recorder);
            at += std::min(piece, body.size() - at);
        }
        end = parser.finished() ? "finished" : "unfinished";
        try {
            parser.finish();
            FUZZ_CHECK(parser.finished());
        } catch (const MultipartParser::Error& error) {
            FUZZ_CHECK(!parser.finished() && error.kind == MultipartParser::Error::Malformed);
        }
    } catch (const MultipartParser::Error& error) {
        end = error.kind == MultipartParser::Error::TooLarge ? "TooLarge" : "Malformed";
        // Bytes of the refused part may go out before the refusal, as many as the pieces let through.
        if (!recorder.events.empty() && recorder.events.back().starts_with("data "))
            recorder.events.pop_back();
    }
    FUZZ_CHECK(recorder.delivered <= body.size());
    recorder.events.push_back(end);
    return recorder.events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    if (lineEnd == std::string_view::npos || lineEnd == 0 || lineEnd + 1 >= input.size())
        return 0;
    const std::string boundary(input.substr(0, lineEnd));
    const auto fromHeader = MultipartParser::boundaryOf(boundary);
    FUZZ_CHECK(!fromHeader || !fromHeader->empty());

    std::string_view rest = input.substr(lineEnd + 1);
    const size_t count = std::min<size_t>(static_cast<unsigned char>(rest.front()), rest.size() - 1);
    std::vector<size_t> pieces;
    for (size_t i = 0; i < count; ++i)
        pieces.push_back(size_t(static_cast<unsigned char>(rest[1 + i])) + 1);
    const std::string_view body = rest.substr(1 + count);

    const auto whole = run(boundary, body, {});
    FUZZ_CHECK(run(boundary, body, pieces) == whole);
    FUZZ_CHECK(run(boundary, body, { 1 }) == whole);
    return 0;
}
