#pragma once

#include "DbAction.h"
#include "Json.h"
#include "ApiResponse.h"

#include <QFuture>
#include <functional>

class LocalDatabase;

// The one road from the Replica to the data source: the local database in local mode, another device's
// server in remote mode. Every answer arrives as a finished future: the successful answer, or an
// AppException (type "AppException" with the store's message, or "AuthError" from a remote device).
class StoreCall
{
public:
    // Remote mode's branch: sends the action to the device at `uri`. Filled in by the remote client; until it
    // is, remote calls fail with an AppException.
    using RemoteBranch = std::function<QFuture<ApiResponse>(const QString& collection, DbAction action,
                                                            const Json& params)>;

    StoreCall(LocalDatabase& local, QString nodeId, bool remote, RemoteBranch remoteBranch = {});

    QFuture<ApiResponse> operator()(const QString& collection, DbAction action, const Json& params = nullptr) const;

    bool isRemote() const { return m_remote; }
    const QString& nodeId() const { return m_nodeId; }
    LocalDatabase& local() const { return m_local; }

    static void setRemoteBranch(RemoteBranch branch);
    static const RemoteBranch& remoteBranch();

private:
    LocalDatabase& m_local;
    QString m_nodeId;
    bool m_remote;
    RemoteBranch m_remoteBranch;
};
