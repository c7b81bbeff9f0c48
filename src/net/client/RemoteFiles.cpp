/*
 * Drives attachment transfers for another device's vault through ApiClient and a private
 * QNetworkAccessManager. An upload reads the picked file into a shared Upload one block at a time.
 * Each block goes out as a multipart form whose part headers carry the index, ids and percent. The
 * next block is sent only from the continuation of the previous answer, and the QPromise finishes
 * on the last confirmed block or on the first failure. Removal posts JSON and checks the answer
 * with confirmed(), while a download streams the reply straight into a freshly created file and
 * deletes it on any failure.
 */
#include "RemoteFiles.h"

#include "data/AppException.h"
#include "net/transport/ApiClient.h"
#include "net/transport/CertificatePins.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Shared by location() and by every block's "basePath" field, so an upload and the address of its
// result use the same base.
const QString kUploads = QStringLiteral("uploads");

// Gives an already failed future, so a caller handles a bad name or an unreadable file the same
// way as a failure reported later by the network.
QFuture<void> failure(const QString& message)
{
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(AppException::general(message)));
}

// Throws the device's refusal (AuthError, a full disk) as an AppException; an answer that says nothing of
// success is no confirmation either.
void confirmed(const ApiClient::Result& answer)
{
    // std::get throws std::bad_variant_access when the Result holds anything but an ApiResponse,
    // which also fails the continuation that called this.
    const ApiResponse& response = std::get<ApiResponse>(answer);
    if (!response.success)
        response.outcome();
}

// One upload on its way: the file, where the next block starts and what has been sent.
struct Upload
{
    QFile file;
    QString vaultId;
    QString name;
    // Taken once, when the file is opened; the last block is the one that brings `sent` up to it.
    qint64 size = 0;
    qint64 sent = 0;
    // Number of the block being sent, from 0; it advances only after the device confirms a block,
    // and 0 also triggers the opening progress(0, 100).
    qint64 index = 0;
    RemoteFiles::Progress progress;
    QPromise<void> promise;
};

} // namespace

