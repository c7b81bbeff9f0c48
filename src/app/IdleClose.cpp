/*
 * Decides at each check whether the idle server should close, by comparing whole idle minutes
 * against the configured limit using an injectable clock.
 */
#include "IdleClose.h"

IdleClose::IdleClose(int autoCloseMinutes, std::function<QDateTime()> clock)
    : m_minutes(autoCloseMinutes)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
{
}

qint64 IdleClose::idleMinutes(const QDateTime& lastActivity, const QDateTime& now)
{
    return lastActivity.msecsTo(now) / 60000;
}

IdleClose::Outcome IdleClose::check(bool listening, const QDateTime& lastActivity, const QDateTime& now) const
{
    if (!listening || m_minutes == 0)
        return Outcome::Skip;
    // The comparison is strict: with 15 minutes, 15 min 59 s of idleness counts as 15 and stays
    // open, while 16 min closes.
    return idleMinutes(lastActivity, now) > m_minutes ? Outcome::Close : Outcome::KeepOpen;
}

IdleClose::Outcome IdleClose::checkNow(bool listening, const QDateTime& lastActivity) const
{
    return check(listening, lastActivity, m_clock());
}
