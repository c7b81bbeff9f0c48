/*
 * Builds, reads and writes the settings record. `create` gives a fresh id and equal creation and
 * update stamps. `fromJson` takes each field from a JSON object through `JsonFields`, falling back
 * to the initial values of a default-built `Setting`. `toJson` writes every field back, timestamps
 * as text, including `loaded` and `lazyFields`, which `Replica` reads when it merges a cut copy
 * with a whole one.
 */
#include "Setting.h"

#include "Identifier.h"
#include "JsonFields.h"

Setting Setting::create()
{
    Setting s;
    s.id = newId();
    s.createdAt = s.updatedAt = Timestamp::now();
    return s;
}

Setting Setting::fromJson(const Json& json)
{
    JsonFields f(json, kTypeName);
    // The defaults come from the struct's own initialisers, so a field missing from the JSON takes
    // the same value a new `Setting` has.
    const Setting d;
    Setting s;
    // A record without the field counts as whole; only an explicit false marks a copy whose lazy
    // texts were cut.
    s.loaded = f.boolean("loaded", true);
    s.id = f.optionalText("id").value_or(QString());
    // A null id, as when none is given, gets a new one, so every parsed record has some id.
    if (s.id.isNull())
        s.id = newId();
    s.initialized = f.boolean("initialized", d.initialized);
    s.orderType = f.text("orderType", d.orderType);
    s.groupView = f.boolean("groupView", d.groupView);
    s.serverPort = f.integer("serverPort", d.serverPort);
    s.serverPassword = f.text("serverPassword");
    s.serverAutoClose = f.integer("serverAutoClose", d.serverAutoClose);
    s.ddnsProvider = f.text("ddnsProvider", d.ddnsProvider);
    s.ddnsDomain = f.text("ddnsDomain");
    s.ddnsAccessKey = f.text("ddnsAccessKey");
    s.ddnsAccessSecret = f.text("ddnsAccessSecret");
    s.createdAt = f.timestamp("createdAt");
    s.updatedAt = f.timestamp("updatedAt");
    s.lazyFields = f.text("lazyFields");
    return s;
}

Json Setting::toJson() const
{
    Json j = Json::object();
    j["loaded"] = loaded;
    j["id"] = toStdString(id);
    j["initialized"] = initialized;
    j["orderType"] = toStdString(orderType);
    j["groupView"] = groupView;
    j["serverPort"] = serverPort;
    j["serverPassword"] = toStdString(serverPassword);
    j["serverAutoClose"] = serverAutoClose;
    j["ddnsProvider"] = toStdString(ddnsProvider);
    j["ddnsDomain"] = toStdString(ddnsDomain);
    j["ddnsAccessKey"] = toStdString(ddnsAccessKey);
    j["ddnsAccessSecret"] = toStdString(ddnsAccessSecret);
    j["createdAt"] = toStdString(createdAt.toString());
    j["updatedAt"] = toStdString(updatedAt.toString());
    j["lazyFields"] = toStdString(lazyFields);
    return j;
}
