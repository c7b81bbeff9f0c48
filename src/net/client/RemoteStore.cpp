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
    // A load's records stay texts, for the record reader of the Replica.
    const auto kind = action == DbAction::Load ? ApiClient::ResponseKind::Records : ApiClient::ResponseKind::Custom;
    // A write the device did not take must not pass for one it did: the Replica keeps the change and says so.
    // Reads that fail give nothing, on which the loading fails.
    const bool write = action != DbAction::Stat && action != DbAction::Load && action != DbAction::Get;
    return m_api.post(target, params, true, QString(), kind).then([target, write](QFuture<ApiClient::Result> sent) {
        try {
            // Read, not taken: the client's promise is still alive, and a taken future would run this again when
            // that promise goes. A load's record texts are shared, not copied.
            ApiResponse answer = std::get<ApiResponse>(sent.result());
            if (!answer.success)
                answer.outcome(); // throws the failure as an AppException
            answer.message = QStringLiteral("success");
            return answer;
        } catch (const AppException& e) {
            if (e.isAuthError() || write)
                throw;
            qCInfo(lcRemoteStore, "%s failed: %s", qPrintable(target), qPrintable(e.toString()));
        } catch (const std::exception& e) {
            if (write)
                throw AppException::general(QString::fromUtf8(e.what()));
            qCInfo(lcRemoteStore, "%s failed: %s", qPrintable(target), e.what());
        }
        return ApiResponse::ok(nullptr);
    });
}
