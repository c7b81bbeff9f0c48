#include "JsonParse.h"

#include <string>

namespace {

// The parser's own tree builder, stopped at the first list or object past the limit. The parser calls these
// members on this type directly, so hiding the base's is enough.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json>
{
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    DepthLimitedBuilder(Json& result, bool allowExceptions)
        : Builder(result, allowExceptions)
        , m_allowExceptions(allowExceptions)
    {
    }

    bool start_object(std::size_t length) { return deeper() && Builder::start_object(length); }
    bool end_object()
    {
        --m_depth;
        return Builder::end_object();
    }
    bool start_array(std::size_t length) { return deeper() && Builder::start_array(length); }
    bool end_array()
    {
        --m_depth;
        return Builder::end_array();
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool deeper()
    {
        if (++m_depth <= kJsonMaxDepth)
            return true;
        m_tooDeep = true;
        if (m_allowExceptions)
            throw Json::parse_error::create(
                101, 0, "syntax error: lists and objects nested deeper than " + std::to_string(kJsonMaxDepth), nullptr);
        return false;
    }

    int m_depth = 0;
    bool m_allowExceptions;
    bool m_tooDeep = false;
};

} // namespace

Json parseJson(std::string_view text, bool allowExceptions)
{
    Json result;
    DepthLimitedBuilder builder(result, allowExceptions);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::out_of_range& e) {
        // A number too large for a double ("1e999") is malformed input like any other.
        throw Json::parse_error::create(101, 0, e.what(), nullptr);
    }
    if (!parsed || builder.tooDeep() || builder.is_errored())
        return Json(Json::value_t::discarded);
    return result;
}
