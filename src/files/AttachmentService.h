#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

// The attached files of the entries: the "uploads" folder of the data directory, one sub-folder per entry id.
class AttachmentService
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;
    // Remote mode's branches of remove(), upload() and saveToDownloads(); filled in by the remote client.
    using RemoteRemove
        = std::function<QFuture<void>(const QString& vaultId, const QString& name, const QString& basePath)>;
    using RemoteUpload = std::function<QFuture<void>(const QString& vaultId, const QString& name,
                                                     const QString& pickedFile, const Progress& progress)>;
    using RemoteFetch = std::function<QFuture<void>(const QString& location, const QString& target)>;

    // `dataDirectory` yields the local data directory; `remote` tells whether the program works on another
    // device's vault.
    AttachmentService(std::function<QString()> dataDirectory, std::function<bool()> remote,
                      QString databaseFile = QStringLiteral("zava.db"));
    ~AttachmentService();

    // Removes one stored file, or the entry's whole folder when `name` is empty. Local removal runs on a
    // worker thread. A name or id that would leave the uploads folder is refused.
    QFuture<void> remove(const QString& vaultId, const QString& name,
                         const QString& basePath = QStringLiteral("uploads")) const;

    // Asks the user whether an attachment of that name may be replaced; true to go on.
    using ConfirmReplace = std::function<QFuture<bool>(const QString& name)>;

    // Stores a picked file under its own name among an entry's attachments whose names are `names`. A name
    // already there is replaced only when `confirm` agrees. Gives the new list of names, or nothing when the
    // user declined. The copy runs on a worker thread; `progress` is called on this thread with 0 and 100
    // (of 100). In remote mode the file goes to the other device, with the progress of its blocks.
    QFuture<std::optional<QStringList>> upload(const QString& vaultId, const QStringList& names,
                                               const QString& pickedFile, const ConfirmReplace& confirm,
                                               const Progress& progress = {}) const;

    // Copies a stored attachment into `downloads` (the Downloads folder when empty, made when missing) under
    // the first free name; gives the copy's path. Fails when there is no free name or the copy fails. In
    // remote mode the copy is fetched from the other device.
    QFuture<QString> saveToDownloads(const QString& vaultId, const QString& name,
                                     const QString& downloads = QString()) const;

    // A file the system can open for the attachment. Local mode: the stored file. Remote mode: a copy fetched
    // into a folder of this run inside the data directory (0700, files 0600, removed when the service ends), so
    // that no address holding the auth code is handed to the system (a browser's history, process arguments).
    QFuture<QString> openableCopy(const QString& vaultId, const QString& name) const;
    // The folder of openableCopy()'s copies, empty before the first one.
    QString openedCopiesFolder() const;

    // Where an attachment lives: its local path, or in remote mode its address on the other device. Empty
    // when the id or the name would leave the entry's folder.
    QString location(const QString& vaultId, const QString& name) const;
    // Remote mode's addresses; filled in by the remote client.
    void setRemoteUrl(std::function<QString(const QStringList& segments)> url) { m_remoteUrl = std::move(url); }

    // The folder of an entry's files, or an empty text when the id cannot name one.
    QString folderOf(const QString& vaultId, const QString& basePath = QStringLiteral("uploads")) const;

    void setRemoteRemove(RemoteRemove remove) { m_remoteRemove = std::move(remove); }
    void setRemoteUpload(RemoteUpload upload) { m_remoteUpload = std::move(upload); }
    void setRemoteFetch(RemoteFetch fetch) { m_remoteFetch = std::move(fetch); }

    // Runs on the calling thread before an archive reads or replaces the database: the owner writes what is
    // still pending and lets go of the database file.
    void setArchiveGuard(std::function<void(bool replacing)> guard) { m_archiveGuard = std::move(guard); }
    // Runs on the user-interface thread once an archive has replaced the local data: the owner tells those who
    // follow the data.
    void setDataReplaced(std::function<void()> replaced) { m_dataReplaced = std::move(replaced); }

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
    RemoteUpload m_remoteUpload;
    RemoteFetch m_remoteFetch;
    QString m_databaseFile;
    std::function<QString(const QStringList&)> m_remoteUrl;
    std::function<void(bool replacing)> m_archiveGuard;
    mutable std::unique_ptr<QTemporaryDir> m_openedCopies;
    mutable int m_openedCount = 0;
    std::function<void()> m_dataReplaced;

    QFuture<void> announced(QFuture<void> extraction) const;
};
