/*
 * Makes a private staging folder and holds an exclusive flock on a lock file inside it for as long
 * as the object lives. The lock goes when its descriptor is closed or the process dies, and that
 * is what marks a folder as abandoned. removeStale tries the same lock without waiting and deletes
 * each folder it can lock. With lockless it also deletes a folder that has no lock file and is
 * more than a minute old. removeLeftovers sweeps every prefix in the data folder and the backup
 * prefix in the archive folders.
 */
#include "StagingFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A folder without the lock file is taken for a leftover only once it is older than this: a folder being made
// gets its lock file at once.
constexpr qint64 kLocklessAgeMs = 60 * 1000;

// O_NOFOLLOW makes open fail on a symbolic link named like the lock file. The 0600 mode only
// matters when flags include O_CREAT.
int openLock(const QString& folder, int flags)
{
    return ::open(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(StagingFolder::kLockName)).constData(),
                  flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

// On any failure m_error is set and m_lock stays -1, which is what isValid reports. QTemporaryDir
// still removes whatever it made when the object goes.
StagingFolder::StagingFolder(const QString& parent, const char* prefix)
    : m_dir(QDir(parent).filePath(QLatin1String(prefix) + QStringLiteral("XXXXXX")))
{
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return;
    }
    // O_EXCL means the lock file must be new, made by this object; if one already exists the call
    // fails.
    const int fd = openLock(m_dir.path(), O_CREAT | O_EXCL);
    // LOCK_NB makes the call fail at once, rather than wait, when someone else holds the lock.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = QStringLiteral("cannot lock ") + m_dir.path();
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_lock = fd;
}

StagingFolder::~StagingFolder()
{
    // The folder goes first, under the lock, so that nobody takes it for a leftover meanwhile.
    m_dir.remove();
    if (m_lock >= 0)
        ::close(m_lock);
}

QStringList StagingFolder::removeStale(const QString& parent, const char* prefix, bool lockless)
{
    // Only names of the prefix followed by six letters or digits, matching the XXXXXX the
    // constructor asks for, are considered. Other folders that start with the prefix are left
    // alone.
    static const QRegularExpression suffix(QStringLiteral("^[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QFileInfoList folders = QDir(parent).entryInfoList({ QLatin1String(prefix) + QLatin1Char('*') },
                                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        // Symbolic links are skipped, so the removal never follows a link out of parent.
        if (folder.isSymLink() || !suffix.match(folder.fileName().mid(int(qstrlen(prefix)))).hasMatch())
            continue;
        const QString path = folder.filePath();
        // Without O_CREAT a missing lock file gives ENOENT instead of being created here.
        const int fd = openLock(path, 0);
        bool stale = false;
        if (fd >= 0)
            stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        else if (lockless && errno == ENOENT)
            stale = folder.lastModified().msecsTo(QDateTime::currentDateTime()) > kLocklessAgeMs;
        if (stale && QDir(path).removeRecursively())
            removed.append(path);
        if (fd >= 0)
            ::close(fd);
    }
    return removed;
}

// An archive folder that cleanPath makes equal to the data folder is skipped, since that folder
// was already swept with lockless. Example: "/data/" and "/data" clean to the same path.
void StagingFolder::removeLeftovers(const QString& dataFolder, const QStringList& archiveFolders)
{
    StagingFolder::removeStale(dataFolder, kImportPrefix, true);
    StagingFolder::removeStale(dataFolder, kBackupPrefix, true);
    StagingFolder::removeStale(dataFolder, kOpenedPrefix, true);
    for (const QString& folder : archiveFolders) {
        if (!folder.isEmpty() && QDir::cleanPath(folder) != QDir::cleanPath(dataFolder))
            StagingFolder::removeStale(folder, kBackupPrefix);
    }
}
