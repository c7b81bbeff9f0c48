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

private:
    enum class Kind : quint8 { Ascii, Utf8, Escaped, Number, True, False, Null, Object, Array };
    // One value of the text, or one member name; a list or object is followed by what is inside it.
    struct Node
    {
        std::string_view text; // a string's contents without the quotes
        quint32 next; // the node after this one and everything inside it
        Kind kind;
    };

public:
    // The text of one record, checked and taken apart in one pass. The whole text must be one object, with
    // white space around it at most. Must outlive the fields read from it.
    class Record
    {
    public:
        explicit Record(std::string_view text);
        TextFields fields() const { return TextFields(*this, 0); }

    private:
        friend class TextFields;
        friend class JsonScanner;
        QVarLengthArray<Node, 96> m_nodes;
    };

    TextFields() = default; // no members at all
    // Whether the text is one JSON object, as the tree's parser would judge it.
    static bool isJsonObject(std::string_view text);
    // Where the one JSON value that starts after white space at `from` ends, checked as strictly as a record.
    // Throws Unreadable for a value the parser would have to judge (or reject).
    static size_t valueEnd(std::string_view text, size_t from);

    bool boolean(const char* name, bool fallback) const;
    QString text(const char* name, const QString& fallback = {}) const;
    std::optional<QString> optionalText(const char* name) const;
    Timestamp timestamp(const char* name) const; // absent or null: the time the reader was made
    QStringList textList(const char* name, const QStringList& fallback = {}) const;
    // The objects of a list member; absent or null gives none.
    QVarLengthArray<TextFields, 4> objects(const char* name) const;

private:
    TextFields(const Record& record, quint32 object);
    const Node* member(const char* name) const; // nullptr when absent or null
    static QString decode(const Node& node);

    const Record* m_record = nullptr;
    quint32 m_object = 0;
    Timestamp m_now;

    friend class JsonScanner;
};
