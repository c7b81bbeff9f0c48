#include "AttachmentService.h"

#include "data/AppException.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One plain path segment: no separators, not "." or "..".
bool isPlainSegment(const QString& segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..")
           && !segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('\\'));
}

QFuture<void> failure(const QString& message)
{
    return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(AppException::general(message)));
}

} // namespace

AttachmentService::AttachmentService(std::function<QString()> dataDirectory, std::function<bool()> remote)
    : m_dataDirectory(std::move(dataDirectory))
    , m_remote(std::move(remote))
{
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
