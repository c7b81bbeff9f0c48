/*
 * Runs one operation behind the progress sheet. run records the start time and starts the returned
 * future. Its continuation passes ended either nothing or the caught exception. ended works out
 * from the elapsed whole seconds how long the sheet stays up, then closes at once or arms a
 * single-shot timer. close clears `running` before calling `done`. run refuses while an operation
 * is running, so operations never overlap.
 */
#include "ProgressRun.h"

#include <QElapsedTimer>
#include <QtGlobal>

namespace {

// Monotonic, so that a change of the system time cannot stretch or cut the sheet.
qint64 monotonicMs()
{
    // Started on the first call, so readings count from then; only differences between readings
    // are used.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

ProgressRun::ProgressRun(std::function<qint64()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : monotonicMs)
{
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &ProgressRun::close);
}

qint64 ProgressRun::closeDelayMs(qint64 elapsedMs)
{
    // Examples: 1500 ms is 1 second and gives 2000 ms; 2999 ms gives 1000 ms; 3000 ms gives 0; a
    // negative value counts as 0 and gives 3000 ms.
    const qint64 seconds = qMax<qint64>(0, elapsedMs) / 1000;
    return seconds > 2 ? 0 : kShortestMs - seconds * 1000;
}

bool ProgressRun::run(const QString& text, const Operation& operation, Done done)
{
    if (m_running)
        return false;
    m_done = std::move(done);
    if (m_text != text) {
        m_text = text;
        emit textChanged();
    }
    m_running = true;
    emit runningChanged();
    m_startMs = m_clock();

    QFuture<void> future;
    try {
        future = operation();
    } catch (...) {
        // An operation that throws instead of returning a future becomes a failed future, so it
        // still ends through ended and the sheet closes.
        future = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    // Taking the future itself, the continuation runs for a failure too.
    future
        .then(this,
              [this](QFuture<void> finished) {
                  try {
                      // waitForFinished rethrows the operation's stored exception, which is how a
                      // failure reaches the catches below.
                      finished.waitForFinished();
                      ended(nullptr);
                  } catch (const std::exception& e) {
                      qWarning("the operation failed: %s", e.what());
                      ended(std::current_exception());
                  } catch (...) {
                      qWarning("the operation failed");
                      ended(std::current_exception());
                  }
              })
        .onCanceled(this,
                    [this] { ended(std::make_exception_ptr(std::runtime_error("the operation was cancelled"))); });
    return true;
}

void ProgressRun::ended(std::exception_ptr failure)
{
    // A second report of the end, or one arriving after close, is ignored, so the delay and the
    // failure are set only once.
    if (!m_running || m_pendingClose)
        return;
    m_failure = std::move(failure);
    m_pendingClose = closeDelayMs(m_clock() - m_startMs);
    if (*m_pendingClose == 0)
        close();
    else
        m_closeTimer.start(int(*m_pendingClose));
}

void ProgressRun::close()
{
    // `running` is cleared and `done` is taken out before it is called, so `done` may start the
    // next run.
    m_pendingClose.reset();
    m_running = false;
    emit runningChanged();
    // The sheet goes first; what follows (a toast, a restart) shows over the page.
    if (Done done = std::exchange(m_done, {}))
        done(!m_failure);
}
