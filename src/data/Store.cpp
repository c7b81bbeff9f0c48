/*
 * Default many-forms: one put or remove per element, in order, so a failure midway keeps earlier
 * changes.
 */
#include "Store.h"

void Store::putMany(const QStringList& keys, const std::vector<const Json*>& values)
{
    for (qsizetype i = 0; i < keys.size(); ++i)
        put(keys[i], *values[size_t(i)]);
}

void Store::removeMany(const QStringList& keys)
{
    for (const QString& key : keys)
        remove(key);
}
