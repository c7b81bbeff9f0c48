/*
 * Maps database actions to their wire names and back.
 */
#include "DbAction.h"

#include <array>

namespace {

// Indexed by the action's numeric value, so the order must follow the enum's.
constexpr std::array<const char*, 8> kNames
    = { "stat", "load", "get", "put", "putMany", "delete", "deleteMany", "clear" };

} // namespace

QString dbActionName(DbAction action)
{
    return QString::fromLatin1(kNames[size_t(action)]);
}

std::optional<DbAction> dbActionFromName(const QString& name)
{
    // Matching is exact and case-sensitive; an unknown name gives nullopt.
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return DbAction(i);
    }
    return std::nullopt;
}
