#pragma once

#include "Json.h"
#include "Timestamp.h"

#include <QStringList>
#include <optional>

// Typed reading of the members of one record object. An absent or null member gives the default; a member
// of another type throws RecordFormatError naming the record type and the member.
class JsonFields
{
public:
    JsonFields(const Json& object, const char* recordType);

    bool boolean(const char* name, bool fallback) const;
    QString text(const char* name, const QString& fallback = {}) const;
    std::optional<QString> optionalText(const char* name) const;
    qint64 integer(const char* name, qint64 fallback) const;
    Timestamp timestamp(const char* name) const; // absent or null: the time the reader was made
    QStringList textList(const char* name, const QStringList& fallback = {}) const;
    const Json* list(const char* name) const; // nullptr when absent or null

private:
    const Json* member(const char* name) const;
    [[noreturn]] void wrongType(const char* name, const char* expected) const;

    const Json& m_object;
    const char* m_recordType;
    Timestamp m_now;
};

inline Json toJsonList(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& s : list)
        array.push_back(toStdString(s));
    return array;
}
