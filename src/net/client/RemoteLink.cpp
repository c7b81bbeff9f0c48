/*
 * Builds the two functions a Replica uses to reach another device. One is a store branch that
 * forwards each call to a RemoteStore. The other is a live-channel factory that starts a
 * LiveUpdateClient and turns its decrypted messages into Commits.
 */
#include "RemoteLink.h"

#include "LiveUpdateClient.h"
#include "RemoteStore.h"
#include "data/Commit.h"
#include "data/JsonParse.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRemoteLink, "zava.remote")

StoreCall::RemoteBranch RemoteLink::storeBranch(ApiClient& api, const QString& nodeId)
{
    // The RemoteStore is built once and captured by value, so every call reuses the same node id.
    return [store = RemoteStore(api, nodeId)](const QString& collection, DbAction action, const Json& params) {
        return store.request(collection, action, params);
    };
}

StoreCall::LiveChannel RemoteLink::liveChannel(std::function<QString()> dataUri, std::function<QString()> authCode,
                                               const PayloadCipher& cipher, std::function<void()> onAuthError)
{
    return [=](StoreCall::LiveHandlers handlers) -> std::unique_ptr<QObject> {
        LiveUpdateClient::Callbacks callbacks;
        callbacks.onOpen = handlers.onOpen;
        // Only the "error" status counts as a failure for the Replica.
        callbacks.onStatus = [onFailure = handlers.onFailure](const QString& status) {
            if (status == QLatin1String("error") && onFailure)
                onFailure();
        };
        callbacks.onMessage = [dataUri, cipher, onCommit = handlers.onCommit](const QString& text) {
            // A Commit that cannot be read is lost; the next one no longer follows on, and the Replica reloads.
            try {
                // The current data address is read at each message and handed to the cipher along
                // with the text.
                const QString plain = cipher.decrypt(dataUri(), text);
                onCommit(Commit::fromJson(parseJson(plain.toStdString())));
            } catch (const std::exception& e) {
                qCWarning(lcRemoteLink, "a live message could not be read: %s", e.what());
            }
        };
        callbacks.onAuthError = onAuthError;
        // The caller owns the returned client; destroying it closes its socket and cancels its
        // timers.
        auto client = std::make_unique<LiveUpdateClient>(dataUri, authCode, std::move(callbacks), cipher);
        client->start();
        return client;
    };
}
