#pragma once

#include "Category.h"
#include "Json.h"
#include "Setting.h"
#include "Vault.h"

// Describes one record type to the Replica: its name (also the database's `type` and the "/api" route's name
// segment) and its JSON conversions. One instance per record type is registered at start-up.
template<typename T>
class Collection
{
public:
    using Record = T;

    Collection()
        : m_name(QString::fromLatin1(T::kTypeName))
    {
    }

    const QString& name() const { return m_name; }
    T fromJson(const Json& json) const { return T::fromJson(json); }
    Json toJson(const T& record) const { return record.toJson(); }

private:
    QString m_name;
};

using CategoryCollection = Collection<Category>;
using VaultCollection = Collection<Vault>;
using SettingCollection = Collection<Setting>;
