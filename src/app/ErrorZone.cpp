#include "ErrorZone.h"

#include "data/AppException.h"

std::function<void()>& ErrorZone::authErrorHandler()
{
    static std::function<void()> handler;
    return handler;
}

void ErrorZone::setAuthErrorHandler(std::function<void()> handler)
{
    authErrorHandler() = std::move(handler);
}

void ErrorZone::handle(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        if (e.isAuthError() && authErrorHandler()) {
            try {
                authErrorHandler()();
            } catch (...) {
            }
        }
    } catch (...) {
        // Dropped without a message, as every error other than the auth error.
    }
}

void ErrorZone::handleToolkitError(const QString&) noexcept
{
    // Toolkit errors are never auth errors: nothing to do beyond the toolkit's own console output.
}
