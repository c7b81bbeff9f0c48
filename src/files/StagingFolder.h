#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private folder (0700) where an import or a backup prepares what then moves in whole. It holds vault data
// in plain text, so whatever a killed process leaves must not stay: while the folder is in use its owner holds
// a lock on a file in it, and a folder whose lock nobody holds is a leftover.
class StagingFolder
{
public:
    static constexpr const char* kImportPrefix = ".import-";
    static constexpr const char* kBackupPrefix = ".backup-";
    // Copies of another device's attachments, fetched to be opened; they go when the window quits.
    static constexpr const char* kOpenedPrefix = ".opened-";
    static constexpr const char* kLockName = ".zava-staging.lock";

    // Makes "<prefix>XXXXXX" in `parent` and takes its lock; removed with everything in it when the object goes.
    StagingFolder(const QString& parent, const char* prefix);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool isValid() const { return m_lock >= 0; }
    QString errorString() const { return m_error; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Removes the staging folders in `parent` named with `prefix` whose owner is gone. Unless `lockless`, only
    // folders that carry the lock file: beside the user's own files (the Downloads folder) nothing else
    // counts as ours. With `lockless` (the data folder, while we hold its lock), folders of an older version
    // without one go too. Gives the paths removed.
    static QStringList removeStale(const QString& parent, const char* prefix, bool lockless = false);

    // What killed imports, backups and windows leave, removed at start once the data folder lock is ours:
    // staging and opened copies in the data folder, and backup staging in the folders where archives are
    // written.
    static void removeLeftovers(const QString& dataFolder, const QStringList& archiveFolders);

private:
    QTemporaryDir m_dir;
    int m_lock = -1;
    QString m_error;
};
