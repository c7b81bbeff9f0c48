#include "AttachmentService.h"

#include "DataArchive.h"
#include "DataFolder.h"
#include "FreeName.h"
#include "net/transport/AppException.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One plain path segment: no separators, not "." or "..".
bool isPlainSegment(const QString& segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..")
        && !segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('\\'));
}

template<typename T = void> QFuture<T> failure(const QString& message)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(AppException::general(message)));
    promise.finish();
    return promise.future();
}

} // namespace

AttachmentService::AttachmentService(std::function<QString()> dataDirectory, std::function<bool()> remote,
                                     QString databaseFile)
    : m_dataDirectory(std::move(dataDirectory))
    , m_remote(std::move(remote))
    , m_databaseFile(std::move(databaseFile))
{
}

QString AttachmentService::downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QFuture<QString> AttachmentService::backup(const QString& fileName, const QString& targetFolder) const
{
    if (m_remote())
        return QtFuture::makeReadyFuture(QString());
    const QString folder = targetFolder.isEmpty() ? downloadsFolder() : targetFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return failure<QString>(QStringLiteral("cannot create the folder ") + folder);
    const auto name = FreeName::in(folder, fileName);
    if (!name)
        return failure<QString>(QStringLiteral("no free name for %1 in %2").arg(fileName, folder));
    if (m_archiveGuard)
        m_archiveGuard();
    const QString zipPath = QDir(folder).filePath(*name);
    return QtConcurrent::run(
        [data = m_dataDirectory(), database = m_databaseFile, zipPath](QPromise<QString>& promise) {
            try {
                DataArchive::write(data, database, zipPath);
                promise.addResult(zipPath);
            } catch (...) {
                promise.setException(std::current_exception());
            }
        });
}

QFuture<void> AttachmentService::extractOver(const QString& folder, const QString& archivePath) const
{
    if (m_archiveGuard)
        m_archiveGuard();
    return QtConcurrent::run([folder, database = m_databaseFile, archivePath](QPromise<void>& promise) {
        try {
            DataArchive::extractOver(folder, database, archivePath);
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

QFuture<void> AttachmentService::extractOver(const QString& folder, const QByteArray& archive) const
{
    if (m_archiveGuard)
        m_archiveGuard();
    return QtConcurrent::run([folder, database = m_databaseFile, archive](QPromise<void>& promise) {
        try {
            DataArchive::extractOver(folder, database, archive);
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

QString AttachmentService::folderOf(const QString& vaultId, const QString& basePath) const
{
    if (!isPlainSegment(vaultId) || !isPlainSegment(basePath))
        return {};
    return QDir::cleanPath(m_dataDirectory()) + QLatin1Char('/') + basePath + QLatin1Char('/') + vaultId;
}

QFuture<void> AttachmentService::remove(const QString& vaultId, const QString& name, const QString& basePath) const
{
    if (m_remote()) {
        if (!m_remoteRemove)
            return failure(QStringLiteral("this build cannot remove files on another device"));
        return m_remoteRemove(vaultId, name, basePath);
    }
    const QString folder = folderOf(vaultId, basePath);
    if (folder.isEmpty() || (!name.isEmpty() && !isPlainSegment(name)))
        return failure(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);
    return QtConcurrent::run([folder, name](QPromise<void>& promise) {
        QString error;
        if (name.isEmpty()) {
            QDir dir(folder);
            if (dir.exists() && !dir.removeRecursively())
                error = QStringLiteral("cannot remove ") + folder;
        } else {
            QFile file(folder + QLatin1Char('/') + name);
            if (file.exists() && !file.remove())
                error = QStringLiteral("cannot remove ") + file.fileName() + QStringLiteral(": ") + file.errorString();
        }
        if (!error.isEmpty())
            promise.setException(std::make_exception_ptr(AppException::general(error)));
    });
}
