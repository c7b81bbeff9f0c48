// Bitwarden's unencrypted JSON export: "folders" (or an organisation's "collections") and "items" of the types
// login (1), secure note (2), card (3) and identity (4), with custom "fields" and a "passwordHistory".
#include "CsvReader.h"
#include "ImportReader.h"
#include "data/JsonParse.h"

#include <QHash>
#include <algorithm>

namespace {

// Reads a member as text whatever its JSON kind. A string comes back as it is, and a number or
// boolean in its JSON spelling (5 gives "5", true gives "true"). A missing, null, object or array
// member, or a holder that is not an object, gives an empty text.
QString textOf(const Json& object, const char* name)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return toQString(it->get_ref<const std::string&>());
    if (it->is_number() || it->is_boolean())
        return toQString(it->dump());
    return {};
}

// Turns the parser's byte offset into a 1-based line number by counting the newlines before it. An
// offset past the end is capped at the data's size.
int lineOfByte(const QByteArray& bytes, size_t byte)
{
    const qsizetype end = std::min<qsizetype>(bytes.size(), qsizetype(byte));
    return int(std::count(bytes.constBegin(), bytes.constBegin() + end, '\n')) + 1;
}

// Every member of a card, an identity or a type we do not know, as labelled lines.
void addMembers(ImportedItem& item, const Json& object)
{
    if (!object.is_object())
        return;
    // Only string and number members become fields; nested objects, arrays, booleans and nulls are
    // skipped.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().is_string() || it.value().is_number())
            item.addField(toQString(it.key()), textOf(object, it.key().c_str()));
    }
}

} // namespace

ImportReading ImportReader::readBitwardenJson(const QByteArray& bytes)
{
    Json root;
    try {
        // A parse error is rethrown as ImportFileError carrying the line, so the user sees where
        // the file broke.
        root = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const Json::parse_error& e) {
        const int line = lineOfByte(bytes, e.byte);
        throw ImportFileError(QStringLiteral("line %1: the JSON is malformed or nested too deeply").arg(line), line);
    }
    if (!root.is_object() || !root.contains("items"))
        throw ImportFileError(QStringLiteral("the JSON is not a Bitwarden export: it has no \"items\""), 1);
    // Only a literal true marks the export as encrypted; a missing or false member goes on to read
    // the items.
    if (const auto encrypted = root.find("encrypted"); encrypted != root.end() && *encrypted == true)
        throw ImportFileError(QStringLiteral("the Bitwarden export is encrypted; export again choosing the "
                                             "format \".json\" (not \".json (Encrypted)\")"),
                              1);
    const Json& items = root["items"];
    if (!items.is_array())
        throw ImportFileError(QStringLiteral("the JSON is not a Bitwarden export: \"items\" is not a list"), 1);

    QHash<QString, QString> folders;
    // Folders and collections share one id-to-name map. If both lists hold the same id, the
    // collection's name wins because it is inserted later.
    for (const char* list : { "folders", "collections" }) {
        const auto it = root.find(list);
        if (it == root.end() || !it->is_array())
            continue;
        for (const Json& folder : *it)
            folders.insert(textOf(folder, "id"), textOf(folder, "name"));
    }

    ImportReading reading;
    reading.format = nameOf(Format::BitwardenJson);
    int number = 0;
    // An item that is not an object is reported by its 1-based position and skipped. The counter
    // still advances, so later items keep their positions.
    for (const Json& source : items) {
        ++number;
        if (!source.is_object()) {
            reading.unreadable.push_back({ 0, QStringLiteral("item %1 is not an object").arg(number) });
            continue;
        }
        ImportedItem item;
        item.title = textOf(source, "name");
        item.notes = textOf(source, "notes");
        item.favourite = source.value("favorite", Json(false)) == true;
        item.created = Timestamp::parse(textOf(source, "creationDate"));
        item.modified = Timestamp::parse(textOf(source, "revisionDate"));
        // The item's own folder comes first. Only when that yields no name is the first collection
        // id tried. A name with slashes becomes a nested group path, with empty parts dropped.
        QString folder = folders.value(textOf(source, "folderId"));
        if (folder.isEmpty()) {
            const auto ids = source.find("collectionIds");
            if (ids != source.end() && ids->is_array() && !ids->empty() && ids->front().is_string())
                folder = folders.value(toQString(ids->front().get<std::string>()));
        }
        if (!folder.isEmpty())
            item.groupPath = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);

        // A missing or non-integer type is read as a login.
        const int type = source.value("type", Json(1)).is_number_integer() ? source.value("type", 1) : 1;
        if (type == 1) {
            const Json login = source.value("login", Json::object());
            item.username = textOf(login, "username");
            const QString password = textOf(login, "password");
            // Earlier passwords, oldest first, then the current one.
            std::vector<std::pair<QString, QString>> history;
            const auto past = source.find("passwordHistory");
            if (past != source.end() && past->is_array()) {
                for (const Json& entry : *past)
                    history.push_back({ textOf(entry, "lastUsedDate"), textOf(entry, "password") });
            }
            // The dates are compared as text. stable_sort keeps the file's order for equal dates,
            // and an entry that repeats the password before it is dropped.
            std::stable_sort(history.begin(), history.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [when, old] : history) {
                if (item.passwords.isEmpty() || item.passwords.last() != old)
                    item.passwords.push_back(old);
            }
            // The current password is appended unless it repeats the last one. An empty current
            // password is kept only after a history, so an item with neither gets no passwords.
            // Example: history "a","b" and current "b" give a, b.
            if (!password.isEmpty() || !item.passwords.isEmpty()) {
                if (item.passwords.isEmpty() || item.passwords.last() != password)
                    item.passwords.push_back(password);
            }
            const auto uris = login.find("uris");
            if (uris != login.end() && uris->is_array()) {
                for (const Json& uri : *uris) {
                    const QString u = textOf(uri, "uri").trimmed();
                    if (!u.isEmpty())
                        item.urls.push_back(u);
                }
            }
            item.addField(QStringLiteral("TOTP"), textOf(login, "totp"));
        } else if (type == 2) {
            item.noteOnly = true;
        } else {
            // Cards, identities, SSH keys and unknown types become notes, with their members
            // flattened into labelled fields. Every such kind present on the item is read.
            item.noteOnly = true;
            for (const char* kind : { "card", "identity", "sshKey" })
                addMembers(item, source.value(kind, Json()));
        }
        const auto fields = source.find("fields");
        if (fields != source.end() && fields->is_array()) {
            for (const Json& field : *fields)
                item.addField(textOf(field, "name"), textOf(field, "value"));
        }
        // Only a reprompt value equal to 1 adds the marker field; 0 or a missing member adds
        // nothing.
        if (source.value("reprompt", Json(0)) == 1)
            item.addField(QStringLiteral("Reprompt"), QStringLiteral("yes"));
        reading.items.push_back(std::move(item));
    }
    return reading;
}
