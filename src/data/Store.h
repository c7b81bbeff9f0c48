#pragma once

#include "Json.h"
#include "RecordTexts.h"

#include <QStringList>
#include <functional>
#include <vector>

// The storage of one collection, chosen per action by LocalDatabase.
class Store
{
public:
    virtual ~Store() = default;

    // Every record of the collection as its JSON text.
    virtual RecordTexts load() = 0;
    // The full record stored under id, or null.
    virtual Json get(const QString& id) = 0;
    virtual void put(const QString& key, const Json& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual void clear() = 0;

    // The many-forms: either every element is written or, where the store allows it, none.
    virtual void putMany(const QStringList& keys, const std::vector<const Json*>& values);
    virtual void removeMany(const QStringList& keys);
};
