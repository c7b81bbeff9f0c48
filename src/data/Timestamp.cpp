#include "Timestamp.h"

#include <QHash>
#include <QRegularExpression>
#include <chrono>
#include <ctime>

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64(era) * 146097 + doe - 719468;
}

int daysInMonth(int y, int m)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The offset of local time from UTC for one local day, when it is the same all day long. Converting a local
// time costs Qt a call of mktime, and glibc looks at the time-zone file on every call: far too slow for the
// hundreds of thousands of dates of a big vault, which mostly fall on few days. A day with a change of offset
// is left to Qt. The days are forgotten after a second, so that a change of the system's zone is followed
// as before.
std::optional<qint64> uniformOffsetMs(qint64 day, int y, int m, int d)
{
    static constexpr qint64 kChanging = std::numeric_limits<qint64>::min();
    struct Cache
    {
        qint64 madeAtS = -1;
        QHash<qint64, qint64> offsets;
    };
    thread_local Cache cache;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec != cache.madeAtS) {
        cache.offsets.clear();
        cache.madeAtS = now.tv_sec;
    }
    auto it = cache.offsets.constFind(day);
    if (it == cache.offsets.constEnd()) {
        const QDate date(y, m, d);
        const qint64 localMidnightMs = day * 86400000;
        const qint64 first = localMidnightMs - QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
        const qint64 last
            = localMidnightMs + 86399999 - QDateTime(date, QTime(23, 59, 59, 999), Qt::LocalTime).toMSecsSinceEpoch();
        it = cache.offsets.insert(day, first == last ? first : kChanging);
    }
    if (*it == kChanging)
        return std::nullopt;
    return *it;
}

// The form the program writes, yyyy-MM-ddTHH:mm:ss with an optional fraction and no zone, read without Qt's
// general parser. Anything else, and years before 1970 or after 2037, are left to the general path.
template<typename Char> std::optional<Timestamp> parseLocalForm(const Char* s, qsizetype n)
{
    if (n < 19)
        return std::nullopt;
    const auto digit = [s](qsizetype i) { return s[i] >= Char('0') && s[i] <= Char('9'); };
    const auto number = [s, &digit](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (!digit(i))
                return -1;
            value = value * 10 + int(s[i] - Char('0'));
        }
        return value;
    };
    if (s[4] != Char('-') || s[7] != Char('-') || (s[10] != Char('T') && s[10] != Char(' ')) || s[13] != Char(':')
        || s[16] != Char(':'))
        return std::nullopt;
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (year < 1970 || year > 2037 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0
        || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    qint64 extraUs = 0;
    if (n > 19) {
        if ((s[19] != Char('.') && s[19] != Char(',')) || n == 20)
            return std::nullopt;
        for (qsizetype i = 20; i < n; ++i) {
            if (!digit(i))
                return std::nullopt;
            if (i < 26)
                extraUs = extraUs * 10 + int(s[i] - Char('0'));
        }
        for (qsizetype i = n; i < 26; ++i)
            extraUs *= 10;
    }
    const qint64 days = daysFromCivil(year, month, day);
    const auto offset = uniformOffsetMs(days, year, month, day);
    if (!offset)
        return std::nullopt;
    const qint64 localMs = days * 86400000 + qint64(hour) * 3600000 + minute * 60000 + second * 1000;
    return Timestamp::fromMicroseconds((localMs - *offset) * 1000 + extraUs);
}

} // namespace

Timestamp Timestamp::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

Timestamp Timestamp::fromDateTime(const QDateTime& dt)
{
    return Timestamp(dt.toMSecsSinceEpoch() * 1000);
}

std::optional<Timestamp> Timestamp::parse(std::string_view utf8)
{
    if (auto t = parseLocalForm(utf8.data(), qsizetype(utf8.size())))
        return t;
    return parse(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::optional<Timestamp> Timestamp::parse(const QString& text)
{
    if (auto t = parseLocalForm(reinterpret_cast<const char16_t*>(text.utf16()), text.size()))
        return t;
    // Qt rounds fractions to milliseconds, so the fraction is taken off and added back at full precision.
    static const QRegularExpression fraction(
        QStringLiteral("^(\\d{4}-?\\d{2}-?\\d{2}[T ]\\d{2}:?\\d{2}:?\\d{2})[.,](\\d+)(.*)$"));
    QString rest = text.trimmed();
    qint64 extraUs = 0;
    if (auto m = fraction.match(rest); m.hasMatch()) {
        QString digits = m.captured(2).left(6);
        digits = digits.leftJustified(6, QLatin1Char('0'));
        extraUs = digits.toLongLong();
        rest = m.captured(1) + m.captured(3);
    }
    // ISO 8601's basic form (20240506T101112) is the same time; Qt reads only the extended one.
    static const QRegularExpression basic(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})[T ](\\d{2})(\\d{2})(\\d{2})(?![\\d:])(.*)$"));
    if (auto m = basic.match(rest); m.hasMatch()) {
        rest = QStringLiteral("%1-%2-%3T%4:%5:%6%7")
                   .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5), m.captured(6),
                        m.captured(7));
    }
    if (rest.size() > 10 && rest.at(10) == QLatin1Char(' '))
        rest[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(rest, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return Timestamp(dt.toMSecsSinceEpoch() * 1000 + extraUs);
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_us, 1000), Qt::LocalTime);
}

QString Timestamp::toString() const
{
    QString text = toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    qint64 micros = m_us - floorDiv(m_us, 1000) * 1000;
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}
