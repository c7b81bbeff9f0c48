#pragma once

#include <QDateTime>
#include <functional>

// When the "青梧互联" server closes itself: at a check (every minute while it runs) that finds more whole
// minutes since the last request than the configured idle time. 0 minutes means never.
class IdleClose
{
public:
    enum class Outcome { Skip, KeepOpen, Close };

    // `clock` gives the current time; tests pass their own.
    explicit IdleClose(int autoCloseMinutes, std::function<QDateTime()> clock = {});

    int autoCloseMinutes() const { return m_minutes; }

    // Whole minutes from `lastActivity` to `now`, the remainder dropped.
    static qint64 idleMinutes(const QDateTime& lastActivity, const QDateTime& now);

    // `listening`: the server holds a bound listener (a start whose bind failed never closes by itself).
    Outcome check(bool listening, const QDateTime& lastActivity, const QDateTime& now) const;
    Outcome checkNow(bool listening, const QDateTime& lastActivity) const;

private:
    int m_minutes;
    std::function<QDateTime()> m_clock;
};
