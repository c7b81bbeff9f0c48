/*
 * Picks a pattern by comparing the timestamp, in microseconds, with local midnight today, the
 * midnight before it and the local first of January, then formats the time with that pattern.
 */
#include "EntryDates.h"

#include "app/Texts.h"

QString EntryDates::format(const Timestamp& time, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const auto microsAt = [](const QDateTime& dt) { return dt.toMSecsSinceEpoch() * 1000; };
    const qint64 t = time.microseconds();
    const qint64 startOfToday = microsAt(QDateTime(local.date(), QTime(0, 0), Qt::LocalTime));
    const qint64 startOfYear = microsAt(QDateTime(QDate(local.date().year(), 1, 1), QTime(0, 0), Qt::LocalTime));
    constexpr qint64 kDayMicros = 24LL * 3600 * 1000 * 1000;

    QString pattern;
    // The comparisons are strict, so a time exactly at midnight counts as yesterday, and one
    // exactly 24 hours earlier falls to the date pattern.
    if (t > startOfToday)
        pattern = Texts::tr(QStringLiteral("今天 HH:mm"));
    else if (t > startOfToday - kDayMicros)
        pattern = Texts::tr(QStringLiteral("昨天 HH:mm"));
    else if (t > startOfYear)
        pattern = Texts::tr(QStringLiteral("M月dd日 HH:mm"));
    else
        pattern = Texts::tr(QStringLiteral("yyyy年M月dd日 HH:mm"));
    return time.toDateTime().toString(pattern);
}
