/*
 * Turns the items read from an import file into the changes to make, before anything is written.
 * make seeds a set of keys from the stored entries and maps each item's last folder name to an
 * existing or new category. It builds each entry with entryOf and drops the entry when all its
 * keys are already known. The keys of added entries join the set, so repeats inside the file are
 * skipped too. The plan then serialises its records one at a time and summarises itself.
 */
#include "ImportPlan.h"

#include "ImportReader.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>

const QString ImportPlan::kUrlLabel = QStringLiteral("URL");
const QString ImportPlan::kPathLabel = QStringLiteral("Path");

namespace {

// QUrl::fromUserInput reads 'example.com/login' as an http address with host 'example.com'; text
// that yields no host stands for itself, trimmed.
QString hostOf(const QString& url)
{
    QUrl parsed = QUrl::fromUserInput(url.trimmed());
    const QString host = parsed.host();
    return host.isEmpty() ? url.trimmed() : host;
}

// Falls back in turn to the first address's host, the trimmed user name and a fixed placeholder,
// so no entry is left untitled.
QString titleOf(const ImportedItem& item)
{
    const QString title = item.title.trimmed();
    if (!title.isEmpty())
        return title;
    if (!item.urls.isEmpty())
        return hostOf(item.urls.front());
    if (!item.username.trimmed().isEmpty())
        return item.username.trimmed();
    return QStringLiteral("未命名");
}

// The prefix keeps note keys apart from account keys. The U+001F separator keeps title 'ab' with
// notes 'c' apart from title 'a' with notes 'bc'.
QString noteKey(const QString& title, const QString& content)
{
    return QStringLiteral("note\x1f") + title + QChar(0x1f) + content;
}

} // namespace

QString ImportPlan::duplicateKey(const QString& title, const QString& username, const QString& password)
{
    return QStringLiteral("account\x1f") + title + QChar(0x1f) + username + QChar(0x1f) + password;
}

Vault ImportPlan::entryOf(const ImportedItem& item, const QString& categoryId, const Timestamp& now)
{
    Vault entry = Vault::create(titleOf(item));
    QStringList lines;
    for (qsizetype i = 0; i < item.urls.size(); ++i)
        lines.push_back((i == 0 ? kUrlLabel : kUrlLabel + QStringLiteral(" %1").arg(i + 1)) + QStringLiteral(": ")
                        + item.urls[i]);
    // A path of one folder is carried only by the category that make picks from its last name.
    if (item.groupPath.size() > 1)
        lines.push_back(kPathLabel + QStringLiteral(": ") + item.groupPath.join(QLatin1Char('/')));
    for (const auto& [label, value] : item.fields) {
        const QString name = label.trimmed().isEmpty() ? QStringLiteral("Field") : label.trimmed();
        lines.push_back(name + QStringLiteral(": ") + value);
    }
    // A line the notes hold already (a file written by our own export) is not repeated.
    // Notes written on Windows end their lines with CR LF; the lines added follow the notes' own line ends.
    const bool crlf = item.notes.contains(QLatin1String("\r\n"));
    const QString lineEnd = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QSet<QString> noteLines;
    // Each note line is stored without its trailing CR, so a CRLF line 'URL: x' still matches the
    // generated 'URL: x'.
    for (QString line : item.notes.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        noteLines.insert(line);
    }
    lines.removeIf([&noteLines](const QString& line) { return noteLines.contains(line); });
    entry.content = item.notes;
    if (!lines.isEmpty()) {
        // Notes 'a' get two line ends, and notes ending in a line end get one more, so either way
        // a blank line parts the notes from the added lines.
        if (!entry.content.isEmpty())
            entry.content += item.notes.endsWith(QLatin1Char('\n')) ? lineEnd : lineEnd + lineEnd;
        entry.content += lines.join(lineEnd);
    }
    entry.category = categoryId;
    entry.onTop = item.favourite;
    // Created falls back to the modified time and then to now; modified falls back to the created
    // time chosen here.
    entry.createdAt = item.created.value_or(item.modified.value_or(now));
    entry.updatedAt = item.modified.value_or(entry.createdAt);
    // A line with neither user name nor password holds no login: the entry keeps only its notes.
    QList<QPair<QString, QStringList>> accounts { { item.username, item.passwords } };
    // The item's own user name and passwords come first, then any accounts merged from following
    // lines. A note-only item gets no account; an account with no password gets one empty
    // password.
    accounts += item.moreAccounts;
    for (const auto& [username, passwords] : accounts) {
        if (item.noteOnly || (username.isEmpty() && passwords.isEmpty()))
            continue;
        VaultItem account = VaultItem::create(username, passwords.isEmpty() ? QStringList { QString() } : passwords);
        account.createdAt = entry.createdAt;
        account.updatedAt = entry.updatedAt;
        entry.items.push_back(account);
    }
    return entry;
}

