/*
 * Finds a file name that has no entry yet in a folder. next turns a trailing all-digit _N of the
 * base into _N+1, or appends _1 otherwise. in keeps applying next until the candidate does not
 * exist, and gives up on a taken name without exactly one dot.
 */
#include "FreeName.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

std::optional<QString> FreeName::next(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() != 2)
        return std::nullopt;
    const QString& base = parts[0];
    const QString& extension = parts[1];
    QStringList pieces = base.split(QLatin1Char('_'));
    bool isNumber = false;
    const qlonglong n = pieces.size() >= 2 ? pieces.last().toLongLong(&isNumber) : 0;
    // Only digits count as a whole number: "+3" and " 3" stay text.
    const bool plainDigits = isNumber && !pieces.last().isEmpty()
        && std::all_of(pieces.last().begin(), pieces.last().end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    // Example: 'a_x.txt' ends in no number, so it becomes 'a_x_1.txt'; 'a_+3.txt' fails the digit
    // check and becomes 'a_+3_1.txt'.
    QString newBase;
    if (pieces.size() >= 2 && plainDigits) {
        pieces.last() = QString::number(n + 1);
        newBase = pieces.join(QLatin1Char('_'));
    } else {
        newBase = base + QStringLiteral("_1");
    }
    return newBase + QLatin1Char('.') + extension;
}

std::optional<QString> FreeName::in(const QString& folder, const QString& name)
{
    QString candidate = name;
    while (QFileInfo::exists(folder + QLatin1Char('/') + candidate)) {
        const auto following = next(candidate);
        if (!following)
            return std::nullopt;
        candidate = *following;
    }
    return candidate;
}
