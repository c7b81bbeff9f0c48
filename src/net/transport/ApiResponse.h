#pragma once

#include "data/Json.h"

// The envelope of every store answer and server response.
struct ApiResponse
{
    bool success = false;
    QString message;
    Json data;

    static ApiResponse ok(Json data = nullptr) { return {true, QStringLiteral("success"), std::move(data)}; }
    static ApiResponse failure(const QString& message, Json data = nullptr) { return {false, message, std::move(data)}; }

    Json toJson() const;
    static ApiResponse fromJson(const Json& json); // throws std::runtime_error for a malformed envelope
};
