#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <optional>
#include <string_view>

// A point in time with microsecond precision. QDateTime stops at milliseconds, but stored records carry
// microseconds and must survive a round trip unchanged.
class Timestamp
{
public:
    Timestamp() = default;
    static Timestamp now();
    static Timestamp fromMicroseconds(qint64 us) { return Timestamp(us); }
    static Timestamp fromDateTime(const QDateTime& dt);

    // Accepts any ISO-8601 date or date-time; text without a zone is local time.
    static std::optional<Timestamp> parse(const QString& text);
    static std::optional<Timestamp> parse(std::string_view utf8);

    // Local time without zone: 2024-05-06T10:11:12.345, plus three digits when the microseconds are not zero.
    QString toString() const;
    QDateTime toDateTime() const;
    qint64 microseconds() const { return m_us; }

    auto operator<=>(const Timestamp&) const = default;

private:
    explicit Timestamp(qint64 us)
        : m_us(us)
    {
    }
    qint64 m_us = 0; // since 1970-01-01 UTC
};
