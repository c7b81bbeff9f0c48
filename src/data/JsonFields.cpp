/*
 * Reads typed members from one record object and throws RecordFormatError with the record type,
 * the member name and the type found. The reader holds a reference to the object, so the object
 * must outlive it. It takes the current time once, at construction, so every missing timestamp it
 * reads gets that same time.
 */
#include "JsonFields.h"

#include "RecordFormatError.h"

JsonFields::JsonFields(const Json& object, const char* recordType)
    : m_object(object)
    , m_recordType(recordType)
    , m_now(Timestamp::now())
{
    if (!object.is_object())
        throw RecordFormatError(std::string(recordType) + ": expected a JSON object, got " + object.type_name());
}

const Json* JsonFields::member(const char* name) const
{
    auto it = m_object.find(name);
    if (it == m_object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void JsonFields::wrongType(const char* name, const char* expected) const
{
    // Only called after member has found the name, so at finds it here too.
    throw RecordFormatError(std::string(m_recordType) + ": member \"" + name + "\" must be " + expected + ", got "
                            + m_object.at(name).type_name());
}

bool JsonFields::boolean(const char* name, bool fallback) const
{
    const Json* v = member(name);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        wrongType(name, "a boolean");
    return v->get<bool>();
}

QString JsonFields::text(const char* name, const QString& fallback) const
{
    const Json* v = member(name);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongType(name, "a text");
    return toQString(v->get_ref<const std::string&>());
}

std::optional<QString> JsonFields::optionalText(const char* name) const
{
    const Json* v = member(name);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(name, "a text");
    return toQString(v->get_ref<const std::string&>());
}

qint64 JsonFields::integer(const char* name, qint64 fallback) const
{
    const Json* v = member(name);
    if (!v)
        return fallback;
    if (!v->is_number_integer())
        wrongType(name, "an integer");
    // An integer held as unsigned is read as quint64 and then converted, because nlohmann keeps
    // unsigned and signed integers apart.
    return v->is_number_unsigned() ? qint64(v->get<quint64>()) : v->get<qint64>();
}

Timestamp JsonFields::timestamp(const char* name) const
{
    const Json* v = member(name);
    if (!v)
        return m_now;
    if (!v->is_string())
        wrongType(name, "an ISO-8601 text");
    auto t = Timestamp::parse(toQString(v->get_ref<const std::string&>()));
    // A text that Timestamp::parse rejects throws with the offending text, unlike an absent
    // member, which falls back to m_now.
    if (!t)
        throw RecordFormatError(std::string(m_recordType) + ": member \"" + name
                                + "\" is not an ISO-8601 date: " + v->get<std::string>());
    return *t;
}

QStringList JsonFields::textList(const char* name, const QStringList& fallback) const
{
    const Json* v = member(name);
    if (!v)
        return fallback;
    if (!v->is_array())
        wrongType(name, "a list of texts");
    QStringList out;
    out.reserve(qsizetype(v->size()));
    // One non-text element makes the whole member fail; no partial list is returned.
    for (const Json& e : *v) {
        if (!e.is_string())
            throw RecordFormatError(std::string(m_recordType) + ": member \"" + name + "\" must hold only texts, found "
                                    + e.type_name());
        out.push_back(toQString(e.get_ref<const std::string&>()));
    }
    return out;
}

const Json* JsonFields::list(const char* name) const
{
    // The pointer points into the record object and is valid only as long as that object.
    const Json* v = member(name);
    if (v && !v->is_array())
        wrongType(name, "a list");
    return v;
}
