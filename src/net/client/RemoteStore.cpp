#include "RemoteStore.h"

#include "data/AppException.h"
#include "net/transport/ApiClient.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRemoteStore, "zava.remote")

RemoteStore::RemoteStore(ApiClient& api, QString nodeId)
    : m_api(api)
    , m_nodeId(std::move(nodeId))
{
}

QString RemoteStore::path(const QString& nodeId, const QString& name, DbAction action)
{
    return QStringLiteral("/api/") + nodeId + QLatin1Char('/') + name + QLatin1Char('/') + dbActionName(action);
}

QFuture<ApiResponse> RemoteStore::request(const QString& name, DbAction action, const Json& params) const
{
    const QString target = path(m_nodeId, name, action);
    return m_api.post(target, params).then([target](QFuture<ApiClient::Result> sent) {
        try {
            const ApiClient::Result result = sent.result();
            return ApiResponse::ok(std::get<ApiResponse>(result).outcome());
        } catch (const AppException& e) {
            if (e.isAuthError())
                throw;
            qCInfo(lcRemoteStore, "%s failed: %s", qPrintable(target), qPrintable(e.toString()));
        } catch (const std::exception& e) {
            qCInfo(lcRemoteStore, "%s failed: %s", qPrintable(target), e.what());
        }
        return ApiResponse::ok(nullptr);
    });
}
