#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>

// The ZIP archive of the data set: the database file at the top level, and "uploads/<entry id>/" with the
// entry's files. Backup writes it, import unpacks it over a data directory. Both block; callers run them on
// a worker thread. Failures throw AppException.
class DataArchive
{
public:
    // "<display name>-<year>-<month>-<day>.zip", the numbers without leading zeros.
    static QString backupName(const QString& displayName, const QDate& date);

    // Writes the archive of `folder`'s data set to `zipPath`, which must not exist yet. The database goes in
    // as a consistent snapshot, whatever another connection is doing; the archive appears whole (mode 0600)
    // or not at all.
    static void write(const QString& folder, const QString& databaseFile, const QString& zipPath);

    // Called with each top-level name of the data set once its new content is in place.
    using Placed = std::function<void(const QString& name)>;

    // Unpacks an archive over the data set of `folder`. Everything is checked and unpacked beside the data
    // first, so an unreadable archive, a hostile entry name, a broken entry or a full disk changes nothing;
    // only then do the old entries step aside as "<name>.old", the new ones move in and the old ones go. A
    // failure while moving puts the old entries back. Entries outside the data set are left out.
    static void extractOver(const QString& folder, const QString& databaseFile, const QString& archivePath,
                            const Placed& placed = {});
    static void extractOver(const QString& folder, const QString& databaseFile, const QByteArray& archive,
                            const Placed& placed = {});

    // An entry name that stays inside the folder: not absolute, no drive letter, no ".." segment, also when
    // "\" is read as "/".
    static bool isSafeEntryName(const QString& name);
};
