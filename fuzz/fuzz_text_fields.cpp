// The hand-written record reader against the full JSON parse of the same text.
//
// TextFields is kept beside the tree because it decides the start-up time of a big vault: building an
// nlohmann tree for each of 100,000 records costs most of the load (bench/startup measures it). Its promise
// is narrow, and this target holds it to it: whatever it accepts the parser accepts as an object, and every
// answer it gives is the answer JsonFields gives on the tree; where it is unsure it throws Unreadable and the
// caller reads the tree instead. isJsonObject must agree with the parser always.
//
// The parser here is the program's own, with the nesting limit; it must take what the unlimited parser takes
// up to the limit, and refuse the rest.
#include "FuzzCheck.h"
#include "data/JsonFields.h"
#include "data/JsonParse.h"
#include "data/RecordFormatError.h"
#include "data/TextFields.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The text reader's answer, or nothing when it left the member to the tree.
template<typename Read> auto fromText(Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const TextFields::Unreadable&) {
        return std::nullopt;
    }
}

// The tree's answer, or nothing when it refused the member.
template<typename Read> auto fromTree(Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const RecordFormatError&) {
        return std::nullopt;
    }
}

// An answer of the text reader must be the tree's, and the tree refuses nothing the text reader answers.
template<typename T> void agree(const std::optional<T>& text, const std::optional<T>& tree)
{
    if (text) {
        FUZZ_CHECK(tree.has_value());
        FUZZ_CHECK(*text == *tree);
    }
}

void compare(const TextFields& text, const Json& object, int depth)
{
    const JsonFields tree(object, "record");
    std::vector<std::string> names { "id", "absent" };
    for (auto it = object.begin(); it != object.end(); ++it)
        names.push_back(it.key());
    for (const std::string& key : names) {
        if (key.find('\0') != std::string::npos)
            continue;
        const char* name = key.c_str();
        for (const bool fallback : { false, true })
            agree(fromText([&] { return text.boolean(name, fallback); }),
                  fromTree([&] { return tree.boolean(name, fallback); }));
        const QString fallbackText = QStringLiteral("fallback");
        agree(fromText([&] { return text.text(name, fallbackText); }),
              fromTree([&] { return tree.text(name, fallbackText); }));
        agree(fromText([&] { return text.optionalText(name); }), fromTree([&] { return tree.optionalText(name); }));
        const QStringList fallbackList { QStringLiteral("x") };
        agree(fromText([&] { return text.textList(name, fallbackList); }),
              fromTree([&] { return tree.textList(name, fallbackList); }));

        const auto member = object.find(key);
        const bool present = member != object.end() && !member->is_null();
        if (present) // an absent time is the moment each reader was made
            agree(fromText([&] { return text.timestamp(name); }), fromTree([&] { return tree.timestamp(name); }));

        const auto objects = fromText([&] { return text.objects(name); });
        if (!objects)
            continue;
        const Json* list = fromTree([&] { return tree.list(name); }).value_or(nullptr);
        FUZZ_CHECK(present == (list != nullptr));
        if (!list) {
            FUZZ_CHECK(objects->isEmpty());
            continue;
        }
        FUZZ_CHECK(qsizetype(list->size()) == objects->size());
        for (qsizetype i = 0; i < objects->size(); ++i) {
            FUZZ_CHECK((*list)[size_t(i)].is_object());
            if (depth < 4)
                compare((*objects)[i], (*list)[size_t(i)], depth + 1);
        }
    }
}

// The nesting of a parsed value; the unlimited parser's trees of fuzz inputs are shallow enough to recurse on.
int depthOf(const Json& value)
{
    if (!value.is_structured())
        return 0;
    int deepest = 0;
    for (const Json& element : value)
        deepest = std::max(deepest, depthOf(element));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json unlimited = Json::parse(text.begin(), text.end(), nullptr, false);
    const Json parsed = parseJson(text, false);
    const bool withinLimit = !unlimited.is_discarded() && depthOf(unlimited) <= kJsonMaxDepth;
    FUZZ_CHECK(parsed.is_discarded() == !withinLimit);
    if (withinLimit)
        FUZZ_CHECK(parsed == unlimited);
    try {
        parseJson(text);
        FUZZ_CHECK(withinLimit);
    } catch (const Json::parse_error&) {
        FUZZ_CHECK(!withinLimit);
    }
    const bool object = !parsed.is_discarded() && parsed.is_object();
    FUZZ_CHECK(TextFields::isJsonObject(text) == object);

    std::optional<TextFields::Record> record;
    try {
        record.emplace(text);
    } catch (const TextFields::Unreadable&) {
        return 0;
    }
    FUZZ_CHECK(object); // it never reads what the parser refuses
    compare(record->fields(), parsed, 0);
    return 0;
}
