/*
 * Builds and unpacks ZIP backups of a data set, using libzip and SQLite. Writing snapshots the
 * database through SQLite's backup API into a private staging folder, zips it with the uploads
 * tree and renames the finished archive into place. Unpacking first checks every entry name, then
 * streams the data-set entries into a staging folder beside the data within a size budget. It then
 * checks the incoming database and rebuilds it record by record into a fresh file. Only then are
 * the old entries set aside as ".old", the new ones renamed in and the old ones removed. Machine
 * or disk failures throw through fail(); reasons to reject the archive throw ArchiveRefused
 * through refuse().
 */
#include "DataArchive.h"

#include "DataFolder.h"
#include "StagingFolder.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"
#include "data/SqliteConnection.h"
#include "data/SqliteStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>

namespace {

// Read buffer for streaming one entry out of the archive: 256 KiB per zip_fread call.
constexpr qint64 kChunk = 256 * 1024;
// Deflate level for every added file, on zlib's scale of 1 to 9; 6 is zlib's usual default balance
// of speed and size.
constexpr int kDeflateLevel = 6;

// Used for failures of the disk or the system, as opposed to refuse(), which puts the blame on the
// archive.
[[noreturn]] void fail(const QString& message)
{
    throw AppException::general(message);
}

using Reason = ArchiveRefused::Reason;
// Short local names for the refusal reasons passed to refuse().
constexpr Reason kNotABackup = Reason::NotABackup;
constexpr Reason kDamagedArchive = Reason::Damaged;
constexpr Reason kUnsafeName = Reason::UnsafeName;
constexpr Reason kBadDatabase = Reason::BadDatabase;
constexpr Reason kBadRecord = Reason::BadRecord;

// Throws ArchiveRefused so that callers can tell the user why the archive was rejected, not only
// that something failed.
[[noreturn]] void refuse(Reason reason, const QString& message)
{
    throw ArchiveRefused(reason, message);
}

// Takes an explicit length, so the view need not end in a NUL byte.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString zipError(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// Deleter for Zip. zip_discard frees the archive without writing anything, so an archive abandoned
// by an exception leaves nothing behind. write() calls zip_close itself and then releases the
// pointer.
struct ZipCloser
{
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// An empty new file of mode 0600, whatever the umask.
void createPrivateFile(const QString& path)
{
    // With O_CREAT, O_EXCL makes the call fail when anything, even a link, already exists at the
    // path, so an older file and its mode are never reused.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("Cannot create file ") + path);
    ::close(fd);
}

// Copies the database through SQLite itself, so that a writer elsewhere or a journal left by a crash cannot
// give a torn copy.
void snapshotDatabase(const QString& source, const QString& target)
{
    // Both handles start null so that closeBoth can run after either open fails; sqlite3_close on
    // a null handle does nothing.
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto closeBoth = [&] {
        sqlite3_close(from);
        sqlite3_close(to);
    };
    if (sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // The message is read before closeBoth, because closing frees the handle that holds it.
        const QString error = QString::fromUtf8(sqlite3_errmsg(from));
        closeBoth();
        fail(QStringLiteral("cannot open the database %1: %2").arg(source, error));
    }
    // Waits up to ten seconds for another connection's lock before a step reports busy.
    sqlite3_busy_timeout(from, 10000);
    // Opening the empty file made by createPrivateFile keeps its 0600 mode.
    if (sqlite3_open_v2(target.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        closeBoth();
        fail(QStringLiteral("cannot write the database snapshot ") + target);
    }
    // A step of -1 copies every page of "main" in one call and returns SQLITE_DONE on success.
    // When init itself fails, the error code comes from the destination handle.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(to);
    if (backup)
        sqlite3_backup_finish(backup);
    // sqlite3_errstr needs no handle, so the text stays valid after closing.
    const QString error = QString::fromUtf8(sqlite3_errstr(rc));
    closeBoth();
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read the database %1: %2").arg(source, error));
}

// libzip reads the file only when the archive is closed, so the file must stay in place until
// zip_close.
void addFile(zip_t* zip, const QString& path, const QString& name)
{
    zip_source_t* source = zip_source_file(zip, QFile::encodeName(path).constData(), 0, -1);
    if (!source)
        fail(QStringLiteral("cannot add %1: %2").arg(path, zipError(zip_get_error(zip))));
    const zip_int64_t index = zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // When zip_file_add fails, the source still belongs to the caller and is freed here; on
    // success the archive owns it.
    if (index < 0) {
        zip_source_free(source);
        fail(QStringLiteral("cannot add %1: %2").arg(path, zipError(zip_get_error(zip))));
    }
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel);
}

// Adds a folder's entries, hidden ones included and sorted by name, under the archive name `name`.
// Each subfolder gets its own "name/" entry, so empty folders come back on import.
void addFolder(zip_t* zip, const QString& path, const QString& name)
{
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Only what the program itself stores: a link could point anywhere on the machine.
        if (entry.isSymLink())
            continue;
        // Archive names always use "/", e.g. "uploads/12/a.png".
        const QString entryName = name + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            if (zip_dir_add(zip, (entryName + QLatin1Char('/')).toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
                fail(QStringLiteral("cannot add %1: %2").arg(entry.filePath(), zipError(zip_get_error(zip))));
            addFolder(zip, entry.filePath(), entryName);
        } else if (entry.isFile()) {
            addFile(zip, entry.filePath(), entryName);
        }
    }
}

// Opens read-only with ZIP_CHECKCONS for the stricter consistency checks. When the open fails, the
// source still belongs to the caller and is freed here; on success the archive owns it.
Zip openArchive(zip_source_t* source, const QString& what)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // The message is read before zip_error_fini; it is only used when zip is null.
    const QString message = zipError(&error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        refuse(kNotABackup, QStringLiteral("%1 is not a readable ZIP archive: %2").arg(what, message));
    }
    return Zip(zip);
}

// Reads backslashes as separators, so "uploads\7\a.txt" is checked and unpacked as
// "uploads/7/a.txt".
QString normalized(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

// How much an archive may unpack to: a hundred times its own size (an archive of our own holds the database
// and attachments, which compress far less) but never less than a floor, so that small vaults of mostly
// empty pages still import; and never so much that the disk would fill.
class UnpackBudget
{
public:
    // For example, a 1 MiB archive may unpack to max(100 MiB, 32 MiB) = 100 MiB, and a 100 KiB
    // archive gets the 32 MiB floor. With 80 MiB free, the budget becomes 80 - 64 = 16 MiB.
    static constexpr qint64 kRatio = 100;
    static constexpr qint64 kFloor = 32LL << 20;
    static constexpr qint64 kSpareSpace = 64LL << 20;

    UnpackBudget(qint64 archiveSize, const QString& folder)
        : m_left(std::max(archiveSize * kRatio, kFloor))
    {
        const qint64 available = QStorageInfo(folder).bytesAvailable();
        // bytesAvailable is negative when unknown, and then only the ratio and the floor apply.
        // When less than kSpareSpace is free, m_left turns negative, so any entry with a known
        // size or any bytes is refused.
        if (available >= 0)
            m_left = std::min(m_left, available - kSpareSpace);
        // The starting budget is kept only for the message.
        m_total = m_left;
    }

    // Before an entry is written: what it says it holds. Sizes in the archive can lie, so take() counts again.
    void expect(qint64 declared, const QString& name) const
    {
        // Rejects on the declared size before a single byte is written.
        if (declared > m_left)
            tooLarge(name);
    }
    // Before bytes are written.
    void take(qint64 bytes, const QString& name)
    {
        // Counts the bytes actually decompressed, so an entry whose header understates its size
        // still stops at the budget.
        if (bytes > m_left)
            tooLarge(name);
        m_left -= bytes;
    }

private:
    [[noreturn]] void tooLarge(const QString& name) const
    {
        // The total is clamped at zero, since a full disk can make it negative, and shown in MiB
        // by shifting right 20 bits.
        refuse(Reason::TooLarge,
               QStringLiteral("the archive unpacks to more than %1 MiB (at %2), more than a hundred times its own "
                              "size or the free space allows")
                   .arg(std::max<qint64>(0, m_total) >> 20)
                   .arg(name));
    }

    qint64 m_left;
    qint64 m_total;
};

// Writes one entry's bytes into a new file of mode 0600, within the budget.
void unpackFile(zip_t* zip, zip_uint64_t index, const QString& target, const QString& name, UnpackBudget& budget)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The unsigned size is clamped to qint64's range, so a huge declared size cannot wrap negative
    // and pass expect().
    if (zip_stat_index(zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        budget.expect(qint64(std::min<zip_uint64_t>(stat.size, zip_uint64_t(std::numeric_limits<qint64>::max()))),
                      name);
    // The folders above the target are created with mode 0700 first, because an archive need not
    // list its directory entries.
    if (!DataFolder::makePath(QFileInfo(target).path()))
        fail(QStringLiteral("Cannot create file ") + target);
    // O_TRUNC means an entry whose name repeats replaces the earlier file's content.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("Cannot create file ") + target);
    QFile out;
    // QFile takes over the descriptor and closes it when out goes out of scope, also when an
    // exception leaves the function.
    out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    zip_file_t* entry = zip_fopen_index(zip, index, 0);
    if (!entry)
        fail(QStringLiteral("cannot read %1: %2").arg(target, zipError(zip_get_error(zip))));
    // Closes the entry on every way out, including the throws inside the loop.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closer(entry, zip_fclose);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        // zip_fread returns the number of bytes decompressed, 0 at the end of the entry and a
        // negative value on a read or decompression error.
        const zip_int64_t n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0)
            refuse(kDamagedArchive,
                   QStringLiteral("the archive's entry for %1 is damaged: %2")
                       .arg(target, zipError(zip_file_get_error(entry))));
        if (n == 0)
            break;
        // The bytes are charged to the budget before the write, so a chunk over the budget never
        // reaches the disk.
        budget.take(n, name);
        if (out.write(buffer.constData(), n) != n)
            fail(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
    }
    // Pushes QFile's buffer to the descriptor; a late write error shows up here.
    if (!out.flush())
        fail(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
}

// The incoming database is opened only to be read: its own schema (triggers, views, other tables) never
// reaches the vault. Reading it is the only thing SQLite does with it, with schema code held to harmless
// functions.
void checkIncomingDatabase(SqliteConnection& source)
{
    const auto bad = [](const QString& why) {
        refuse(kBadDatabase, QStringLiteral("the archive's database cannot be used: ") + why);
    };
    // trusted_schema=OFF limits what views and triggers may call to functions marked innocuous.
    // query_only=ON makes any write fail on this connection.
    source.exec("PRAGMA trusted_schema=OFF");
    source.exec("PRAGMA query_only=ON");
    {
        SqliteConnection::Statement check(source, "PRAGMA integrity_check");
        QStringList problems;
        while (check.step())
            problems.append(fromUtf8(check.columnText(0)));
        // A clean database yields exactly one row, "ok". Otherwise the first three problem rows go
        // into the message.
        if (problems != QStringList { QStringLiteral("ok") })
            bad(QStringLiteral("it fails the integrity check: ") + problems.mid(0, 3).join(QStringLiteral("; ")));
    }
    {
        // SQLite finds tables by name without regard to case.
        SqliteConnection::Statement schema(source, "SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE NOCASE");
        // Matches "Store" or "STORE" as well, since SQLite resolves those names to the same table.
        schema.bindText(1, "store");
        if (!schema.step())
            bad(QStringLiteral("it has no table \"store\""));
        const QString type = fromUtf8(schema.columnText(0));
        const QString sql = fromUtf8(schema.columnText(1)).simplified();
        // Views and virtual tables, whose module code would run on reads, are refused.
        // simplified() collapses whitespace, so "CREATE   VIRTUAL" still matches.
        if (type != QLatin1String("table") || sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
            bad(QStringLiteral("its \"store\" is not a plain table but: ") + sql.left(80));
    }
    QSet<QString> columns;
    SqliteConnection::Statement info(source, "PRAGMA table_info(store)");
    const int nameColumn = info.columnIndex("name");
    while (info.step())
        columns.insert(fromUtf8(info.columnText(nameColumn)));
    // Extra columns are allowed; these five must exist because they are exactly what the copy
    // selects.
    for (const char* wanted : { "id", "type", "value", "createdAt", "updatedAt" }) {
        if (!columns.contains(QLatin1String(wanted)))
            bad(QStringLiteral("its table \"store\" has no column ") + QLatin1String(wanted));
    }
}

// Copies the rows of the incoming `store` table into a new database of the program's own making at `target`,
// each one checked as every write is: a record the program could not read refuses the archive, rather than
// settling in the vault.
void rebuildDatabase(const QString& incoming, const QString& target)
{
    // Held in optionals so that they can be built inside the try block and used after it.
    std::optional<SqliteConnection> source;
    std::optional<SqliteConnection::Statement> rows;
    try {
        source.emplace(incoming);
        checkIncomingDatabase(*source);
        rows.emplace(*source, "SELECT id, type, value, createdAt, updatedAt FROM store");
    } catch (const SqliteError& e) {
        refuse(kBadDatabase, QStringLiteral("the archive's database cannot be read: ") + QString::fromUtf8(e.what()));
    }

    // The file is made with mode 0600 before SQLite opens it, so the rebuilt database keeps that
    // mode.
    createPrivateFile(target);
    SqliteConnection fresh(target);
    fresh.exec(SqliteStore::kCreateTable);
    fresh.exec(SqliteStore::kCreateTypeIndex);
    // All inserts go in one transaction; a refusal thrown before COMMIT leaves no committed rows
    // in the fresh file.
    fresh.exec("BEGIN");
    SqliteConnection::Statement insert(fresh,
                                       "INSERT INTO store (id, type, value, createdAt, updatedAt) VALUES (?,?,?,?,?)");
    QSet<QString> ids;
    for (;;) {
        bool more = false;
        try {
            more = rows->step();
        } catch (const SqliteError& e) {
            refuse(kBadDatabase,
                   QStringLiteral("the archive's database cannot be read: ") + QString::fromUtf8(e.what()));
        }
        if (!more)
            break;
        // All five columns must be stored as text; an integer, real, blob or null in any of them
        // refuses the archive.
        for (int column = 0; column < 5; ++column) {
            if (!rows->isText(column))
                refuse(kBadRecord, QStringLiteral("a stored record has a column that is not text"));
        }
        const QString id = fromUtf8(rows->columnText(0));
        const QString type = fromUtf8(rows->columnText(1));
        const std::string_view value = rows->columnText(2);
        // The value must parse as JSON, and the key that storableKey derives from the type and the
        // parsed record must equal the stored id.
        try {
            const Json record = Json::parse(value);
            if (LocalDatabase::storableKey(type, record) != id)
                throw std::runtime_error("it is stored under another id");
        } catch (const std::exception& e) {
            refuse(kBadRecord,
                   QStringLiteral("the %1 record %2 cannot be read: %3").arg(type, id, QString::fromUtf8(e.what())));
        }
        // An id seen twice refuses the whole archive.
        if (ids.contains(id))
            refuse(kBadRecord, QStringLiteral("two records have the id ") + id);
        ids.insert(id);
        // Copies the original text of each column, not the parsed JSON, so values are kept byte
        // for byte.
        for (int column = 0; column < 5; ++column)
            insert.bindText(column + 1, rows->columnText(column));
        insert.step();
        insert.reset();
    }
    fresh.exec("COMMIT");
}

void syncFile(const QString& path)
{
    // A failure to open the file or to flush its data to the disk counts as a write failure.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        fail(QStringLiteral("cannot write ") + path);
}

void syncFolder(const QString& folder)
{
    // Flushes the directory so that the renames made in it last; errors are ignored here.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes a file, a link (never its target) or a folder tree, and returns true when nothing is
// left. A missing path counts as removed, while a dangling link is removed as a file.
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

void extract(const QString& folder, const QString& databaseFile, zip_t* zip, qint64 archiveSize,
             const DataArchive::Placed& placed)
{
    // The first pass checks every name before anything is written, so a single unsafe name refuses
    // the archive with the disk untouched.
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS returns names as UTF-8, converting them from CP437 when libzip does not
        // take them to be UTF-8 already.
        const char* raw = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // A missing name becomes empty, which isSafeEntryName rejects.
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!DataArchive::isSafeEntryName(name))
            refuse(kUnsafeName, QStringLiteral("the archive holds an entry outside the data folder: ") + name);
        names.append(normalized(name));
    }

    // Unpack beside the data, on the same file system, so that moving in is a rename.
    if (!DataFolder::makePath(folder))
        fail(QStringLiteral("cannot create the data folder ") + folder);
    StagingFolder staging(folder, StagingFolder::kImportPrefix);
    if (!staging.isValid())
        fail(QStringLiteral("cannot unpack in %1: %2").arg(folder, staging.errorString()));
    UnpackBudget budget(archiveSize, folder);
    // The database as it comes is only read from, under a name of its own; the vault gets a fresh one.
    const QString incoming = staging.path() + QStringLiteral("/incoming.db");
    // Only entries under the database file or "uploads" are unpacked; any other entry is skipped
    // without a word.
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& name = names[i];
        // The first non-empty segment: "uploads/3/a.txt" gives "uploads". A name like
        // "<databaseFile>/x" gives the database name and is refused below.
        const QString top = name.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
        if (!DataFolder::belongsToDataSet(top, databaseFile))
            continue;
        if (top == databaseFile && name != databaseFile)
            refuse(kNotABackup, QStringLiteral("the archive's %1 is not a file").arg(databaseFile));
        // Names are already free of ".." segments; cleanPath only removes "." segments and doubled
        // slashes.
        const QString target = QDir::cleanPath(staging.path() + QLatin1Char('/') + name);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!DataFolder::makePath(target))
                fail(QStringLiteral("cannot create the folder ") + target);
        } else {
            // The database entry lands in incoming.db, so that its own name stays free for the
            // rebuilt copy.
            unpackFile(zip, zip_uint64_t(i), name == databaseFile ? incoming : target, name, budget);
        }
    }

