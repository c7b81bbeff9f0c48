#pragma once

#include <QObject>
#include <QString>

// The auth code the remote client presents to another device's server. Kept across restarts in the
// system's credential store (never in plain preferences).
class AuthCodeHolder : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kCredentialName = "authCode";

    explicit AuthCodeHolder(QString service, QObject* parent = nullptr);

    const QString& code() const { return m_code; }
    void setCode(const QString& code);

    // Starts reading the stored code; `loaded` follows, also when nothing is stored or the store failed.
    void loadStored();
    // The read of the stored code has ended (whatever it found).
    bool loadFinished() const { return m_loadFinished; }
    // Stores the code in the credential store; `stored` reports the outcome.
    void store(const QString& code);

signals:
    void loaded(bool found);
    void stored(bool ok, const QString& error);

private:
    QString m_service;
    QString m_code;
    bool m_loadFinished = false;
};
