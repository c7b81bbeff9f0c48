#pragma once

// What every reader of another program's export promises, on any bytes: the file is read or refused with an
// ImportFileError and nothing else escapes; the lines it names are lines of the file; each item becomes an
// entry that holds all of it (user name, every password, every address and labelled value) and that the
// database accepts, so that one odd item cannot make the whole batch fail.
#include "FuzzCheck.h"
#include "data/LocalDatabase.h"
#include "files/CsvReader.h"
#include "files/ImportPlan.h"
#include "files/ImportReader.h"

#include <algorithm>
#include <optional>

namespace ImportChecks {

inline int lineCount(const QByteArray& bytes)
{
    // Every kind of line end counts, as the readers count them: a lone CR is one as well.
    return int(std::count(bytes.begin(), bytes.end(), '\n') + std::count(bytes.begin(), bytes.end(), '\r')) + 1;
}

inline bool storable(const char* collection, const Json& record)
{
    try {
        LocalDatabase::storableKey(QString::fromLatin1(collection), record);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "not storable: %s\n", e.what());
        return false;
    }
}

inline void checkEntry(const ImportedItem& item, const Vault& entry)
{
    FUZZ_CHECK(!entry.title.isEmpty());
    FUZZ_CHECK(storable(Vault::kTypeName, entry.toJson()));
    FUZZ_CHECK(entry.content.contains(item.notes));
    for (const QString& url : item.urls)
        FUZZ_CHECK(entry.content.contains(url));
    for (const auto& [label, value] : item.fields)
        FUZZ_CHECK(entry.content.contains(value));
    if (item.noteOnly) {
        FUZZ_CHECK(entry.items.isEmpty());
        return;
    }
    if (item.username.isEmpty() && item.passwords.isEmpty())
        return;
    FUZZ_CHECK(!entry.items.isEmpty());
    FUZZ_CHECK(entry.items.front().username == item.username);
    if (!item.passwords.isEmpty())
        FUZZ_CHECK(entry.items.front().password == item.passwords);
}

// Reads `bytes` as `format` (detected when none) and holds the reading to the promises above.
inline void check(const QByteArray& bytes, std::optional<ImportReader::Format> format)
{
    ImportReading reading;
    try {
        reading = ImportReader::read(bytes, format);
    } catch (const ImportFileError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
        FUZZ_CHECK(e.line() >= 0 && e.line() <= lineCount(bytes));
        return;
    }
    const int lines = lineCount(bytes);
    FUZZ_CHECK(!reading.format.isEmpty());
    for (const UnreadableLine& u : reading.unreadable)
        FUZZ_CHECK(u.line >= 0 && u.line <= lines);
    const Timestamp now = Timestamp::now();
    for (const ImportedItem& item : reading.items) {
        FUZZ_CHECK(item.line >= 0 && item.line <= lines);
        checkEntry(item, ImportPlan::entryOf(item, QString::fromLatin1(Category::kUncategorizedId), now));
    }
    const ImportPlan plan = ImportPlan::make(reading, {}, {}, now);
    FUZZ_CHECK(plan.entries.size() + plan.duplicates == qsizetype(reading.items.size()));
    for (const Category& category : plan.categories)
        FUZZ_CHECK(storable(Category::kTypeName, category.toJson()));
}

} // namespace ImportChecks
