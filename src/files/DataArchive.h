#pragma once

#include "data/AppException.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>

// An archive refused before anything changed: why, for the user, besides the technical message.
class ArchiveRefused : public AppException
{
public:
    enum class Reason {
        NotABackup, // not a ZIP archive, or no database in it
        Damaged, // an entry does not unpack
        UnsafeName, // an entry would land outside the data folder
        BadDatabase, // the database fails its checks
        BadRecord, // a stored record the program cannot read
        TooLarge, // it would unpack to more than it may
    };

    ArchiveRefused(Reason reason, const QString& message)
        : AppException(QString::fromLatin1(kAppException), message)
        , m_reason(reason)
    {
    }
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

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
    // failure while moving puts the old entries back. Entries outside the data set are left out. The database
    // is never taken as it comes: it must pass SQLite's integrity check and hold a plain `store` table, whose
    // rows, each a record the program can read, are copied into a database made afresh. Refusals throw
    // ArchiveRefused.
    static void extractOver(const QString& folder, const QString& databaseFile, const QString& archivePath,
                            const Placed& placed = {});
    static void extractOver(const QString& folder, const QString& databaseFile, const QByteArray& archive,
                            const Placed& placed = {});

    // An entry name that stays inside the folder: not absolute, no drive letter, no ".." segment, also when
    // "\" is read as "/".
    static bool isSafeEntryName(const QString& name);
};
