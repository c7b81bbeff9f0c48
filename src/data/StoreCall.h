#pragma once

#include "ApiResponse.h"
#include "DbAction.h"
#include "Json.h"

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>

class LocalDatabase;
struct Commit;

// The one road from the Replica to the data source: the local database in local mode, another device's
// server in remote mode. Every answer arrives as a finished future: the successful answer, or an
// AppException (type "AppException" with the store's message, or "AuthError" from a remote device).
class StoreCall
{
public:
    // Remote mode's branch: sends the action to the device at `uri`. Filled in by the remote client; until it
    // is, remote calls fail with an AppException.
    using RemoteBranch
        = std::function<QFuture<ApiResponse>(const QString& collection, DbAction action, const Json& params)>;

    // What the live channel of another device reports to the Replica that follows it.
    struct LiveHandlers
    {
        std::function<void()> onOpen; // each time the channel opens
        std::function<void()> onFailure; // each failed attempt
        std::function<void(const Commit&)> onCommit; // each Commit, already decrypted and read
    };
    // Opens the device's live channel; the channel lives as long as the returned object, which the Replica
    // that asked for it owns.
    using LiveChannel = std::function<std::unique_ptr<QObject>(LiveHandlers handlers)>;

    StoreCall(LocalDatabase& local, QString nodeId, bool remote, RemoteBranch remoteBranch = {},
              LiveChannel liveChannel = {});

    QFuture<ApiResponse> operator()(const QString& collection, DbAction action, const Json& params = nullptr) const;

    bool isRemote() const { return m_remote; }
    const QString& nodeId() const { return m_nodeId; }
    LocalDatabase& local() const { return m_local; }
    const LiveChannel& liveChannel() const { return m_liveChannel; }

    static void setRemoteBranch(RemoteBranch branch);
    static const RemoteBranch& remoteBranch();

private:
    LocalDatabase& m_local;
    QString m_nodeId;
    bool m_remote;
    RemoteBranch m_remoteBranch;
    LiveChannel m_liveChannel;
};
