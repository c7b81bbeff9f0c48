/*
 * Converts the response envelope to and from JSON, checking only the shape that every answer must
 * have.
 */
#include "ApiResponse.h"

#include <stdexcept>

Json ApiResponse::toJson() const
{
    Json j = Json::object();
    j["success"] = success;
    j["message"] = toStdString(message);
    j["data"] = data;
    return j;
}

ApiResponse ApiResponse::fromJson(const Json& json)
{
    if (!json.is_object())
        throw std::runtime_error("response is not a JSON object");
    // Only "success" is required; a non-string "message" is ignored and a missing "data" stays
    // null, so {"success":true} gives success, an empty message and null data.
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
