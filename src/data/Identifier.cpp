/*
 * Makes random identifiers whose length grows with elapsed time. newId counts whole seconds since
 * a fixed instant under a mutex, and adds a per-second counter's hex digit count when several ids
 * fall in the same second.
 */
#include "Identifier.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cmath>
#include <mutex>

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
constexpr qint64 kEpochMs = 1459707606518;

int hexDigits(qint64 value)
{
    return int(QString::number(value, 16).size());
}

} // namespace

QString newId()
{
    static std::mutex mutex;
    static qint64 lastSeconds = std::numeric_limits<qint64>::min();
    static qint64 counter = 0;

    int length = 0;
    {
        std::lock_guard lock(mutex);
        const auto seconds = qint64(std::floor(double(QDateTime::currentMSecsSinceEpoch() - kEpochMs) * 0.001));
        if (seconds == lastSeconds) {
            ++counter;
        } else {
            counter = 0;
            lastSeconds = seconds;
        }
        // version and cluster, then the counter (only when used), then the seconds
        length = 2 + (counter > 0 ? hexDigits(counter) : 0) + hexDigits(seconds);
    }

    // Only the length depends on time. For seconds 0x1a2b3 (5 hex digits) and the third id in that
    // second (counter 2, 1 digit), the id is 2 + 1 + 5 = 8 random characters.
    QString id(length, Qt::Uninitialized);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < length; ++i)
        id[i] = QLatin1Char(kAlphabet[rng->bounded(64)]);
    return id;
}

QString newBase24Id()
{
    return QString::number(QRandomGenerator::global()->bounded(100000000), 24);
}
