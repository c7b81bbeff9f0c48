#include "PasswordImport.h"

#include "CsvReader.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"

#include <QFile>

namespace {

std::shared_ptr<const RecordTexts> storedTexts(LocalDatabase& database, const char* typeName)
{
    const ApiResponse answer
        = database.execute(DbAction::Load, QString::fromLatin1(typeName), QStringLiteral("import"), nullptr);
    if (!answer.success)
        throw AppException::general(QStringLiteral("the stored records cannot be read: ") + answer.message);
    return answer.records ? answer.records : std::make_shared<const RecordTexts>();
}

template<typename T> std::vector<T> parsed(const RecordTexts& texts, T (*read)(const std::string&))
{
    std::vector<T> records;
    records.reserve(texts.size());
    for (const std::string& text : texts) {
        try {
            records.push_back(read(text));
        } catch (const std::exception&) {
            // The screens leave such a record out as well; it cannot be a duplicate of anything.
        }
    }
    return records;
}

Category categoryOf(const std::string& text)
{
    return Category::fromJson(Json::parse(text));
}

Vault vaultOf(const std::string& text)
{
    return Vault::fromText(text);
}

template<typename T> std::vector<const T*> pointers(const std::vector<T>& records)
{
    std::vector<const T*> list;
    list.reserve(records.size());
    for (const T& r : records)
        list.push_back(&r);
    return list;
}

} // namespace

QByteArray PasswordImport::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportFileError(QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString()));
    if (file.size() > ImportReader::kMaxFileSize)
        throw ImportFileError(
            QStringLiteral("the file is larger than %1 MiB").arg(ImportReader::kMaxFileSize / (1024 * 1024)));
    const QByteArray bytes = file.read(ImportReader::kMaxFileSize + 1);
    if (bytes.size() > ImportReader::kMaxFileSize)
        throw ImportFileError(
            QStringLiteral("the file is larger than %1 MiB").arg(ImportReader::kMaxFileSize / (1024 * 1024)));
    return bytes;
}

ImportPlan PasswordImport::preview(LocalDatabase& database, const ImportReading& reading)
{
    return plan(reading, stored(database));
}

PasswordImport::Stored PasswordImport::stored(LocalDatabase& database)
{
    return { storedTexts(database, Category::kTypeName), storedTexts(database, Vault::kTypeName) };
}

ImportPlan PasswordImport::plan(const ImportReading& reading, const Stored& stored)
{
    const std::vector<Category> categories = parsed<Category>(*stored.categories, categoryOf);
    const std::vector<Vault> vaults = parsed<Vault>(*stored.vaults, vaultOf);
    return ImportPlan::make(reading, pointers(categories), pointers(vaults));
}

void PasswordImport::apply(LocalDatabase& database, const ImportPlan& plan, const QString& nodeId)
{
    if (plan.entries.isEmpty())
        return;
    std::vector<std::pair<QString, Json>> lists;
    if (!plan.categories.isEmpty())
        lists.emplace_back(QString::fromLatin1(Category::kTypeName), plan.categoriesJson());
    lists.emplace_back(QString::fromLatin1(Vault::kTypeName), plan.entriesJson());
    const ApiResponse answer = database.putBatch(nodeId, std::move(lists));
    if (!answer.success)
        throw AppException::general(QStringLiteral("nothing was imported: ") + answer.message);
}
