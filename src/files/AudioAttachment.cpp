/*
 * Static helpers for the inline sound player: a case-sensitive extension test, a display label, an
 * H:MM:SS clock and a clamped seek position. None of them keeps state.
 */
#include "AudioAttachment.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

bool AudioAttachment::isAudio(const QString& name)
{
    static const QRegularExpression audio(QStringLiteral("\\.(mp3|wav)$"));
    return audio.match(name).hasMatch();
}

QString AudioAttachment::label(const QString& name)
{
    QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() > 1)
        parts.removeLast();
    return parts.join(QString());
}

QString AudioAttachment::clock(qint64 milliseconds)
{
    // A negative value counts as zero, and the part under a second is dropped: 3725999 ms gives
    // 3725 s, which shows as 1:02:05.
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString AudioAttachment::timeText(std::optional<qint64> durationMs, std::optional<qint64> positionMs)
{
    if (durationMs && positionMs)
        return clock(*durationMs - *positionMs);
    if (durationMs)
        return clock(*durationMs);
    return QStringLiteral("00:00:00");
}

qint64 AudioAttachment::seekPosition(double fraction, qint64 durationMs)
{
    // Slider values outside 0 to 1 are pinned to the ends, and the product is rounded to the
    // nearest millisecond: 0.5 of 1001 ms gives 501.
    return qint64(std::llround(std::clamp(fraction, 0.0, 1.0) * double(durationMs)));
}
