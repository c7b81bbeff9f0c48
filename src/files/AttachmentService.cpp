/*
 * Manages the files attached to entries and archives of the whole data folder. Each call asks
 * m_remote whether to work on this device's files or hand off to the remote callbacks. Local paths
 * are built from the data directory, a base folder and segments that isPlainSegment accepts, so a
 * name cannot lead out of its entry's folder. Copies, archiving and removals run on QtConcurrent
 * workers and report through futures that fail with the thrown exception. Continuations are placed
 * on the application object's thread, and upload chains confirmation, removal and transfer through
 * one shared promise.
 */
#include "AttachmentService.h"

#include "DataArchive.h"
#include "DataFolder.h"
#include "FreeName.h"
#include "StagingFolder.h"
#include "data/AppException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One plain path segment: no separators, not "." or "..".
bool isPlainSegment(const QString& segment)
{
    // For example "a/b", "..", "." and "" are all rejected, while "a.b" passes.
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..")
        && !segment.contains(QLatin1Char('/')) && !segment.contains(QLatin1Char('\\'));
}

// Runs archive work on a worker; its future fails with the very exception the work threw (an AppException
// stays one).
template<typename Work> QFuture<void> onWorker(Work work)
{
    // Catching everything moves the exception into the future instead of letting it escape the
    // worker thread.
    return QtConcurrent::run([work = std::move(work)](QPromise<void>& promise) {
        try {
            work();
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

template<typename T = void> QFuture<T> failure(const QString& message)
{
    // The future is already finished and failed, so callers treat it like any other failed work.
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(AppException::general(message)));
}

// Copies `source` block by block into a new file of mode 0600 (an existing one is cut to nothing first).
void copyFile(const QString& source, const QString& target, bool exclusive)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AppException::general(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    if (!DataFolder::makePath(QFileInfo(target).path()))
        throw AppException::general(QStringLiteral("cannot create the folder of ") + target);
    // With O_EXCL an existing target makes open fail, so nothing is overwritten; otherwise O_TRUNC
    // empties it. The 0600 mode applies only when the file is created.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(QFile::encodeName(target).constData(), flags, 0600);
    if (fd < 0)
        throw AppException::general(QStringLiteral("Cannot create file ") + target);
    QFile out;
    // The QFile takes over the descriptor and closes it when it goes away, including on every
    // throw below.
    out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    // A 600 KiB file takes reads of 256, 256 and 88 KiB, and then a read of 0 ends the loop.
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            throw AppException::general(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
        if (n == 0)
            break;
        // A short write removes the target, so no half-written copy keeps the name.
        if (out.write(block.constData(), n) != n) {
            const QString error = out.errorString();
            out.close();
            QFile::remove(target);
            throw AppException::general(QStringLiteral("cannot write %1: %2").arg(target, error));
        }
    }
    if (!out.flush()) {
        out.close();
        QFile::remove(target);
        throw AppException::general(QStringLiteral("cannot write ") + target);
    }
}

// Runs `work` on a worker thread; its exception fails the future.
template<typename T, typename Work> QFuture<T> onWorker(Work work)
{
    // if constexpr lets one template serve void work, which adds no result, as well as work whose
    // value becomes the result.
    return QtConcurrent::run([work = std::move(work)](QPromise<T>& promise) {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

} // namespace

// The data directory and the remote flag are functions, so each call sees their current answers.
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
    // On a remote device nothing is archived, and the future at once gives an empty path.
    if (m_remote())
        return QtFuture::makeReadyFuture(QString());
    // An empty target folder means the downloads folder, and that folder is created if missing.
    const QString folder = targetFolder.isEmpty() ? downloadsFolder() : targetFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return failure<QString>(QStringLiteral("cannot create the folder ") + folder);
    // The archive takes a name that FreeName gives as free in the folder; with none the backup
    // fails before any work starts.
    const auto name = FreeName::in(folder, fileName);
    if (!name)
        return failure<QString>(QStringLiteral("no free name for %1 in %2").arg(fileName, folder));
    // The archive guard is called with false before writing an archive and with true before
    // extracting one.
    if (m_archiveGuard)
        m_archiveGuard(false);
    const QString zipPath = QDir(folder).filePath(*name);
    // The data directory is read now, on the caller's thread, and the future's result is the
    // written archive's path.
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
        m_archiveGuard(true);
    // The extraction runs on a worker, and announced adds the notice of replaced data.
    return announced(onWorker(
        [folder, database = m_databaseFile, archivePath] { DataArchive::extractOver(folder, database, archivePath); }));
}

QFuture<void> AttachmentService::extractOver(const QString& folder, const QByteArray& archive) const
{
    if (m_archiveGuard)
        m_archiveGuard(true);
    return announced(onWorker(
        [folder, database = m_databaseFile, archive] { DataArchive::extractOver(folder, database, archive); }));
}

// With no callback, or no application object to run it on, the extraction's future is returned as
// it is.
QFuture<void> AttachmentService::announced(QFuture<void> extraction) const
{
    if (!m_dataReplaced || !QCoreApplication::instance())
        return extraction;
    // A failed extraction changed nothing: its exception passes on, and nobody is told.
    return extraction.then(QCoreApplication::instance(), [replaced = m_dataReplaced] { replaced(); });
}

// Gives an empty string when either segment is not plain. For example, a data directory "/d/",
// base "uploads" and id "abc" give "/d/uploads/abc", since cleanPath drops the trailing slash.
QString AttachmentService::folderOf(const QString& vaultId, const QString& basePath) const
{
    if (!isPlainSegment(vaultId) || !isPlainSegment(basePath))
        return {};
    return QDir::cleanPath(m_dataDirectory()) + QLatin1Char('/') + basePath + QLatin1Char('/') + vaultId;
}

QFuture<void> AttachmentService::remove(const QString& vaultId, const QString& name, const QString& basePath) const
{
    // On a remote device removal is handed to the callback as it is, without the local checks
    // below.
    if (m_remote()) {
        if (!m_remoteRemove)
            return failure(QStringLiteral("this build cannot remove files on another device"));
        return m_remoteRemove(vaultId, name, basePath);
    }
    const QString folder = folderOf(vaultId, basePath);
    // An empty name is allowed and means the entry's whole folder.
    if (folder.isEmpty() || (!name.isEmpty() && !isPlainSegment(name)))
        return failure(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);
    return QtConcurrent::run([folder, name](QPromise<void>& promise) {
        QString error;
        // A missing folder or file is not an error; only a failed removal fails the future.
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

AttachmentService::~AttachmentService() = default;

QFuture<QString> AttachmentService::openableCopy(const QString& vaultId, const QString& name) const
{
    // Both segments are checked before any path or fetch is built from them.
    if (!isPlainSegment(vaultId) || !isPlainSegment(name))
        return failure<QString>(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);
    const QString source = location(vaultId, name);
    if (source.isEmpty())
        return failure<QString>(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);
    // Locally the stored file itself is opened, with no copy.
    if (!m_remote())
        return QtFuture::makeReadyFuture(source);
    if (!m_remoteFetch)
        return failure<QString>(QStringLiteral("this build cannot fetch files from another device"));
    // The temporary folder is made once inside the data directory and kept for the service's
    // lifetime; QTemporaryDir removes it with its contents when the service goes away.
    if (!m_openedCopies) {
        const QString data = m_dataDirectory();
        if (data.isEmpty() || !DataFolder::makePath(data))
            return failure<QString>(QStringLiteral("no data folder for a copy to open"));
        auto folder = std::make_unique<QTemporaryDir>(
            data + QLatin1Char('/') + QLatin1String(StagingFolder::kOpenedPrefix) + QStringLiteral("XXXXXX"));
        if (!folder->isValid())
            return failure<QString>(QStringLiteral("cannot create a folder for a copy to open: ")
                                    + folder->errorString());
        m_openedCopies = std::move(folder);
    }
    // A folder per copy: the file keeps its own name (the system picks the program by it), and a second
    // opening of the same attachment gets a fresh copy.
    const QString folder = m_openedCopies->filePath(QString::number(++m_openedCount));
    // The folder is opened to its owner only.
    if (!QDir().mkdir(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return failure<QString>(QStringLiteral("cannot create the folder ") + folder);
    const QString target = folder + QLatin1Char('/') + name;
    return m_remoteFetch(source, target).then([target] { return target; });
}

QString AttachmentService::openedCopiesFolder() const
{
    return m_openedCopies ? m_openedCopies->path() : QString();
}

QString AttachmentService::location(const QString& vaultId, const QString& name) const
{
    // On a remote device the location comes from the URL callback with the uploads folder, the id
    // and the name; with no callback it is empty.
    if (m_remote())
        return m_remoteUrl ? m_remoteUrl({ QString::fromLatin1(DataFolder::kUploads), vaultId, name }) : QString();
    const QString folder = folderOf(vaultId);
    // Locally an empty result means the path could not be built, and callers treat that as "not a
    // file of an entry".
    if (folder.isEmpty() || !isPlainSegment(name))
        return {};
    return folder + QLatin1Char('/') + name;
}

QFuture<QString> AttachmentService::saveToDownloads(const QString& vaultId, const QString& name,
                                                    const QString& downloads) const
{
    const bool remote = m_remote();
    if (remote && !m_remoteFetch)
        return failure<QString>(QStringLiteral("this build cannot fetch files from another device"));
    // The name becomes a file name here, also when the other device gave it.
    if (!isPlainSegment(vaultId) || !isPlainSegment(name))
        return failure<QString>(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);
    const QString source = location(vaultId, name);
    if (source.isEmpty())
        return failure<QString>(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);
    // An empty downloads argument means the system's downloads folder.
    const QString folder = downloads.isEmpty() ? downloadsFolder() : downloads;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return failure<QString>(QStringLiteral("cannot create the folder ") + folder);
    // The copy takes a free name in the folder rather than overwriting a file of the same name.
    const auto free = FreeName::in(folder, name);
    if (!free)
        return failure<QString>(QStringLiteral("no free name for %1 in %2").arg(name, folder));
    const QString target = QDir(folder).filePath(*free);
    if (remote)
        return m_remoteFetch(source, target).then([target] { return target; });
    return onWorker<QString>([source, target] {
        // Exclusive: a file that took the name meanwhile is never overwritten.
        copyFile(source, target, true);
        return target;
    });
}

// Resolves to the entry's new name list, with the picked file's name moved or added to the end, or
// to nullopt when that name is already taken and replacing it is declined or cannot be asked. For
// example, names ["b","a"] and a picked file "/x/b" that the user agrees to replace give
// ["a","b"].
QFuture<std::optional<QStringList>> AttachmentService::upload(const QString& vaultId, const QStringList& names,
                                                              const QString& pickedFile, const ConfirmReplace& confirm,
                                                              const Progress& progress) const
{
    using Result = std::optional<QStringList>;
    const bool remote = m_remote();
    if (remote && !m_remoteUpload)
        return failure<Result>(QStringLiteral("this build cannot send files to another device"));
    // Only the picked file's own name is kept; its folder plays no part in where the copy goes.
    const QString name = QFileInfo(pickedFile).fileName();
    const QString target = remote ? QString() : location(vaultId, name);
    if (!isPlainSegment(vaultId) || !isPlainSegment(name) || (!remote && target.isEmpty()))
        return failure<Result>(QStringLiteral("not a file of an entry: ") + vaultId + QLatin1Char('/') + name);

    // The file's way to its place: a copy on a worker, or block by block to the other device.
    std::function<QFuture<void>()> send;
    if (remote) {
        send = [upload = m_remoteUpload, vaultId, name, pickedFile, progress] {
            return upload(vaultId, name, pickedFile, progress);
        };
    } else {
        // A local copy reports progress only twice, at 0 and at 100 of 100, around the worker's
        // copy.
        send = [pickedFile, target, progress] {
            if (progress)
                progress(0, 100);
            return onWorker<void>([pickedFile, target] { copyFile(pickedFile, target, false); })
                .then(QCoreApplication::instance(), [progress] {
                    if (progress)
                        progress(100, 100);
                });
        };
    }

    // The promise is shared, so it stays alive in whichever continuation finishes it, and it is
    // started before any result is added.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    auto fail = [promise](const std::exception_ptr& error) {
        promise->setException(error);
        promise->finish();
    };
    // current is taken by value so the success step can append to its own copy.
    auto transfer = [promise, fail, send, name](QStringList current) {
        send()
            .then(QCoreApplication::instance(),
                  [promise, name, current]() mutable {
                      current.append(name);
                      promise->addResult(Result(current));
                      promise->finish();
                  })
            .onFailed(QCoreApplication::instance(), [fail] { fail(std::current_exception()); });
    };

    // A new name needs no question and is sent at once.
    if (!names.contains(name)) {
        transfer(names);
        return promise->future();
    }
    // Without a way to ask, an existing name is never replaced.
    if (!confirm) {
        promise->addResult(Result());
        promise->finish();
        return promise->future();
    }
    // The continuation captures this, so the service must outlive the confirmation and the
    // removal.
    confirm(name)
        .then(QCoreApplication::instance(),
              [this, promise, transfer, fail, vaultId, name, names](bool replace) {
                  if (!replace) {
                      promise->addResult(Result());
                      promise->finish();
                      return;
                  }
                  // removeAll drops every copy of the name, so it appears exactly once after
                  // transfer appends it.
                  QStringList rest = names;
                  rest.removeAll(name);
                  // The old file is removed first; only if that succeeds is the new one sent, and
                  // a failed removal fails the upload.
                  remove(vaultId, name)
                      .then(QCoreApplication::instance(), [transfer, rest] { transfer(rest); })
                      .onFailed(QCoreApplication::instance(), [fail] { fail(std::current_exception()); });
              })
        .onFailed(QCoreApplication::instance(), [fail] { fail(std::current_exception()); });
    return promise->future();
}
