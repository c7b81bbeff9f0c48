#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// Records, Commits and envelopes keep their member order on the wire, so every JSON value of the program is
// an ordered_json.
using Json = nlohmann::ordered_json;

inline QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline std::string toStdString(const QString& s)
{
    return s.toStdString();
}
