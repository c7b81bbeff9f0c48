#pragma once

#include <QFileDevice>
#include <QString>

// The local data directory: the database file and the "uploads" folder of the attachments. The vault is
// kept as plain text, so everything in it is readable by its owner only.
class DataFolder
{
public:
    static constexpr QFileDevice::Permissions kFolderMode
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    static constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr const char* kUploads = "uploads";

    // Creates the folder (mode 0700) when missing, else tightens it, its database file with its journals
    // (0600) and the uploads tree, and puts back data that an interrupted import had set aside. Throws
    // AppException when the folder cannot be made.
    static void secure(const QString& folder, const QString& databaseFile);

    // Whether a direct entry of the data directory is part of the data set.
    static bool belongsToDataSet(const QString& name, const QString& databaseFile)
    {
        return name == databaseFile || name == QLatin1String(kUploads);
    }

    // Creates `path` and every missing folder above it, each with mode 0700; true when it exists after.
    static bool makePath(const QString& path);
    // Gives files 0600 and folders 0700 below `path` (and `path` itself), never following links.
    static void tighten(const QString& path);
};
