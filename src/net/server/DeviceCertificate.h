#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The certificate with which this device's server speaks TLS: an ECDSA P-256 key and a self-signed
// certificate naming the device's addresses, its bound domain and localhost. Clients do not trust it through
// any authority: the user compares its fingerprint with the one the panel shows and the client pins it. Both
// files live in the data folder (mode 0600) and never travel in a backup, so a vault restored elsewhere makes
// its own.
class DeviceCertificate
{
public:
    static constexpr const char* kKeyFile = "tls-key.pem";
    static constexpr const char* kCertificateFile = "tls-certificate.pem";

    struct Identity
    {
        QByteArray certificatePem;
        QByteArray privateKeyPem;
        QByteArray certificateDer;
        QString fingerprint; // CertificateFingerprint of the DER form
        QByteArray spkiSha256; // SHA-256 of the public key's DER form (what a browser can be told to accept)
    };

    // The certificate kept in `folder`, made (with a key, when there is none) on first use and made again
    // when the names it must carry differ from the ones it has or it is close to its end. The key stays across
    // renewals. Throws std::runtime_error when the folder cannot be written or OpenSSL fails.
    static Identity ensure(const QString& folder, const QStringList& names);

    // The names a certificate for `names` carries: each address as an IP name, every other text as a DNS
    // name, and always localhost with both loopback addresses; sorted, without repeats.
    static QStringList subjectNames(const QStringList& names);
    // The subject alternative names of a PEM certificate, in the same form; empty for an unreadable one.
    static QStringList namesOf(const QByteArray& certificatePem);
};