ImportPlan ImportPlan::make(const ImportReading& reading, const std::vector<const Category*>& categories,
                            const std::vector<const Vault*>& vaults, const Timestamp& now)
{
    ImportPlan plan;
    plan.format = reading.format;
    plan.unreadable = reading.unreadable;

    QSet<QString> known;
    const auto remember = [&known](const Vault& v) {
        if (v.items.isEmpty())
            known.insert(noteKey(v.title, v.content));
        for (const VaultItem& account : v.items)
            known.insert(duplicateKey(v.title, account.username, account.currentPassword()));
    };
    for (const Vault* v : vaults)
        remember(*v);

    QHash<QString, QString> categoryByName;
    qint64 lastOrder = 0;
    const Category* last = nullptr;
    // The first category of a repeated name wins. Among categories whose pid tests false, last
    // becomes the one with the highest order, and a later one wins a tie.
    for (const Category* c : categories) {
        if (!categoryByName.contains(c->name))
            categoryByName.insert(c->name, c->id);
        if (!c->pid && (!last || c->order >= lastOrder)) {
            lastOrder = c->order;
            last = c;
        }
    }
    // Inserted after the stored names, so this fixed folder name maps to the uncategorized id even
    // when a stored category has that name.
    categoryByName.insert(QStringLiteral("未分类"), QString::fromLatin1(Category::kUncategorizedId));
    // New categories take the palette's colours in turn, starting after the newest category's.
    constexpr int kColours = int(std::size(Category::kPalette));
    // Example with a palette of eight colours: when the newest category's colour, top byte
    // dropped, is entry 7, the next colour is entry 0. A colour outside the palette keeps the
    // default, the category count modulo eight.
    int nextColour = int(categories.size()) % kColours;
    if (last) {
        for (int i = 0; i < kColours; ++i) {
            if ((quint32(last->color) & 0xFFFFFF) == Category::kPalette[i])
                nextColour = (i + 1) % kColours;
        }
    }

    for (const ImportedItem& item : reading.items) {
        QString categoryId = QString::fromLatin1(Category::kUncategorizedId);
        // Only the trimmed last folder name decides the category; an empty path or a blank name
        // gives the uncategorized id.
        if (!item.groupPath.isEmpty()) {
            const QString leaf = item.groupPath.last().trimmed();
            if (!leaf.isEmpty()) {
                auto found = categoryByName.constFind(leaf);
                if (found == categoryByName.constEnd()) {
                    // New categories take the next palette colour with the top byte set to 0xFF,
                    // and their order follows on from last's order. Entering them in the map lets
                    // later items with the same folder name share one category.
                    Category created
                        = Category::create(leaf, qint64(0xFF000000u | Category::kPalette[nextColour]), ++lastOrder);
                    nextColour = (nextColour + 1) % kColours;
                    found = categoryByName.insert(leaf, created.id);
                    plan.categories.push_back(created);
                }
                categoryId = *found;
            }
        }
        Vault entry = entryOf(item, categoryId, now);
        QStringList keys;
        if (entry.items.isEmpty())
            keys << noteKey(entry.title, entry.content);
        for (const VaultItem& account : entry.items)
            keys << duplicateKey(entry.title, account.username, account.currentPassword());
        // An entry is skipped only when every key is known, so one new account among known ones
        // adds the whole entry.
        if (std::all_of(keys.begin(), keys.end(), [&known](const QString& k) { return known.contains(k); })) {
            ++plan.duplicates;
            continue;
        }
        for (const QString& k : keys)
            known.insert(k);
        plan.entries.push_back(std::move(entry));
    }
    // A category is created only for entries that are added.
    QSet<QString> used;
    // Categories created for items that all turned out to be duplicates are dropped here, after
    // the loop.
    for (const Vault& v : plan.entries)
        used.insert(v.category);
    plan.categories.removeIf([&used](const Category& c) { return !used.contains(c.id); });
    return plan;
}

QStringList ImportPlan::categoryNames() const
{
    QStringList names;
    for (const Category& c : categories)
        names.push_back(c.name);
    return names;
}

std::vector<std::string> ImportPlan::categoryTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(size_t(categories.size()));
    for (const Category& c : categories)
        texts.push_back(c.toJson().dump());
    return texts;
}

std::vector<std::string> ImportPlan::entryTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(size_t(entries.size()));
    for (const Vault& v : entries)
        texts.push_back(v.toJson().dump());
    return texts;
}

QString ImportPlan::summary() const
{
    QStringList lines;
    if (const auto known = ImportReader::formatNamed(format))
        lines << QStringLiteral("Format: %1").arg(ImportReader::titleOf(*known));
    lines << QStringLiteral("Entries to add: %1").arg(entries.size());
    lines << QStringLiteral("Skipped as duplicates: %1").arg(duplicates);
    lines << QStringLiteral("Categories to create: %1")
                 .arg(categories.isEmpty() ? QStringLiteral("none") : categoryNames().join(QStringLiteral(", ")));
    lines << QStringLiteral("Unreadable lines: %1").arg(unreadable.size());
    for (const UnreadableLine& u : unreadable) {
        // A line number of zero or less means the problem belongs to no line, so only the reason
        // is shown.
        lines << (u.line > 0 ? QStringLiteral("  line %1: %2").arg(u.line).arg(u.reason)
                             : QStringLiteral("  %1").arg(u.reason));
    }
    return lines.join(QLatin1Char('\n'));
}
