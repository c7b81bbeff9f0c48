#include "Timestamp.h"

#include <QRegularExpression>
#include <chrono>

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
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

std::optional<Timestamp> Timestamp::parse(const QString& text)
{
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
