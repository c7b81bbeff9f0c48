#pragma once

#include <QString>
#include <optional>

// The rules of the inline player that attachments named like sound files get.
class AudioAttachment
{
public:
    // Names ending in ".mp3" or ".wav", in lower case only: "SONG.MP3" is an ordinary file.
    static bool isAudio(const QString& name);
    // The name without its last extension, the other parts run together: "live.set.mp3" gives "liveset".
    static QString label(const QString& name);
    // "H:MM:SS" with the hours unpadded, as in "0:03:25".
    static QString clock(qint64 milliseconds);
    // What the player shows: the time left once the position is known, else the duration once known.
    static QString timeText(std::optional<qint64> durationMs, std::optional<qint64> positionMs);
    // The position a seek slider value from 0 to 1 asks for, in whole milliseconds.
    static qint64 seekPosition(double fraction, qint64 durationMs);
};
