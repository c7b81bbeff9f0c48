#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

// The files the server hands out to browsers: the web client below "assets/web/" of the program's assets,
// and, for paths below "assets/assets/", the program's own asset of that name. Assets never change while the
// program runs, so each is read and hashed once. Used from the network thread only.
class WebAssets
{
public:
    struct Asset
    {
        QByteArray bytes;
        QByteArray etag; // lowercase hexadecimal MD5 of the bytes
        QByteArray contentType; // text types carry ";charset=UTF-8"
        QByteArray policy; // its Content-Security-Policy: a page's own, made from its text, once
    };

    // The asset key for a decoded request path ("/", "/a/b.js", "/assets/assets/images/x.png"); empty when
    // the path names no asset (a ".." segment).
    static QString keyFor(const QString& path);

    // The asset for a decoded request path; nullptr when there is none.
    std::shared_ptr<const Asset> find(const QString& path);

    // The MIME type for a file name's extension, or "text/html" when none is registered; ";charset=UTF-8"
    // appended to text types.
    static QByteArray contentTypeOf(const QString& key);

private:
    QHash<QString, std::shared_ptr<const Asset>> m_cache;
};