    // An archive without a database would leave the user with an empty vault.
    QFile database(incoming);
    // A missing entry, or one whose first 16 bytes are not SQLite's header "SQLite format 3"
    // followed by a NUL byte, is not a backup.
    if (!QFileInfo(incoming).isFile() || !database.open(QIODevice::ReadOnly)
        || database.read(16) != QByteArray("SQLite format 3\0", 16))
        refuse(kNotABackup,
               QStringLiteral("the archive holds no database file %1: it is not a backup of this program")
                   .arg(databaseFile));
    database.close();
    const QFileInfo stagedUploads(staging.path() + QLatin1Char('/') + QLatin1String(DataFolder::kUploads));
    if (stagedUploads.exists() && !stagedUploads.isDir())
        refuse(kNotABackup, QStringLiteral("the archive's \"uploads\" is not a folder"));
    const QString stagedDatabase = staging.path() + QLatin1Char('/') + databaseFile;
    // The checks and the rebuild may still refuse the archive here, before anything in the folder
    // has been touched.
    rebuildDatabase(incoming, stagedDatabase);
    // The vault itself reaches the disk before the old one goes; attachments are left to the file system's own
    // ordering, which keeps an import about as fast as unzip.
    syncFile(stagedDatabase);

    const QDir dir(folder);
    const QStringList dataSet { databaseFile, QString::fromLatin1(DataFolder::kUploads) };
    QStringList rotated;
    QStringList movedIn;
    // Reverses a partial switch: removes whatever new entries came in, then renames the ".old"
    // entries back.
    auto undo = [&] {
        for (const QString& name : movedIn)
            removeEntry(dir.filePath(name));
        for (const QString& name : rotated)
            QDir().rename(dir.filePath(name + QStringLiteral(".old")), dir.filePath(name));
    };
    try {
        for (const QString& name : dataSet) {
            const QString path = dir.filePath(name);
            // A name missing from the folder is skipped, but a dangling link is still set aside.
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                continue;
            const QString old = path + QStringLiteral(".old");
            // A ".old" left by an earlier run is removed first so that the rename can take its
            // place.
            if (!removeEntry(old))
                fail(QStringLiteral("cannot remove the earlier ") + old);
            if (!QDir().rename(path, old))
                fail(QStringLiteral("cannot rename %1 to %2").arg(path, old));
            rotated.append(name);
        }
        for (const QString& name : dataSet) {
            const QString from = staging.path() + QLatin1Char('/') + name;
            // A name missing from the archive is skipped. For example, an archive without uploads
            // leaves no "uploads" at all once the old one is removed below.
            if (!QFileInfo::exists(from))
                continue;
            if (!QDir().rename(from, dir.filePath(name)))
                fail(QStringLiteral("cannot move %1 into place").arg(name));
            movedIn.append(name);
            // Called once per name, after its new content is in place.
            if (placed)
                placed(name);
        }
    } catch (...) {
        // Restores the old data and rethrows the original error.
        undo();
        throw;
    }
    // The ".old" entries are removed only after the folder is synced. A failed removal is ignored,
    // and DataFolder::secure puts ".old" back only when the name itself is missing.
    syncFolder(folder);
    for (const QString& name : rotated)
        removeEntry(dir.filePath(name + QStringLiteral(".old")));
}

} // namespace

