#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Where an upload or a removal from a client may act: "uploads/<entry id>/<file name>" below the data
// directory (for a removal also an entry's whole folder), and never through a symbolic link. The database,
// its lock and every other file of the data directory stay out of reach, whatever the request names.
class AttachmentTarget
{
public:
    // The segments "uploads", id and, when given, the name; nothing unless `basePath` is exactly "uploads"
    // and the id and the name are one plain segment each (not empty, not "." or "..", no "/", "\", NUL or
    // drive form). `name` may be empty only where `allowFolder`.
    static std::optional<QStringList> segments(const QString& basePath, const QString& id, const QString& name,
                                               bool allowFolder);

    // The path of the segments below `dataDirectory` when none of its existing steps is a symbolic link and
    // every step but the last that exists is a folder; nothing otherwise.
    static std::optional<QString> resolve(const QString& dataDirectory, const QStringList& segments);

    // Opens the file of `segments` for writing (from the start or at the end), making the missing folders;
    // every step is opened without following links, so a link planted anywhere on the way, or put in place
    // meanwhile, fails the open. Gives the descriptor, or -1 with `error` set.
    static int openForWriting(const QString& dataDirectory, const QStringList& segments, bool truncate, QString& error);
};
