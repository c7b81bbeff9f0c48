#pragma once

#include <QByteArray>
#include <QString>

// How a device's certificate is shown to its user and compared by a client: the SHA-256 of the certificate's
// DER form, upper-case hexadecimal in groups of four ("3F2A 9C01 …"), short enough to read aloud.
class CertificateFingerprint
{
public:
    static QString of(const QByteArray& der);
    // The same text from a digest already made (32 bytes).
    static QString fromDigest(const QByteArray& digest);
};
