#include "ApiResponse.h"

#include "AppException.h"

#include <stdexcept>

Json ApiResponse::dataJson() const
{
    if (!records)
        return data;
    Json list = Json::array();
    for (const std::string& text : *records)
        list.push_back(Json::parse(text));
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
    Json head = Json::object();
    head["success"] = success;
    head["message"] = toStdString(message);
    head["data"] = nullptr;
    std::string text = head.dump();
    text.resize(text.size() - std::string_view("null}").size());
    size_t size = text.size() + 3;
    for (const std::string& record : *records)
        size += record.size() + 1;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < records->size(); ++i) {
        if (i)
            text += ',';
        text += (*records)[i];
    }
    text += "]}";
    return text;
}

ApiResponse ApiResponse::fromJson(const Json& json)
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
        r.data = *d;
    return r;
}

Json ApiResponse::outcome() const
{
    if (success)
        return dataJson();
    if (message == QLatin1String(AppException::kAuthError))
        throw AppException::authError();
    throw AppException::general(message);
}
