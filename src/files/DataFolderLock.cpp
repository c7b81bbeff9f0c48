/*
 * Claims a data folder for one process with a QLockFile inside it. The constructor only builds the
 * lock; tryLock claims it, and after a failure error turns QLockFile's error code into a message
 * naming the holder's process id.
 */
#include "DataFolderLock.h"

#include <QDir>

DataFolderLock::DataFolderLock(const QString& folder)
    : m_folder(folder)
    , m_lock(std::make_unique<QLockFile>(QDir(folder).filePath(QLatin1String(kFileName))))
{
    // Held for the whole run: only a dead owner makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
}

bool DataFolderLock::tryLock()
{
    // A zero timeout makes one attempt and does not wait for the holder.
    return m_lock->tryLock(0);
}

QString DataFolderLock::error() const
{
    switch (m_lock->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host;
        QString application;
        m_lock->getLockInfo(&pid, &host, &application);
        return QStringLiteral("another zava (process %1) is using the data folder %2; quit it first")
            .arg(pid)
            .arg(m_folder);
    }
    case QLockFile::PermissionError:
        return QStringLiteral("cannot write the lock file in the data folder ") + m_folder;
    default:
        return QStringLiteral("cannot lock the data folder ") + m_folder;
    }
}
