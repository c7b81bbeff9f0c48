/*
 * Turns a certificate, or its SHA-256 digest, into fingerprint text.
 */
#include "CertificateFingerprint.h"

#include <QCryptographicHash>

QString CertificateFingerprint::of(const QByteArray& der)
{
    return fromDigest(QCryptographicHash::hash(der, QCryptographicHash::Sha256));
}

QString CertificateFingerprint::fromDigest(const QByteArray& digest)
{
    const QString hex = QString::fromLatin1(digest.toHex().toUpper());
    QString grouped;
    // 32 bytes give 64 hex digits in 16 groups with 15 spaces, 79 characters, within the 80
    // reserved.
    grouped.reserve(hex.size() + hex.size() / 4);
    for (qsizetype at = 0; at < hex.size(); at += 4) {
        if (at)
            grouped += QLatin1Char(' ');
        grouped += hex.mid(at, 4);
    }
    return grouped;
}
