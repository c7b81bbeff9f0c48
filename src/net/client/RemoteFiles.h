#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class ApiClient;
class QNetworkAccessManager;

// The attachments of another device's vault, reached through its server: the address of a stored file,
// uploads sent block by block, removal, and a stored file fetched into a local one.
class RemoteFiles : public QObject
{
    Q_OBJECT

public:
    // Small enough to keep memory flat and to report progress often, large enough that a request per block
    // costs little next to its bytes.
    static constexpr qint64 kBlockSize = 1024 * 1024;

    using Progress = std::function<void(qint64 done, qint64 total)>;

    explicit RemoteFiles(ApiClient& client, qint64 blockSize = kBlockSize, QObject* parent = nullptr);
    ~RemoteFiles() override;

    // The file's address on the other device, with the auth code in its query.
    QUrl location(const QString& vaultId, const QString& name) const;

    // Sends the local file `pickedFile` as the attachment `name` of the entry, one block per request, each
    // request after the answer to the one before; `progress` gets the whole percentage sent (of 100). An
    // empty file is sent as one empty block.
    QFuture<void> upload(const QString& vaultId, const QString& name, const QString& pickedFile,
                         const Progress& progress = {});

    // Asks the other device to remove one file, or the entry's whole folder when `name` is empty.
    QFuture<void> remove(const QString& vaultId, const QString& name, const QString& basePath);

    // Fetches `url` and writes its body into the new file `target` (mode 0600), which must not exist yet.
    // A failed fetch leaves no file behind.
    QFuture<void> download(const QUrl& url, const QString& target);

    // The part header fields of one block, in the order they are sent.
    static QList<std::pair<QByteArray, QByteArray>> blockFields(qint64 index, const QString& vaultId,
                                                                const QString& name, int progress);
    // The whole percentage of `sent` of `size` bytes, rounded down; an empty file counts as sent whole.
    static int percentSent(qint64 sent, qint64 size);

private:
    ApiClient& m_client;
    qint64 m_blockSize;
    QNetworkAccessManager* m_network;
};
