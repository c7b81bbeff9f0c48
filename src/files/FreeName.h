#pragma once

#include <QString>
#include <optional>

// A file name that is not yet taken in a folder: "a.txt", then "a_1.txt", "a_2.txt"; "a_9.txt" goes on
// to "a_10.txt".
class FreeName
{
public:
    // The name itself when the folder has no such entry, else the first free one of the sequence; nothing
    // when the name is taken and does not split into exactly one base and one extension.
    static std::optional<QString> in(const QString& folder, const QString& name);

    // The name after `name` in the sequence, or nothing when it has not exactly one ".".
    static std::optional<QString> next(const QString& name);
};
