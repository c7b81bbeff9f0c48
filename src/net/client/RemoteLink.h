#pragma once

#include "data/StoreCall.h"
#include "net/transport/PayloadCipher.h"

#include <functional>

class ApiClient;

// Connects a Replica to another device: its store calls go to the device's "/api" routes, and its live
// channel is a LiveUpdateClient whose messages arrive decrypted and read as Commits.
class RemoteLink
{
public:
    static StoreCall::RemoteBranch storeBranch(ApiClient& api, const QString& nodeId);

    // `onAuthError` runs when the device refuses the auth code at a connection attempt.
    static StoreCall::LiveChannel liveChannel(std::function<QString()> dataUri, std::function<QString()> authCode,
                                              const PayloadCipher& cipher, std::function<void()> onAuthError);
};
