/*
 * Creates the data directory and keeps it owner-only. makePath builds missing folders one level at
 * a time with mode 0700. tighten walks a tree and narrows modes without following links. secure
 * combines the two, after first restoring the entries an interrupted import left as ".old".
 */
#include "DataFolder.h"

#include "data/AppException.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

// Recurses up to the first folder that exists, then creates each level on the way down. A folder
// made by someone else in the meantime still counts, through the final isDir check. For "/a/b/c"
// with only "/a" present, it creates "b" and then "c".
bool DataFolder::makePath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // The comparison stops the recursion at the root, whose path() is itself.
    if (parent != clean && !makePath(parent))
        return false;
    return QDir().mkdir(clean, kFolderMode) || QFileInfo(clean).isDir();
}

void DataFolder::tighten(const QString& path)
{
    const QFileInfo top(path);
    if (top.isSymLink() || !top.exists())
        return;
    if (!top.isDir()) {
        QFile::setPermissions(path, kFileMode);
        return;
    }
    QFile::setPermissions(path, kFolderMode);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        const auto wanted = info.isDir() ? kFolderMode : kFileMode;
        // Only entries with group or other bits, or with owner bits missing, are changed, so a
        // tree that is already right needs no writes.
        if ((info.permissions()
             & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOther))
            || (info.permissions() & wanted) != wanted)
            QFile::setPermissions(info.filePath(), wanted);
    }
}

void DataFolder::secure(const QString& folder, const QString& databaseFile)
{
    if (!makePath(folder))
        throw AppException::general(QStringLiteral("cannot create the data folder ") + folder);
    QFile::setPermissions(folder, kFolderMode);
    const QDir dir(folder);
    // An import stopped between putting the old data aside and moving the new in (a crash, a power cut)
    // left "<name>.old" alone: that is the user's data, so it goes back.
    for (const QString& name : { databaseFile, QString::fromLatin1(kUploads) }) {
        const QString path = dir.filePath(name);
        const QString old = path + QStringLiteral(".old");
        // Restores only when the name is fully absent, not even a dangling link, so data in place
        // is never overwritten.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink() && QFileInfo::exists(old))
            QDir().rename(old, path);
    }
    // Covers the database file and the rollback journal, WAL and shared-memory files SQLite keeps
    // beside it.
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        const QString file = dir.filePath(databaseFile + QLatin1String(suffix));
        if (QFileInfo(file).isFile())
            QFile::setPermissions(file, kFileMode);
    }
    tighten(dir.filePath(QLatin1String(kUploads)));
}
