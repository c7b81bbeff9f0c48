/*
 * Turns one password entry's stored JSON into a Vault and back. There are two ways in: a parsed
 * tree read through JsonFields, or raw text read through TextFields. Both go through the one read
 * template, so they take the same members with the same defaults. fromText tries the text reader
 * first and parses only when that reader throws Unreadable. It then swaps the category for an
 * equal string kept per thread, and toJson writes back every member that read takes.
 */
#include "Vault.h"

#include "Identifier.h"
#include "JsonFields.h"
#include "JsonParse.h"
#include "TextFields.h"

#include <array>

Vault Vault::create(const QString& title)
{
    Vault v;
    // A new entry gets a fresh id, and its created and updated times are one identical Timestamp.
    v.id = newId();
    v.title = title;
    v.createdAt = v.updatedAt = Timestamp::now();
    return v;
}

namespace {

void readItems(const JsonFields& f, QList<VaultItem>& out)
{
    // Items are read only when list gives a non-null pointer; otherwise out keeps what it had.
    if (const Json* items = f.list("items")) {
        out.reserve(qsizetype(items->size()));
        for (const Json& item : *items)
            out.push_back(VaultItem::fromJson(item));
    }
}

void readItems(const TextFields& f, QList<VaultItem>& out)
{
    // An absent or null "items" gives no objects, so the entry has no accounts.
    const auto items = f.objects("items");
    out.reserve(items.size());
    for (const TextFields& item : items)
        out.push_back(VaultItem::fromFields(item));
}

// Shared by the tree and the text, so that both read the same members with the same defaults.
template<typename Fields> Vault read(const Fields& f)
{
    Vault v;
    v.loaded = f.boolean("loaded", true);
    // An id that optionalText does not give ends up null after value_or and is replaced by a fresh
    // one, so every read entry has an id.
    v.id = f.optionalText("id").value_or(QString());
    if (v.id.isNull())
        v.id = newId();
    v.title = f.text("title");
    v.content = f.text("content");
    v.attachments = f.textList("attachments");
    readItems(f, v.items);
    // "0" is the same default the struct starts with, so a missing category reads the same on both
    // paths.
    v.category = f.text("category", QStringLiteral("0"));
    v.onTop = f.boolean("onTop", false);
    v.createdAt = f.timestamp("createdAt");
    v.updatedAt = f.timestamp("updatedAt");
    v.lazyFields = f.text("lazyFields");
    return v;
}

} // namespace

Vault Vault::fromJson(const Json& json)
{
    return read(JsonFields(json, kTypeName));
}

Vault Vault::fromText(std::string_view text)
{
    Vault v;
    try {
        // The record must outlive every field read from it, so the whole read happens inside this
        // scope.
        const TextFields::Record record(text);
        v = read(record.fields());
    } catch (const TextFields::Unreadable&) {
        // Anything the text reader cannot match exactly is parsed as a tree, and that parse also
        // reports the error for bad text.
        return fromJson(parseJson(text));
    }
    // A vault's entries share a handful of category ids: one copy of each, per thread, saves a string for
    // nearly every entry of a big vault.
    thread_local std::array<QString, 16> recentCategories;
    thread_local size_t nextSlot = 0;
    // On a match, assigning the kept string lets this entry share its data through Qt's implicit
    // sharing instead of holding its own copy.
    for (const QString& known : recentCategories) {
        if (known == v.category) {
            v.category = known;
            return v;
        }
    }
    // Slots are overwritten in turn: the 17th distinct category since the thread began lands in
    // slot 16 % 16 = 0.
    recentCategories[nextSlot++ % recentCategories.size()] = v.category;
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
