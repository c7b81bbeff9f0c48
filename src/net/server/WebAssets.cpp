/*
 * Maps a browser's request path to a key among the program's resources. It reads each found
 * resource once and caches it with its hash, content type and page policy for later requests.
 * keyFor picks the key and turns away paths that climb out of the folder, find reads and describes
 * the resource, and contentTypeOf goes by the extension alone.
 */
#include "WebAssets.h"

#include "PagePolicy.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMimeDatabase>

QString WebAssets::keyFor(const QString& path)
{
    // A leading slash is dropped and a folder path gets index.html: "/" becomes "index.html",
    // "/docs/" becomes "docs/index.html".
    QString p = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (p.isEmpty() || p.endsWith(QLatin1Char('/')))
        p += QStringLiteral("index.html");
    // Resource paths are cleaned before lookup, so a ".." would climb out of the web client's folder.
    const QStringList segments = p.split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral("..")) || p.contains(QLatin1Char('\\')) || p.contains(QChar(0)))
        return {};
    // The program's own asset: "assets/assets/images/x.png" loses its first seven characters and
    // becomes "assets/images/x.png"; every other path goes below assets/web/.
    if (p.startsWith(QLatin1String("assets/assets")))
        return p.mid(7);
    return QStringLiteral("assets/web/") + p;
}

QByteArray WebAssets::contentTypeOf(const QString& key)
{
    static const QMimeDatabase mimes;
    const QMimeType mime = mimes.mimeTypeForFile(key, QMimeDatabase::MatchExtension);
    QByteArray type = mime.isDefault() ? QByteArrayLiteral("text/html") : mime.name().toLatin1();
    if (type.startsWith("text"))
        type += ";charset=UTF-8";
    return type;
}

std::shared_ptr<const WebAssets::Asset> WebAssets::find(const QString& path)
{
    const QString key = keyFor(path);
    if (key.isEmpty())
        return nullptr;
    if (const auto cached = m_cache.constFind(key); cached != m_cache.cend())
        return *cached;
    QFile file(QStringLiteral(":/") + key);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr; // missing, or a folder of the assets
    auto asset = std::make_shared<Asset>();
    asset->bytes = file.readAll();
    asset->etag = QCryptographicHash::hash(asset->bytes, QCryptographicHash::Md5).toHex();
    asset->contentType = contentTypeOf(key);
    asset->policy
        = asset->contentType.startsWith("text/html") ? PagePolicy::of(asset->bytes) : PagePolicy::forOtherFiles();
    // Only found files are cached; a missing one is looked up again on each request.
    m_cache.insert(key, asset);
    return asset;
}
