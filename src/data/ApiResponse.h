#pragma once

#include "Json.h"
#include "RecordTexts.h"

#include <memory>

// The envelope of every store answer and server response.
struct ApiResponse
{
    bool success = false;
    QString message;
    Json data;
    // A load answers with the records' JSON texts in place of `data`; they are spliced into the envelope's
    // text unparsed.
    std::shared_ptr<const RecordTexts> records;
    // The record texts for a reader that converts them and lets each go as it goes, so that a big load is not
    // held twice; null when another copy of this answer still shares them (they stay for it, read-only).
    RecordTexts* recordsToConsume();
    // Rows a load left out because their text is not a JSON object; they stay stored. Not part of the
    // envelope's text.
    size_t skippedRecords = 0;
    QString skippedReason;

    static ApiResponse ok(Json data = nullptr) { return { true, QStringLiteral("success"), std::move(data) }; }
    static ApiResponse okRecords(RecordTexts records)
    {
        return { true, QStringLiteral("success"), nullptr, std::make_shared<RecordTexts>(std::move(records)) };
    }
    static ApiResponse failure(const QString& message, Json data = nullptr)
    {
        return { false, message, std::move(data) };
    }

    // `data`, or the records parsed into a list.
    Json dataJson() const;
    Json toJson() const;
    std::string toJsonText() const;
    static ApiResponse fromJson(const Json& json); // throws std::runtime_error for a malformed envelope

    // The caller's view of the answer: `data` on success; otherwise throws AppException, of type "AuthError"
    // when the server refused the auth code.
    Json outcome() const;
};