// The block size is kept at 1 or more: with 0, the first read would give an empty block and end
// the upload as if the file were empty.
RemoteFiles::RemoteFiles(ApiClient& client, qint64 blockSize, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_blockSize(std::max<qint64>(1, blockSize))
    , m_network(new QNetworkAccessManager(this))
{
}

RemoteFiles::~RemoteFiles() = default;

// The path segments "uploads", vaultId and name are handed to ApiClient::url, which builds the
// full address.
QUrl RemoteFiles::location(const QString& vaultId, const QString& name) const
{
    return m_client.url({ kUploads, vaultId, name });
}

QList<std::pair<QByteArray, QByteArray>> RemoteFiles::blockFields(qint64 index, const QString& vaultId,
                                                                  const QString& name, int progress)
{
    return { { "index", QByteArray::number(index) },
             { "path", vaultId.toUtf8() },
             { "file", name.toUtf8() },
             { "basePath", kUploads.toUtf8() },
             { "progress", QByteArray::number(progress) } };
}

int RemoteFiles::percentSent(qint64 sent, qint64 size)
{
    if (size <= 0)
        return 100;
    // Integer division rounds down: 2,621,440 bytes sent in 1 MiB blocks reports 40, then 80, then
    // 100 after the last block.
    return int(sent * 100 / size);
}

QFuture<void> RemoteFiles::upload(const QString& vaultId, const QString& name, const QString& pickedFile,
                                  const Progress& progress)
{
    // Header fields end at a line break: a name or id holding one could add fields of its own.
    const auto plain
        = [](const QString& text) { return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')); };
    if (!plain(vaultId) || !plain(name))
        return failure(QStringLiteral("not a name that can be sent: ") + name);
    // Shared by every block's callbacks, so the file and the promise live until the last answer or
    // the first failure.
    auto upload = std::make_shared<Upload>();
    upload->file.setFileName(pickedFile);
    if (!upload->file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot read %1: %2").arg(pickedFile, upload->file.errorString()));
    upload->vaultId = vaultId;
    upload->name = name;
    upload->size = upload->file.size();
    upload->progress = progress;
    // Started before the first block, so the returned future reports itself as running.
    upload->promise.start();
    QFuture<void> done = upload->promise.future();

    // Strictly one block after the other: the server appends every block after the first.
    auto sendNext = std::make_shared<std::function<void()>>();
    *sendNext = [this, upload, weakNext = std::weak_ptr<std::function<void()>>(sendNext)]() {
        auto fail = [upload](const QString& message) {
            upload->promise.setException(std::make_exception_ptr(AppException::general(message)));
            upload->promise.finish();
        };
        // A read at end of file gives an empty array, so only a null array together with a file
        // error counts as a failed read.
        const QByteArray block = upload->file.read(m_blockSize);
        if (block.isNull() && upload->file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("cannot read %1: %2").arg(upload->file.fileName(), upload->file.errorString()));
        // Reported once, before the first block, so the caller sees 0 even when the first block is
        // the whole file.
        if (upload->index == 0 && upload->progress)
            upload->progress(0, 100);
        upload->sent += block.size();
        const int percent = percentSent(upload->sent, upload->size);

        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"file\"");
        part.setRawHeader("Content-Type", "application/octet-stream");
        for (const auto& [field, value] : blockFields(upload->index, upload->vaultId, upload->name, percent))
            part.setRawHeader(field, value);
        part.setBody(block);
        form->append(part);

        // The final block either reaches the size taken at open or is an empty read. An empty file
        // thus sends one empty block, since 0 >= 0, with percent 100.
        const bool last = upload->sent >= upload->size || block.isEmpty();
        // Locked here so the pending request keeps the chain alive after this call has returned.
        auto next = weakNext.lock();
        // Only a block the device says it stored counts: a refused code or a full disk fails the upload.
        m_client
            .post(m_client.url({ QStringLiteral("file/upload") }).toString(QUrl::FullyEncoded), form, QString(),
                  ApiClient::ResponseKind::Custom)
            .then(this,
                  [upload, percent, last, next](const ApiClient::Result& answer) {
                      // Throws on a refusal, so progress is not reported, the next block is not
                      // sent and onFailed below takes the exception.
                      confirmed(answer);
                      if (upload->progress)
                          upload->progress(percent, 100);
                      ++upload->index;
                      if (last) {
                          // Finishing fires the `done` continuations, which clear sendNext and so
                          // free the chain.
                          upload->promise.finish();
                          return;
                      }
                      (*next)();
                  })
            .onFailed(this, [upload] {
                // An AppException keeps its type: a refused code is an AuthError for the caller.
                try {
                    // Rethrows the failure being handled so the catch clauses can sort it by type.
                    throw;
                } catch (const AppException&) {
                    upload->promise.setException(std::current_exception());
                } catch (const std::exception& e) {
                    // Other standard exceptions, such as std::bad_variant_access from confirmed(),
                    // become general AppExceptions that carry their text.
                    upload->promise.setException(
                        std::make_exception_ptr(AppException::general(QString::fromUtf8(e.what()))));
                } catch (...) {
                    upload->promise.setException(
                        std::make_exception_ptr(AppException::general(QStringLiteral("upload failed"))));
                }
                upload->promise.finish();
            });
    };
    (*sendNext)();
    // The chain of blocks keeps itself alive until the last answer.
    done.then(this, [sendNext] { *sendNext = nullptr; }).onFailed(this, [sendNext] { *sendNext = nullptr; });
    return done;
}

// Unlike an upload, the fields go as a JSON body and the caller chooses basePath; confirmed()
// turns a refusal into a failed future.
QFuture<void> RemoteFiles::remove(const QString& vaultId, const QString& name, const QString& basePath)
{
    Json data = Json::object();
    data["path"] = vaultId.toStdString();
    data["file"] = name.toStdString();
    data["basePath"] = basePath.toStdString();
    return m_client
        .post(m_client.url({ QStringLiteral("file/remove") }).toString(QUrl::FullyEncoded), data, true, QString(),
              ApiClient::ResponseKind::Custom)
        .then([](const ApiClient::Result& answer) { confirmed(answer); });
}

QFuture<void> RemoteFiles::download(const QUrl& url, const QString& target)
{
    // O_EXCL fails when `target` already exists, so no file is overwritten and the cleanup on
    // failure deletes only what this call created; 0600 gives the owner alone read and write.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure(QStringLiteral("Cannot create file ") + target);
    auto out = std::make_shared<QFile>();
    // AutoCloseHandle makes out->close() close the descriptor as well.
    out->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();

    QNetworkRequest request(url);
    // Cookies are neither sent from nor stored into the manager's jar.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Redirects are not followed: a 3xx status falls outside 200 to 299 and fails the download.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    CertificatePins::shared().guard(reply);
    auto writeError = std::make_shared<QString>();
    // Each chunk goes straight to disk, so memory stays flat. After the first short write, the
    // error is kept, the reply is aborted and later chunks are ignored.
    connect(reply, &QNetworkReply::readyRead, this, [reply, out, writeError] {
        const QByteArray bytes = reply->readAll();
        if (writeError->isEmpty() && out->write(bytes) != bytes.size()) {
            *writeError = out->errorString();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, out, promise, target, writeError] {
        // deleteLater rather than delete, because the reply is still read below and is the sender
        // of this signal.
        reply->deleteLater();
        // 0 when no HTTP answer came, as with a refused connection; the network error code is
        // reported instead.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (writeError->isEmpty() && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
            // Bytes that arrived after the last readyRead are written here, and flush must succeed
            // too before the file counts as complete.
            const QByteArray rest = reply->readAll();
            if (out->write(rest) == rest.size() && out->flush()) {
                out->close();
                promise->finish();
                return;
            }
            *writeError = out->errorString();
        }
        out->close();
        // Deletes the partial file, which this call created exclusively above.
        QFile::remove(target);
        // The status rather than the reply's own text, which may quote the address with the auth code.
        const QString why = !writeError->isEmpty() ? *writeError
            : status != 0                          ? QStringLiteral("HTTP status %1").arg(status)
                                                   : QStringLiteral("network error %1").arg(int(reply->error()));
        // Only the URL's path is quoted, not its query.
        promise->setException(std::make_exception_ptr(
            AppException::general(QStringLiteral("cannot fetch %1: %2").arg(reply->url().path(), why))));
        promise->finish();
    });
    return promise->future();
}
