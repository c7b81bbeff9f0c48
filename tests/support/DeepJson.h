#pragma once

#include <QByteArray>
#include <QTest>

// JSON nested to a given depth, for the nesting limit's cases: the depth counts every list and object of the
// whole text, the outermost included.
namespace DeepJson {

// `depth` lists, one inside the other, the innermost holding 1.
inline QByteArray lists(int depth)
{
    return QByteArray(depth, '[') + '1' + QByteArray(depth, ']');
}

// A record whose member "x" holds lists: `depth` levels in all, the record's own object counted.
inline QByteArray record(int depth, const QByteArray& id = "deep")
{
    return R"({"id":")" + id
        + R"(","title":"t","createdAt":"2024-05-06T10:11:12","updatedAt":"2024-05-06T10:11:12","x":)" + lists(depth - 1)
        + "}";
}

// Depths on both sides of the limit, and one far beyond it, which ends a process that recurses on it.
inline void addDepthRows(const char* site = nullptr)
{
    for (const int depth : { 63, 64, 65, 200000 }) {
        if (site)
            QTest::addRow("%s, %d deep", site, depth) << depth;
        else
            QTest::addRow("%d deep", depth) << depth;
    }
}

} // namespace DeepJson
