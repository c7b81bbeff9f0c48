/*
 * Records every entry beneath a folder, hidden and system ones included, as its root-relative path
 * mapped to its permission bits in hex plus either " dir" or the SHA-256 of its bytes, so two
 * snapshots differ when anything is added, removed, re-permissioned or rewritten.
 */
#pragma once

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

// Everything below a folder: each path with its kind, mode and content hash, to prove that nothing changed.
inline QMap<QString, QString> folderSnapshot(const QString& root)
{
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString value = QString::number(int(info.permissions()), 16);
        if (info.isDir()) {
            value += QStringLiteral(" dir");
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            value += QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        }
        out.insert(QDir(root).relativeFilePath(info.filePath()), value);
    }
    return out;
}
