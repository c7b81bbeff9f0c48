/*
 * Builds and writes the CSV export. write() loads every category and entry from the local
 * database, text() turns them into UTF-8 lines with CRLF ends, and writeNewFile() puts the bytes
 * into a file that must not exist yet. Each entry's address comes from its notes through urlOf(),
 * and its category id is replaced by the category's name. Failures surface as AppException, and a
 * partly written file is removed.
 */
#include "CsvExport.h"

#include "CsvReader.h"
#include "ImportPlan.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const QByteArray CsvExport::kHeader = "name,url,username,password,note,category\r\n";

namespace {

// Each field is quoted by CsvReader::quote only when it needs it, so the export follows the same
// quoting rules the reader undoes.
void appendLine(QByteArray& out, const QStringList& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += CsvReader::quote(fields[i]).toUtf8();
    }
    out += "\r\n";
}

template<typename T> std::vector<T> loadAll(LocalDatabase& database)
{
    const ApiResponse answer
        = database.execute(DbAction::Load, QString::fromLatin1(T::kTypeName), QStringLiteral("export"), nullptr);
    if (!answer.success)
        throw AppException::general(QStringLiteral("the stored records cannot be read: ") + answer.message);
    std::vector<T> records;
    if (answer.records) {
        for (const std::string& text : *answer.records) {
            Json record = Json::parse(text);
            // A load cuts long fields that a record names as lazy; the file needs them whole.
            if (record.value("loaded", true) == false && record.contains("id")) {
                const ApiResponse full = database.execute(DbAction::Get, QString::fromLatin1(T::kTypeName),
                                                          QStringLiteral("export"), record["id"]);
                // If the full fetch fails, the shortened record is exported as it is instead of
                // failing the export.
                if (full.success && full.data.is_object())
                    record = full.data;
            }
            records.push_back(T::fromJson(record));
        }
    }
    return records;
}

template<typename T> std::vector<const T*> pointers(const std::vector<T>& records)
{
    std::vector<const T*> list;
    for (const T& r : records)
        list.push_back(&r);
    return list;
}

} // namespace

QString CsvExport::urlOf(const Vault& vault)
{
    const QString prefix = ImportPlan::kUrlLabel + QStringLiteral(": ");
    // The first line starting with the label and a colon-space wins, and its rest is trimmed. An
    // entry without such a line gets an empty address.
    for (const QString& line : vault.content.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

QByteArray CsvExport::text(const std::vector<const Vault*>& vaults, const std::vector<const Category*>& categories,
                           bool byteOrderMark)
{
    QHash<QString, QString> names;
    for (const Category* c : categories)
        names.insert(c->id, c->name);
    QByteArray out;
    if (byteOrderMark)
        out += "\xEF\xBB\xBF";
    out += kHeader;
    for (const Vault* v : vaults) {
        const QString url = urlOf(*v);
        // A category id with no matching category gives an empty category column.
        const QString category = names.value(v->category);
        // An entry without accounts still gets one line, with empty username and password. An
        // entry with accounts gets one line per account, each repeating the title, address, notes
        // and category.
        if (v->items.isEmpty())
            appendLine(out, { v->title, url, QString(), QString(), v->content, category });
        for (const VaultItem& account : v->items)
            appendLine(out, { v->title, url, account.username, account.currentPassword(), v->content, category });
    }
    return out;
}

void CsvExport::writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the open fail when the path exists, so no file is overwritten. Mode 0600,
    // further narrowed by the umask, keeps the plain-text passwords to the owner.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw AppException::general(
            QStringLiteral("%1 cannot be created: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A write interrupted by a signal is retried, and a short write loops for the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(name.constData());
            throw AppException::general(QStringLiteral("%1 cannot be written: %2").arg(path, reason));
        }
        written += n;
    }
    // fsync runs before close so that success means the bytes were flushed. On any failure the
    // file is unlinked, so no partial export stays behind.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(name.constData());
        throw AppException::general(QStringLiteral("%1 cannot be written: %2").arg(path, reason));
    }
}

int CsvExport::write(LocalDatabase& database, const QString& path, bool byteOrderMark)
{
    const std::vector<Category> categories = loadAll<Category>(database);
    const std::vector<Vault> vaults = loadAll<Vault>(database);
    int lines = 0;
    // The count mirrors text(): one line per account, or one for an entry without accounts.
    for (const Vault& v : vaults)
        lines += v.items.isEmpty() ? 1 : int(v.items.size());
    writeNewFile(path, text(pointers(vaults), pointers(categories), byteOrderMark));
    return lines;
}
