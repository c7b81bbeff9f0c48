/*
 * Reads an export file from disk, refusing anything that is not a regular file or that is too
 * large. It loads the stored categories and vault entries as texts and turns a reading into an
 * ImportPlan against them. stored runs where the database is, after which plan can run anywhere;
 * preview does both in one call. apply writes the plan's categories and entries in one batch, and
 * only when the plan has entries.
 */
#include "PasswordImport.h"

#include "CsvReader.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads every record of the given type as its stored text. A success without records gives an
// empty list, so callers can always dereference the result.
std::shared_ptr<const RecordTexts> storedTexts(LocalDatabase& database, const char* typeName)
{
    const ApiResponse answer
        = database.execute(DbAction::Load, QString::fromLatin1(typeName), QStringLiteral("import"), nullptr);
    if (!answer.success)
        throw AppException::general(QStringLiteral("the stored records cannot be read: ") + answer.message);
    return answer.records ? answer.records : std::make_shared<const RecordTexts>();
}

// A text whose parsing throws is dropped, so the result may be shorter than texts; the rest keep
// their order.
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

// The pointers point into records. plan keeps both vectors as locals that outlive its call to
// ImportPlan::make.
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
    // Opened without waiting: a named pipe would otherwise hold the reader until some other program writes to
    // it, possibly forever. What is not a regular file is refused before a byte is read.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw ImportFileError(
            QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The descriptor is closed on every way out, whether by a throw or by a return.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        throw ImportFileError(
            QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The check is made on the open descriptor rather than on the path, so the file examined is
    // the very one read below.
    if (!S_ISREG(info.st_mode)) {
        const QString kind = S_ISFIFO(info.st_mode) ? QStringLiteral("a named pipe")
            : S_ISDIR(info.st_mode)                 ? QStringLiteral("a folder")
            : S_ISSOCK(info.st_mode)                ? QStringLiteral("a socket")
                                                    : QStringLiteral("a device");
        throw ImportFileError(
            QStringLiteral("this is %1, not a regular file; save the export as a file and choose that").arg(kind));
    }
    const auto tooLarge = [] {
        return ImportFileError(QStringLiteral("the file is larger than %1 MiB, more than any export of passwords")
                                   .arg(ImportReader::kMaxFileSize / (1024 * 1024)));
    };
    if (info.st_size > ImportReader::kMaxFileSize)
        throw tooLarge();
    // The size may change while the file is read: at most one byte past the limit is read, to tell.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // A full buffer means the file grew. Example: at 1001 bytes it grows to the lesser of 6098
        // and kMaxFileSize + 1. Once it has reached kMaxFileSize + 1 and is full, the file is too
        // large.
        if (filled == bytes.size()) {
            if (bytes.size() > ImportReader::kMaxFileSize)
                throw tooLarge();
            bytes.resize(std::min<qsizetype>(bytes.size() * 2 + 4096, ImportReader::kMaxFileSize + 1));
        }
        // Reads into the unused tail of the buffer. O_NONBLOCK has no effect on a regular file.
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            throw ImportFileError(
                QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (n == 0)
            break;
        filled += n;
    }
    // Drops the spare byte and any unused growth.
    bytes.truncate(filled);
    return bytes;
}

ImportPlan PasswordImport::preview(LocalDatabase& database, const ImportReading& reading)
{
    return plan(reading, stored(database));
}

// Two separate loads, each of which throws on failure, so a Stored is returned only when both were
// read.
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

// A plan without entries writes nothing, not even its categories. Categories, when there are any,
// are listed before the entries in the batch.
void PasswordImport::apply(LocalDatabase& database, const ImportPlan& plan, const QString& nodeId)
{
    if (plan.entries.isEmpty())
        return;
    std::vector<LocalDatabase::BatchList> lists;
    if (!plan.categories.isEmpty())
        lists.push_back({ QString::fromLatin1(Category::kTypeName), plan.categoryTexts() });
    lists.push_back({ QString::fromLatin1(Vault::kTypeName), plan.entryTexts() });
    const ApiResponse answer = database.putBatchTexts(nodeId, std::move(lists));
    if (!answer.success)
        throw AppException::general(QStringLiteral("nothing was imported: ") + answer.message);
}
