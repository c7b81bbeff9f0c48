#pragma once

#include <QString>
#include <QStringList>

class InterconnectServer;

// "安全连接 (HTTPS)": whether this device's server speaks TLS with its own certificate. A choice of the serving
// device alone, kept in its local preferences: peers read and write the shared Setting record back whole and
// know nothing of it. Off until the user turns it on, so a vault that never does serves plain http as before.
class SecureServing
{
public:
    static constexpr const char* kPreferenceKey = "serverHttps";

    static bool enabled();
    static void setEnabled(bool on);

    // Readies `server`'s next start: with `secure`, TLS with the device certificate of `folder` made for the
    // announced addresses and the bound domain, and gives its fingerprint; otherwise plain http, and an empty
    // text. Throws std::runtime_error when the certificate cannot be made.
    static QString prepare(InterconnectServer& server, bool secure, const QString& folder, const QStringList& addresses,
                           const QString& domain);
};