QString DataArchive::backupName(const QString& displayName, const QDate& date)
{
    // arg(int) adds no leading zeros, so month 3 and day 5 appear as "-3-5".
    return QStringLiteral("%1-%2-%3-%4.zip").arg(displayName).arg(date.year()).arg(date.month()).arg(date.day());
}

bool DataArchive::isSafeEntryName(const QString& name)
{
    // Rejects names that are empty, absolute or hold a NUL, that start with a drive letter, or
    // that have a ".." segment once "\" is read as "/". "uploads/../x" and "C:x" fail, while
    // "uploads/a..b" passes.
    static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:"));
    const QString n = normalized(name);
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QChar(0)) || driveLetter.match(n).hasMatch())
        return false;
    const QStringList segments = n.split(QLatin1Char('/'));
    return !segments.contains(QStringLiteral(".."));
}

void DataArchive::write(const QString& folder, const QString& databaseFile, const QString& zipPath)
{
    const QDir dir(folder);
    const QFileInfo database(dir.filePath(databaseFile));
    const QFileInfo uploads(dir.filePath(QString::fromLatin1(DataFolder::kUploads)));
    const bool hasDatabase = database.isFile() && !database.isSymLink();
    const bool hasUploads = uploads.isDir() && !uploads.isSymLink();
    if (!hasDatabase && !hasUploads)
        fail(QStringLiteral("there is nothing to back up in ") + folder);
    // An existing file at zipPath is never overwritten.
    if (QFileInfo::exists(zipPath))
        fail(QStringLiteral("%1 exists already").arg(zipPath));

    // Built in a private folder beside the target and renamed at the end: no half archive under the name. What
    // an earlier backup killed on the way left there goes first.
    const QString targetFolder = QFileInfo(zipPath).absolutePath();
    // Clears what an earlier, interrupted backup left in the target folder before the new work
    // folder is made.
    StagingFolder::removeStale(targetFolder, StagingFolder::kBackupPrefix);
    StagingFolder work(targetFolder, StagingFolder::kBackupPrefix);
    if (!work.isValid())
        fail(QStringLiteral("cannot write in %1: %2").arg(targetFolder, work.errorString()));
    const QString partial = work.filePath(QStringLiteral("archive.zip"));

    // Made empty with mode 0600 first: SQLite and libzip then keep the mode of the file they find.
    createPrivateFile(partial);
    int error = 0;
    // ZIP_TRUNCATE lets libzip take over the empty file made above instead of refusing it as not
    // an archive.
    Zip zip(zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString message = zipError(&e);
        zip_error_fini(&e);
        fail(QStringLiteral("cannot create %1: %2").arg(zipPath, message));
    }
    if (hasDatabase) {
        // The snapshot stays in the work folder until zip_close, because libzip reads added files
        // only then.
        const QString snapshot = work.filePath(databaseFile);
        createPrivateFile(snapshot);
        snapshotDatabase(database.filePath(), snapshot);
        addFile(zip.get(), snapshot, databaseFile);
    }
    if (hasUploads)
        addFolder(zip.get(), uploads.filePath(), QString::fromLatin1(DataFolder::kUploads));
    // An uploads folder with no files in it adds nothing, so a vault without a database can still
    // end up here.
    if (zip_get_num_entries(zip.get(), 0) == 0)
        fail(QStringLiteral("there is nothing to back up in ") + folder);
    // zip_close writes and frees the archive on success, so release() stops ZipCloser from freeing
    // it a second time. When zip_close fails, the handle stays valid and is discarded.
    if (zip_close(zip.get()) != 0)
        fail(QStringLiteral("cannot write %1: %2").arg(zipPath, zipError(zip_get_error(zip.get()))));
    zip.release();
    QFile::setPermissions(partial, DataFolder::kFileMode);
    // Both paths lie in the same target folder, so the finished archive appears under its name in
    // a single rename.
    if (!QFile::rename(partial, zipPath))
        fail(QStringLiteral("cannot write %1").arg(zipPath));
}

void DataArchive::extractOver(const QString& folder, const QString& databaseFile, const QString& archivePath,
                              const Placed& placed)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(QFile::encodeName(archivePath).constData(), 0, -1, &error);
    // The message is read before zip_error_fini; it is only used when the source could not be
    // made.
    const QString message = zipError(&error);
    zip_error_fini(&error);
    if (!source)
        fail(QStringLiteral("cannot read %1: %2").arg(archivePath, message));
    Zip zip = openArchive(source, archivePath);
    // The budget is based on the archive's size on disk.
    extract(folder, databaseFile, zip.get(), QFileInfo(archivePath).size(), placed);
}

void DataArchive::extractOver(const QString& folder, const QString& databaseFile, const QByteArray& archive,
                              const Placed& placed)
{
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the source only borrows archive's bytes. The QByteArray outlives the Zip here,
    // because both live through this call.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        fail(QStringLiteral("cannot read the archive"));
    Zip zip = openArchive(source, QStringLiteral("the file"));
    extract(folder, databaseFile, zip.get(), archive.size(), placed);
}
