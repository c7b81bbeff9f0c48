#pragma once

#include "Timestamp.h"

#include <QStringList>
#include <QVarLengthArray>
#include <optional>
#include <string_view>

// Typed reading of the members of one record straight from its JSON text, with the same answers as
// JsonFields gives for the parsed text, but without building the tree: loading a big vault spends most of its
// time on the trees otherwise. It reads only what it can read exactly as the tree would; for anything else
// (text that is not JSON, a member of an unexpected type, a member named twice or with escapes in its name,
// deep nesting) it throws Unreadable, and the caller converts through the tree, which also gives the error.
class TextFields
{
public:
    struct Unreadable
    {
    };

    // The whole text must be one object, with white space around it at most.
    static TextFields ofText(std::string_view text);
    // Whether the text is one JSON object, as the tree's parser would judge it.
    static bool isJsonObject(std::string_view text);

    bool boolean(const char* name, bool fallback) const;
    QString text(const char* name, const QString& fallback = {}) const;
    std::optional<QString> optionalText(const char* name) const;
    Timestamp timestamp(const char* name) const; // absent or null: the time the reader was made
    QStringList textList(const char* name, const QStringList& fallback = {}) const;

    // The objects of a list member, for ofObject(); absent or null gives none.
    QVarLengthArray<std::string_view, 4> objects(const char* name) const;
    // One of the objects() of a text.
    static TextFields ofObject(std::string_view object);

private:
    enum class Kind : char { String, EscapedString, Number, True, False, Null, Object, Array };
    struct Member
    {
        std::string_view name;
        std::string_view value; // strings without their quotes
        Kind kind;
    };

    TextFields();
    const Member* member(const char* name) const; // nullptr when absent or null

    QVarLengthArray<Member, 16> m_members;
    Timestamp m_now;

    friend class JsonScanner;
};
