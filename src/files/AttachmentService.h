#pragma once

#include <QFuture>
#include <QString>
#include <functional>

// The attached files of the entries: the "uploads" folder of the data directory, one sub-folder per entry id.
class AttachmentService
{
public:
    // Remote mode's branch of remove(); filled in by the remote client.
    using RemoteRemove
        = std::function<QFuture<void>(const QString& vaultId, const QString& name, const QString& basePath)>;

    // `dataDirectory` yields the local data directory; `remote` tells whether the program works on another
    // device's vault.
    AttachmentService(std::function<QString()> dataDirectory, std::function<bool()> remote,
                      QString databaseFile = QStringLiteral("zava.db"));

    // Removes one stored file, or the entry's whole folder when `name` is empty. Local removal runs on a
    // worker thread. A name or id that would leave the uploads folder is refused.
    QFuture<void> remove(const QString& vaultId, const QString& name,
                         const QString& basePath = QStringLiteral("uploads")) const;

    // The folder of an entry's files, or an empty text when the id cannot name one.
    QString folderOf(const QString& vaultId, const QString& basePath = QStringLiteral("uploads")) const;

    void setRemoteRemove(RemoteRemove remove) { m_remoteRemove = std::move(remove); }

    // Runs on the calling thread before an archive reads or replaces the database: the owner writes what is
    // still pending and lets go of the database file.
    void setArchiveGuard(std::function<void()> guard) { m_archiveGuard = std::move(guard); }

    // Writes the archive of the local data set into `targetFolder` (the Downloads folder when empty, made
    // when missing) under `fileName`, or the next free name; the future gives the archive's path. Does
    // nothing in remote mode (the path is then empty).
    QFuture<QString> backup(const QString& fileName, const QString& targetFolder = QString()) const;

    // Unpacks an archive over the data set of `folder` on a worker thread; a failure leaves the data as it
    // was.
    QFuture<void> extractOver(const QString& folder, const QString& archivePath) const;
    QFuture<void> extractOver(const QString& folder, const QByteArray& archive) const;

    static QString downloadsFolder();

private:
    std::function<QString()> m_dataDirectory;
    std::function<bool()> m_remote;
    RemoteRemove m_remoteRemove;
    QString m_databaseFile;
    std::function<void()> m_archiveGuard;
};
