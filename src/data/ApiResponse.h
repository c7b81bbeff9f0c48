#pragma once

#include "Json.h"
#include "RecordTexts.h"

#include <functional>
#include <memory>
#include <string_view>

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
    // The same text handed to `sink` in pieces, in order, never joined: a load's record texts as they are.
    void writeJsonText(const std::function<void(std::string_view)>& sink) const;
    static ApiResponse fromJson(Json json); // throws std::runtime_error for a malformed envelope
    // An envelope's text read as fromJson reads its tree. With `keepRecordTexts`, a "data" list is kept as the
    // texts of its elements (in `records`) instead of a tree, for a reader that converts them one at a time;
    // the text is checked as strictly as the tree's parser checks it either way.
    static ApiResponse fromJsonText(std::string_view text, bool keepRecordTexts = false);

    // The caller's view of the answer: `data` on success; otherwise throws AppException, of type "AuthError"
    // when the server refused the auth code.
    Json outcome() const;
};
