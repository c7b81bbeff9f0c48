#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Marks a data folder as in use by one running zava, so that a second one (a window or a command-line
// backup or import) does not read or replace the data under it. Released when the object goes, and by the
// system when the process dies.
class DataFolderLock
{
public:
    static constexpr const char* kFileName = "zava.lock";

    explicit DataFolderLock(const QString& folder);

    // False when another running zava holds the folder, or the lock file cannot be written.
    bool tryLock();
    // Why tryLock failed, for the user.
    QString error() const;

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};
