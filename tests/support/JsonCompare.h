#pragma once

#include "data/Json.h"

#include <QFloat16>
#include <QTest>

// QCOMPARE for JSON values, printing both sides as JSON text when they differ.
namespace QTest {

inline bool qCompare(const Json& actual, const Json& expected, const char* actualExpr, const char* expectedExpr,
                     const char* file, int line)
{
    return compare_helper(actual == expected, "Compared JSON values are not the same", qstrdup(actual.dump().c_str()),
                          qstrdup(expected.dump().c_str()), actualExpr, expectedExpr, file, line);
}

} // namespace QTest
