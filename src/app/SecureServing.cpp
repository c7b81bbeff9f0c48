/*
 * Keeps this device's HTTPS switch in local preferences and turns it into the server's TLS
 * setting. prepare() either clears TLS or gets a certificate for the given names and hands its PEM
 * pair to the server.
 */
#include "SecureServing.h"

#include "Preferences.h"
#include "net/server/DeviceCertificate.h"
#include "net/server/InterconnectServer.h"

bool SecureServing::enabled()
{
    try {
        const Json value = Preferences::get(QString::fromLatin1(kPreferenceKey), false);
        // A stored value that is not a boolean counts as off, the same as a missing key.
        return value.is_boolean() && value.get<bool>();
    } catch (const std::exception&) {
        return false; // an unreadable preference is the default
    }
}

void SecureServing::setEnabled(bool on)
{
    Preferences::set(QString::fromLatin1(kPreferenceKey), on);
}

QString SecureServing::prepare(InterconnectServer& server, bool secure, const QString& folder,
                               const QStringList& addresses, const QString& domain)
{
    if (!secure) {
        server.setTls(std::nullopt);
        return {};
    }
    QStringList names = addresses;
    // The domain is added as a certificate name only when one is given.
    if (!domain.isEmpty())
        names << domain;
    const auto identity = DeviceCertificate::ensure(folder, names);
    server.setTls(InterconnectServer::Tls { identity.certificatePem, identity.privateKeyPem });
    return identity.fingerprint;
}
