#pragma once

#include "AppInfo.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>

class ApiClient;
class AttachmentService;
class AuthCodeHolder;
class NavigationService;
class RestartHost;

// Entering, authenticating in and leaving remote mode: the connect dialog's check of another device, the
// login page, the way back to the local vault and the migration of the remote vault onto this device.
// Outcomes the user should see come out as toastRequested(); the window shows them.
class RemoteSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool remote READ remote NOTIFY remoteChanged)
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    // The other device's address in remote mode; empty in local mode.
    Q_PROPERTY(QString address READ address NOTIFY remoteChanged)

public:
    enum class Place { Bottom, Top };
    Q_ENUM(Place)

    RemoteSession(ApiClient& api, AuthCodeHolder& authCode, RestartHost& host, NavigationService& navigation,
                  AppInfo info, QObject* parent = nullptr);

    // The program works on another device's vault.
    bool remote() const;
    QString address() const;
    const QStringList& recent() const { return m_recent; }

    // A typed address: normalised, checked, recorded in the recent list, then the program restarts on it.
    QFuture<bool> connect(const QString& typed);
    // An address of the recent list, used as it is: checked, then the program restarts on it.
    QFuture<bool> connectRecent(const QString& address);
    // The address is a URI of a device whose "/info" names this application and major version. False, with a
    // toast saying why, otherwise.
    QFuture<bool> check(const QString& address);
    // True when the device accepted the password: the code is held and stored, and the vault screen opens on
    // a fresh load. A refused password shows a toast; an unreachable device shows nothing.
    QFuture<bool> login(const QString& password);
    // Back to the local vault.
    Q_INVOKABLE void disconnect();
    // Downloads the device's archive of its whole data set and unpacks it over the local data folder. Fails
    // before anything local changes when the answer is no archive (a refused code gets an envelope). Does
    // nothing in local mode.
    QFuture<void> migrate(const AttachmentService& attachments);

    // For QML: the same operations, their outcomes reported by connectFinished() and loginFinished().
    Q_INVOKABLE void submitAddress(const QString& typed);
    Q_INVOKABLE void openRecent(const QString& address);
    Q_INVOKABLE void submitPassword(const QString& password);
    // Reads the recent list anew: when the connect dialog opens.
    Q_INVOKABLE void loadRecent();
    // Forgets the address, and the certificate accepted for its device once no other entry names it.
    Q_INVOKABLE void removeRecent(const QString& address);
    // The user compared the fingerprint that certificateToTrust() named with the device's panel and trusts it:
    // it is pinned for the device and the connection is tried again.
    Q_INVOKABLE void trustCertificate(const QString& address, const QString& fingerprint);
    // On another device's https vault, started with its address or with the live link lost: when the device
    // shows a certificate never accepted, or another than the accepted one, certificateToTrust() or
    // certificateChanged() asks the user, as the connect dialog does. Anything else (an unreachable device)
    // is left to the connection-lost card.
    Q_INVOKABLE void checkCertificate();

signals:
    void remoteChanged();
    void recentChanged();
    void connectFinished(bool ok);
    void loginFinished(bool ok);
    void toastRequested(const QString& message, RemoteSession::Place place);
    // A device speaking https showed a certificate never seen before: the user is to compare its fingerprint.
    void certificateToTrust(const QString& address, const QString& fingerprint);
    // A device showed another certificate than the one accepted for it: refused.
    void certificateChanged(const QString& address, const QString& pinned, const QString& presented);

private:
    void setRecent(const QStringList& list);
    QFuture<bool> openWhenChecked(const QString& address, std::function<void()> beforeOpening);
    std::function<void()> recorder(const QString& address);
    // Whether the device behind a bare address speaks TLS: it answers, or shows a certificate.
    QFuture<bool> answersTls(const QString& address);
    // After a failed request to the address: asks about a certificate it showed, and says whether it did.
    bool askAboutCertificate(const QString& address);
    void toast(const QString& text, Place place = Place::Bottom);

    ApiClient& m_api;
    AuthCodeHolder& m_authCode;
    RestartHost& m_host;
    NavigationService& m_navigation;
    AppInfo m_info;
    QStringList m_recent;
    QString m_typedAwaitingTrust; // the typed address whose certificate the user is asked about
};
