/*
 * Converts change notices to and from JSON. A batch may carry its records as JSON texts, which
 * paramsJson parses on demand and toText splices into the output unparsed.
 */
#include "Commit.h"

#include "JsonFields.h"

namespace {

Json head(const Commit& c)
{
    Json j = Json::object();
    j["commitId"] = toStdString(c.commitId);
    j["lastCommitId"] = toStdString(c.lastCommitId);
    j["nodeId"] = toStdString(c.nodeId);
    j["name"] = toStdString(c.name);
    j["action"] = toStdString(c.action);
    return j;
}

} // namespace

Json Commit::paramsJson() const
{
    if (!recordTexts)
        return params;
    Json list = Json::array();
    for (const std::string& text : *recordTexts)
        list.push_back(Json::parse(text));
    return list;
}

Json Commit::toJson() const
{
    Json j = head(*this);
    j["params"] = paramsJson();
    return j;
}

std::string Commit::toText() const
{
    if (!recordTexts)
        return toJson().dump();
    // The members in toJson's order, "params" last: the list is spliced from the texts as dump() writes it.
    std::string text = head(*this).dump();
    // The 12 covers the 11 characters of ,"params":[ and the closing "]}" less the dropped brace;
    // the +1 per record counts its comma.
    size_t size = text.size() + 12;
    for (const std::string& record : *recordTexts)
        size += record.size() + 1;
    text.reserve(size);
    text.pop_back(); // the closing brace
    text += ",\"params\":[";
    for (size_t i = 0; i < recordTexts->size(); ++i) {
        if (i > 0)
            text += ',';
        text += (*recordTexts)[i];
    }
    text += "]}";
    return text;
}

Commit Commit::fromJson(const Json& json)
{
    JsonFields f(json, "commit");
    Commit c;
    c.commitId = f.text("commitId");
    c.lastCommitId = f.text("lastCommitId");
    c.nodeId = f.text("nodeId");
    c.name = f.text("name");
    c.action = f.text("action");
    // A missing "params" stays null; reading never fills recordTexts.
    if (auto p = json.find("params"); p != json.end())
        c.params = *p;
    return c;
}
