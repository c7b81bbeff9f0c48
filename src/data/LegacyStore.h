#pragma once

#include "Store.h"

// A collection kept in a box of an older installation. It neither cuts nor merges lazy fields.
class LegacyStore : public Store
{
public:
    LegacyStore(QString boxName, QString folder);

    RecordTexts load() override;
    Json get(const QString& key) override;
    void put(const QString& key, const Json& value) override;
    void remove(const QString& key) override;
    void clear() override;

    // Every "|"-separated part percent-encoded as a URI component (RFC 2396 unreserved characters kept).
    static QString encodeKey(const QString& key);

private:
    QString m_boxName;
    QString m_folder;
};
