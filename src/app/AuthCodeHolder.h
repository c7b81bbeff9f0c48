#pragma once

#include "data/StoreCall.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The auth code the remote client presents to another device's server. Kept across restarts in the
// system's credential store (never in plain preferences).
class AuthCodeHolder : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kCredentialName = "authCode";

    // Where the code is kept between runs. Each operation reports once, possibly later.
    struct Credentials
    {
        // The stored text under `name`, or nothing when absent or unreadable.
        std::function<void(const QString& name, std::function<void(std::optional<QString>)> done)> read;
        std::function<void(const QString& name, const QString& text,
                           std::function<void(bool ok, const QString& error)> done)>
            write;
    };

    // The system's credential store, under the service name `service`.
    explicit AuthCodeHolder(QString service, QObject* parent = nullptr);
    explicit AuthCodeHolder(Credentials credentials, QObject* parent = nullptr);

    const QString& code() const { return m_code; }
    void setCode(const QString& code);

    // Starts reading the stored code; `loaded` follows, also when nothing is stored or the store failed.
    void loadStored();
    // Runs `then` once the stored code has been read, starting the read if nobody has; at once if it has been
    // read. Dropped with `context`.
    void whenLoaded(QObject* context, std::function<void()> then);
    // The read of the stored code has ended (whatever it found).
    bool loadFinished() const { return m_loadFinished; }
    // Stores the code in the credential store; `stored` reports the outcome.
    void store(const QString& code);

    // The live channel, held back until the stored code has been read: started on another device's address,
    // a first attempt with no code yet would send the user to the login page for nothing.
    StoreCall::LiveChannel afterLoad(StoreCall::LiveChannel channel);

    // The system's credential store under the service name `service`.
    static Credentials keychain(const QString& service);

signals:
    void loaded(bool found);
    void stored(bool ok, const QString& error);

private:
    Credentials m_credentials;
    QString m_code;
    bool m_loadStarted = false;
    bool m_loadFinished = false;
};
