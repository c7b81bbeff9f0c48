#pragma once

#include "data/Json.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkReply;
class QSslCertificate;

// The certificates of other devices that the user accepted, by origin ("https://host:port"). A device that
// speaks TLS has no authority behind its certificate: the user compares its fingerprint with the one its panel
// shows, once, and from then on only that certificate is let through; any other is refused, also one that
// some authority vouches for. What a device presented when it was refused is kept, so that the screen can ask
// about it or warn.
//
// With the fingerprint the pin holds the certificate's public key (the SHA-256 of its SubjectPublicKeyInfo).
// A device renews its certificate with the same key when its addresses change; the handshake proves that the
// peer holds that key, so a new certificate over the pinned key is the same device, and its fingerprint
// replaces the stored one without asking. A certificate over any other key is refused as before.
class CertificatePins
{
public:
    struct Storage
    {
        // A JSON object {origin: {"fingerprint": …, "publicKey": base64 SHA-256 of the SPKI}}; a bare
        // fingerprint string, as kept before keys were pinned, is read as a pin whose key is learned on the
        // next connection that presents exactly that certificate.
        std::function<Json()> load;
        std::function<void(const Json&)> save;
    };

    // The one set of pins of the process: every request, live channel and transfer to another device goes
    // through it.
    static CertificatePins& shared();
    void setStorage(Storage storage);

    // "https://host:port" of a URL (no port when it names none); the scheme and host in lower case, a
    // WebSocket's scheme named as its device's (wss:// as https://).
    static QString originOf(const QUrl& url);

    // The base64 SHA-256 of a certificate's SubjectPublicKeyInfo (DER); empty for a null certificate.
    static QByteArray publicKeyHash(const QSslCertificate& certificate);

    QString pinned(const QString& origin) const; // the fingerprint, empty when none
    QByteArray pinnedKey(const QString& origin) const; // empty when none is known yet
    // Pins the certificate with `fingerprint`; its key is taken from the certificate last seen with that
    // fingerprint, or learned when it is next presented.
    void pin(const QString& origin, const QString& fingerprint);
    void forget(const QString& origin);

    // The fingerprint of what the device at `origin` presented the last time it was refused; empty when it was
    // not refused since the last call of clearPresented().
    QString presented(const QString& origin) const;
    void clearPresented(const QString& origin);

    // Whether `certificate`, presented for `url`, is the one pinned for its origin; remembers it when not.
    bool admits(const QUrl& url, const QSslCertificate& certificate);
    // Holds `reply` to the pin: its certificate errors are ignored for the pinned certificate alone, and a
    // handshake that ends with any other certificate (even one the system trusts) is aborted.
    void guard(QNetworkReply* reply);

private:
    struct Pin
    {
        QString fingerprint;
        QByteArray publicKey;
    };
    void read() const;
    void save() const;

    Storage m_storage;
    mutable bool m_read = false;
    mutable QHash<QString, Pin> m_pins;
    QHash<QString, QString> m_presented;
    QHash<QString, QByteArray> m_seenKeys; // fingerprint -> key of certificates presented in this process
};
