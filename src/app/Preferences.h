#pragma once

#include "data/Json.h"

#include <QString>

// Small persisted settings. The text stored under a key is the JSON text {key: value}.
class Preferences
{
public:
    // The member `key` of the stored object, null when the object lacks it, `fallback` when nothing is stored.
    // Throws std::runtime_error when the stored text is not a JSON object.
    static Json get(const QString& key, const Json& fallback = nullptr);
    static void set(const QString& key, const Json& value);
};
