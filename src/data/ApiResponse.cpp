/*
 * Converts the response envelope between its JSON tree, its text and the AppException a failure
 * becomes. A load's records can travel as a shared list of their unparsed JSON texts: splitRecords
 * cuts them out of incoming text, writeJsonText and toJsonText splice them back in, and dataJson
 * parses them only when a tree is wanted. Text that splitRecords declines is parsed whole, so both
 * paths accept the same input.
 */
#include "ApiResponse.h"

#include "AppException.h"
#include "JsonParse.h"
#include "TextFields.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

size_t skipSpace(std::string_view text, size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
        ++at;
    return at;
}

// Consumes `c` after any whitespace, or throws Unreadable, which splitRecords turns into nullopt.
void expect(std::string_view text, size_t& at, char c)
{
    at = skipSpace(text, at);
    if (at == text.size() || text[at] != c)
        throw TextFields::Unreadable();
    ++at;
}

// Like expect, but a missing `c` is an answer rather than a fault: it decides whether a list or
// object goes on.
bool take(std::string_view text, size_t& at, char c)
{
    at = skipSpace(text, at);
    if (at == text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// An envelope whose "data" list is cut into the texts of its elements, each checked as the parser would check
// it but not taken apart; the other members are parsed as usual. Nullopt when the parser has to judge the text:
// a member name that is escaped or repeated, a form the record reader leaves to the parser, or a fault.
std::optional<ApiResponse> splitRecords(std::string_view text)
{
    try {
        Json members = Json::object();
        std::shared_ptr<RecordTexts> records;
        std::vector<std::string_view> names;
        size_t at = 0;
        expect(text, at, '{');
        if (!take(text, at, '}')) {
            do {
                at = skipSpace(text, at);
                if (at == text.size() || text[at] != '"')
                    throw TextFields::Unreadable();
                const size_t nameEnd = TextFields::valueEnd(text, at);
                // For `"ab"` starting at 0 with valueEnd 4, this is substr(1, 2), the bare name
                // ab.
                const std::string_view name = text.substr(at + 1, nameEnd - at - 2);
                // An escaped name could decode to something else, and for a repeated name it is
                // the parser's rule which value stands, so both go to the full parse.
                if (name.find('\\') != std::string_view::npos
                    || std::find(names.begin(), names.end(), name) != names.end())
                    throw TextFields::Unreadable();
                names.push_back(name);
                at = nameEnd;
                expect(text, at, ':');
                at = skipSpace(text, at);
                // Only a "data" member that holds a list is split; any other "data" value, such as
                // null, is parsed below like the other members.
                if (name == "data" && at < text.size() && text[at] == '[') {
                    records = std::make_shared<RecordTexts>();
                    ++at;
                    if (!take(text, at, ']')) {
                        do {
                            const size_t start = skipSpace(text, at);
                            at = TextFields::valueEnd(text, start);
                            // Each element's text is kept as written; e.g. [{"a":1}, {"b":2}]
                            // gives the texts {"a":1} and {"b":2}.
                            records->emplace_back(text.substr(start, at - start));
                        } while (take(text, at, ','));
                        expect(text, at, ']');
                    }
                    // In a do-while, continue jumps to the condition, so the comma after the list
                    // is still taken.
                    continue;
                }
                const size_t end = TextFields::valueEnd(text, at);
                members[std::string(name)] = parseJson(text.substr(at, end - at));
                at = end;
            } while (take(text, at, ','));
            expect(text, at, '}');
        }
        // Anything after the closing brace, such as a second object, leaves the judgement to the
        // parser.
        if (skipSpace(text, at) != text.size())
            throw TextFields::Unreadable();
        // When "data" was split, `members` lacks it, so response.data stays null and `records`
        // takes its place.
        ApiResponse response = ApiResponse::fromJson(std::move(members));
        response.records = std::move(records);
        return response;
    } catch (const TextFields::Unreadable&) {
        return std::nullopt;
    }
}

} // namespace

Json ApiResponse::dataJson() const
{
    if (!records)
        return data;
    Json list = Json::array();
    for (const std::string& text : *records)
        list.push_back(parseJson(text));
    return list;
}

RecordTexts* ApiResponse::recordsToConsume()
{
    // okRecords made the texts as a mutable object: the sole owner may change them.
    if (!records || records.use_count() != 1)
        return nullptr;
    return const_cast<RecordTexts*>(records.get());
}

Json ApiResponse::toJson() const
{
    Json j = Json::object();
    j["success"] = success;
    j["message"] = toStdString(message);
    j["data"] = dataJson();
    return j;
}

std::string ApiResponse::toJsonText() const
{
    if (!records)
        return toJson().dump();
    size_t size = 0;
    // The first pass only measures, so the second fills a string reserved once instead of
    // regrowing it through a large load.
    writeJsonText([&size](std::string_view piece) { size += piece.size(); });
    std::string text;
    text.reserve(size);
    writeJsonText([&text](std::string_view piece) { text += piece; });
    return text;
}

void ApiResponse::writeJsonText(const std::function<void(std::string_view)>& sink) const
{
    if (!records) {
        sink(toJson().dump());
        return;
    }
    Json head = Json::object();
    head["success"] = success;
    head["message"] = toStdString(message);
    head["data"] = nullptr;
    std::string text = head.dump();
    // The head's dump ends with the null of "data" and the closing brace; cutting those five
    // characters leaves it ending in "data": so the record list can follow, closed by "]}".
    text.resize(text.size() - std::string_view("null}").size());
    text += '[';
    sink(text);
    for (size_t i = 0; i < records->size(); ++i) {
        if (i)
            sink(",");
        sink((*records)[i]);
    }
    sink("]}");
}

ApiResponse ApiResponse::fromJson(Json json)
{
    if (!json.is_object())
        throw std::runtime_error("response is not a JSON object");
    auto success = json.find("success");
    if (success == json.end() || !success->is_boolean())
        throw std::runtime_error("response has no boolean \"success\"");
    ApiResponse r;
    r.success = success->get<bool>();
    if (auto m = json.find("message"); m != json.end() && m->is_string())
        r.message = toQString(m->get_ref<const std::string&>());
    if (auto d = json.find("data"); d != json.end())
        r.data = std::move(*d);
    return r;
}

ApiResponse ApiResponse::fromJsonText(std::string_view text, bool keepRecordTexts)
{
    if (keepRecordTexts) {
        // When the split declines, the whole text is parsed, so any fault is reported by the
        // parser.
        if (std::optional<ApiResponse> split = splitRecords(text))
            return std::move(*split);
    }
    return fromJson(parseJson(text));
}

Json ApiResponse::outcome() const
{
    if (success)
        return dataJson();
    // The failure type comes only from the message text: a message equal to kAuthError becomes an
    // auth error, anything else a general error carrying the message.
    if (message == QLatin1String(AppException::kAuthError))
        throw AppException::authError();
    throw AppException::general(message);
}
