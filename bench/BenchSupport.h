#pragma once

#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <vector>

// Small pieces the benchmarks share.
namespace bench {

// The middle of the timings, so that one slow run (another process on the machine) does not count.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A lower-case word of random letters.
inline QString word(QRandomGenerator& rng, int length)
{
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(char('a' + rng.bounded(26))));
    return s;
}

} // namespace bench
