/*
 * Turns back presses into outcomes: press reads the clock and passes the time to handle. handle
 * remembers a first press, quits on a second press within kWindowMs and forgets a late one, so the
 * press after that shows the toast again.
 */
#include "BackToQuit.h"

#include "Texts.h"

#include <QDateTime>

BackToQuit::BackToQuit(std::function<qint64()> clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

BackToQuit::Outcome BackToQuit::handle(qint64 nowMs)
{
    if (!m_lastPress) {
        m_lastPress = nowMs;
        return Outcome::ShowToast;
    }
    // Example: presses at 0 and 2000 ms give ShowToast then Forget, while presses at 0 and 1999 ms
    // give Quit.
    if (nowMs - *m_lastPress >= kWindowMs) {
        m_lastPress.reset();
        return Outcome::Forget;
    }
    return Outcome::Quit;
}

void BackToQuit::press()
{
    switch (handle(m_clock())) {
    case Outcome::ShowToast:
        emit toastRequested(Texts::tr(QStringLiteral("再按一次退出")));
        break;
    case Outcome::Quit:
        emit quitRequested();
        break;
    case Outcome::Forget:
        break;
    }
}
