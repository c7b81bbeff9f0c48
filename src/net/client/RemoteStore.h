#pragma once

#include "data/ApiResponse.h"
#include "data/DbAction.h"
#include "data/Json.h"

#include <QFuture>
#include <QString>

class ApiClient;

// The store calls of a Replica that works on another device's vault: each one a POST to
// "/api/<nodeId>/<name>/<action>" of that device's server.
class RemoteStore
{
public:
    RemoteStore(ApiClient& api, QString nodeId);

    // Gives the answer's data as a successful ApiResponse. A refused auth code fails with an AuthError
    // AppException, for the login screen; every other failure (no connection, an HTTP error, an answer that
    // cannot be read, a failure the device reports) is absorbed and gives null data.
    QFuture<ApiResponse> request(const QString& name, DbAction action, const Json& params) const;

    // "/api/<nodeId>/<name>/<action>"
    static QString path(const QString& nodeId, const QString& name, DbAction action);

private:
    ApiClient& m_api;
    QString m_nodeId;
};
