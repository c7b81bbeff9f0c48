#include "Vault.h"

#include "Identifier.h"
#include "JsonFields.h"

Vault Vault::create(const QString& title)
{
    Vault v;
    v.id = newId();
    v.title = title;
    v.createdAt = v.updatedAt = Timestamp::now();
    return v;
}

Vault Vault::fromJson(const Json& json)
{
    JsonFields f(json, kTypeName);
    Vault v;
    v.loaded = f.boolean("loaded", true);
    v.id = f.optionalText("id").value_or(QString());
    if (v.id.isNull())
        v.id = newId();
    v.title = f.text("title");
    v.content = f.text("content");
    v.attachments = f.textList("attachments");
    if (const Json* items = f.list("items")) {
        v.items.reserve(qsizetype(items->size()));
        for (const Json& item : *items)
            v.items.push_back(VaultItem::fromJson(item));
    }
    v.category = f.text("category", QStringLiteral("0"));
    v.onTop = f.boolean("onTop", false);
    v.createdAt = f.timestamp("createdAt");
    v.updatedAt = f.timestamp("updatedAt");
    v.lazyFields = f.text("lazyFields");
    return v;
}

Json Vault::toJson() const
{
    Json j = Json::object();
    j["loaded"] = loaded;
    j["id"] = toStdString(id);
    j["title"] = toStdString(title);
    j["content"] = toStdString(content);
    j["attachments"] = toJsonList(attachments);
    Json items_ = Json::array();
    for (const VaultItem& item : items)
        items_.push_back(item.toJson());
    j["items"] = std::move(items_);
    j["category"] = toStdString(category);
    j["onTop"] = onTop;
    j["createdAt"] = toStdString(createdAt.toString());
    j["updatedAt"] = toStdString(updatedAt.toString());
    j["lazyFields"] = toStdString(lazyFields);
    return j;
}
