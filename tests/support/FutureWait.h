#pragma once

#include <QFuture>
#include <QTest>

// Lets the event loop run until the future is done (at most `timeoutMs`); true when it finished.
template<typename T> bool waitFor(const QFuture<T>& future, int timeoutMs = 15000)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

// The text of the exception the future failed with, or an empty text when it succeeded.
template<typename T> QString failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
