/*
 * Converts one account of an entry between JSON and VaultItem. A parsed tree (JsonFields) and raw
 * record text (TextFields) both go through the one read template, so both get the same defaults,
 * and toJson writes the same six members back.
 */
#include "VaultItem.h"

#include "Identifier.h"
#include "JsonFields.h"
#include "TextFields.h"

VaultItem VaultItem::create(const QString& username, const QStringList& password, const QString& remark)
{
    // create gives the account a fresh id and sets both times to the one moment.
    VaultItem item;
    item.id = newId();
    item.username = username;
    item.password = password;
    item.remark = remark;
    item.createdAt = item.updatedAt = Timestamp::now();
    return item;
}

namespace {

// Shared by the tree and the text, so that both read the same members with the same defaults.
template<typename Fields> VaultItem read(const Fields& f)
{
    VaultItem item;
    // An id that optionalText does not give ends up null after value_or and is replaced by a fresh
    // one.
    item.id = f.optionalText("id").value_or(QString());
    if (item.id.isNull())
        item.id = newId();
    item.username = f.text("username");
    // The default history holds one empty string, as the struct's own default does, so
    // currentPassword then gives an empty current password.
    item.password = f.textList("password", { QString() });
    item.remark = f.text("remark");
    item.createdAt = f.timestamp("createdAt");
    item.updatedAt = f.timestamp("updatedAt");
    return item;
}

} // namespace

VaultItem VaultItem::fromJson(const Json& json)
{
    return read(JsonFields(json, "vault item"));
}

VaultItem VaultItem::fromFields(const TextFields& fields)
{
    return read(fields);
}

Json VaultItem::toJson() const
{
    Json j = Json::object();
    j["id"] = toStdString(id);
    j["username"] = toStdString(username);
    j["password"] = toJsonList(password);
    j["remark"] = toStdString(remark);
    j["createdAt"] = toStdString(createdAt.toString());
    j["updatedAt"] = toStdString(updatedAt.toString());
    return j;
}
