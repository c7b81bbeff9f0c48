#pragma once

#include "data/AppException.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>

// The last-resort handler for errors that nobody caught. It acts on one case only: an AppException of type
// "AuthError" sends the user to the login page. Everything else is dropped.
class ErrorZone
{
public:
    // Filled by navigation: open "/login" on the root navigator and drop every other route.
    static void setAuthErrorHandler(std::function<void()> handler);

    static void handle(std::exception_ptr error) noexcept;
    // Errors of the user-interface toolkit itself (QML build and layout errors).
    static void handleToolkitError(const QString& message) noexcept;

    template<typename F> static void run(F&& work) noexcept
    {
        try {
            work();
        } catch (...) {
            handle(std::current_exception());
        }
    }

    // Hands the failure of work that nobody waits for to the zone, keeping the type of an AppException.
    template<typename T> static void watch(QFuture<T> future, QObject* context)
    {
        future
            .onFailed(context,
                      [](const AppException& e) {
                          handle(std::make_exception_ptr(e));
                          if constexpr (!std::is_void_v<T>)
                              return T();
                      })
            .onFailed(context, [] {
                if constexpr (!std::is_void_v<T>)
                    return T();
            });
    }

private:
    static std::function<void()>& authErrorHandler();
};
