/*
 * Each preference is kept in QSettings under its own name as the JSON text of a one-member object,
 * so set("a", 1) stores {"a":1}.
 */
#include "Preferences.h"

#include "data/JsonParse.h"

#include <QSettings>
#include <stdexcept>

Json Preferences::get(const QString& key, const Json& fallback)
{
    QSettings settings;
    const QVariant stored = settings.value(key);
    if (!stored.isValid())
        return fallback;
    const std::string text = stored.toString().toStdString();
    Json object = parseJson(text, false);
    if (!object.is_object())
        throw std::runtime_error("preference " + key.toStdString() + " is not a JSON object");
    auto it = object.find(key.toStdString());
    // A parsed object without the member gives null, not the fallback.
    return it == object.end() ? Json() : *it;
}

void Preferences::set(const QString& key, const Json& value)
{
    Json object = Json::object();
    object[key.toStdString()] = value;
    QSettings settings;
    settings.setValue(key, QString::fromStdString(object.dump()));
}
