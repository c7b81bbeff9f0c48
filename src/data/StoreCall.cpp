/*
 * Routes each collection action either to a remote branch or to the local database, and turns
 * every outcome into an already finished future. A process-wide branch, set through
 * setRemoteBranch, stands in for any StoreCall built without its own. A failed local answer, or
 * any exception thrown while executing, becomes an exceptional future instead of propagating to
 * the caller.
 */
#include "StoreCall.h"

#include "AppException.h"
#include "LocalDatabase.h"

namespace {

StoreCall::RemoteBranch& registeredRemoteBranch()
{
    static StoreCall::RemoteBranch branch;
    return branch;
}

QFuture<ApiResponse> failed(std::exception_ptr error)
{
    return QtFuture::makeExceptionalFuture<ApiResponse>(std::move(error));
}

} // namespace

// The registered branch is copied at construction, so a later setRemoteBranch does not reach
// StoreCalls already built.
StoreCall::StoreCall(LocalDatabase& local, QString nodeId, bool remote, RemoteBranch remoteBranch,
                     LiveChannel liveChannel)
    : m_local(local)
    , m_nodeId(std::move(nodeId))
    , m_remote(remote)
    , m_remoteBranch(remoteBranch ? std::move(remoteBranch) : registeredRemoteBranch())
    , m_liveChannel(std::move(liveChannel))
{
}

void StoreCall::setRemoteBranch(RemoteBranch branch)
{
    registeredRemoteBranch() = std::move(branch);
}

const StoreCall::RemoteBranch& StoreCall::remoteBranch()
{
    return registeredRemoteBranch();
}

QFuture<ApiResponse> StoreCall::operator()(const QString& collection, DbAction action, const Json& params) const
{
    if (m_remote) {
        if (!m_remoteBranch)
            return failed(std::make_exception_ptr(
                AppException::general(QStringLiteral("this build cannot work on another device's vault"))));
        return m_remoteBranch(collection, action, params);
    }
    try {
        ApiResponse answer = m_local.execute(action, collection, m_nodeId, params);
        if (!answer.success)
            return failed(std::make_exception_ptr(AppException::general(answer.message)));
        return QtFuture::makeReadyFuture(std::move(answer));
    } catch (...) {
        return failed(std::current_exception());
    }
}
