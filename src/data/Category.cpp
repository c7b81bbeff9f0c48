/*
 * Makes categories and converts them to and from JSON. Missing fields get defaults on reading, and
 * an entry without an id gets a fresh one. The two pseudo categories are built once, on first use,
 * and are never written.
 */
#include "Category.h"

#include "Identifier.h"
#include "JsonFields.h"

Category Category::create(const QString& name, qint64 color, qint64 order)
{
    Category c;
    c.id = newId();
    c.name = name;
    c.color = color;
    c.order = order;
    c.createdAt = c.updatedAt = Timestamp::now();
    return c;
}

Category Category::fromJson(const Json& json)
{
    JsonFields f(json, kTypeName);
    Category c;
    // A missing "loaded" reads as true, matching the field's default.
    c.loaded = f.boolean("loaded", true);
    c.pid = f.optionalText("pid");
    c.id = f.optionalText("id").value_or(QString());
    // Only a missing id yields a null QString; an empty text id is not null and is kept.
    if (c.id.isNull())
        c.id = newId();
    c.name = f.text("name");
    c.color = f.integer("color", kDefaultColor);
    c.order = f.integer("order", 0);
    c.createdAt = f.timestamp("createdAt");
    c.updatedAt = f.timestamp("updatedAt");
    c.lazyFields = f.text("lazyFields");
    return c;
}

Json Category::toJson() const
{
    Json j = Json::object();
    j["loaded"] = loaded;
    // An absent pid is written as null rather than left out.
    j["pid"] = pid ? Json(toStdString(*pid)) : Json(nullptr);
    j["id"] = toStdString(id);
    j["name"] = toStdString(name);
    j["color"] = color;
    j["order"] = order;
    j["createdAt"] = toStdString(createdAt.toString());
    j["updatedAt"] = toStdString(updatedAt.toString());
    j["lazyFields"] = toStdString(lazyFields);
    return j;
}

namespace {

Category pseudo(const char* id, const char* name)
{
    // Only id, name and times are set; color and order keep their defaults.
    Category c;
    c.id = QString::fromLatin1(id);
    c.name = QString::fromUtf8(name);
    c.createdAt = c.updatedAt = Timestamp::now();
    return c;
}

} // namespace

const Category& Category::all()
{
    // A function-local static: built on the first call, so its timestamps are those of that call.
    static const Category c = pseudo(kAllId, "全部密码");
    return c;
}

const Category& Category::uncategorized()
{
    static const Category c = pseudo(kUncategorizedId, "未分类");
    return c;
}
