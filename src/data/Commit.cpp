#include "Commit.h"

#include "JsonFields.h"

Json Commit::toJson() const
{
    Json j = Json::object();
    j["commitId"] = toStdString(commitId);
    j["lastCommitId"] = toStdString(lastCommitId);
    j["nodeId"] = toStdString(nodeId);
    j["name"] = toStdString(name);
    j["action"] = toStdString(action);
    j["params"] = params;
    return j;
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
    if (auto p = json.find("params"); p != json.end())
        c.params = *p;
    return c;
}
