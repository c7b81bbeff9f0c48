/*
 * Tests that back up the data folder into a ZIP archive and import one over it. Cases cover
 * choosing a free file name, checking entry names, and backup layout and file modes. They also
 * cover a restore round trip, refusal of hostile, damaged, oversized or crafted archives and
 * databases, cleanup of leftover staging folders, and rollback or recovery of a failed import.
 * init gives each test a fresh temporary folder plus a LocalDatabase and an AttachmentService that
 * read the same data path. The service's archive guard counts its calls and closes the database
 * connection. Helpers read archives through libzip and databases through sqlite3 directly, so
 * results are checked without the program's own readers.
 */
#include "CraftedZip.h"
#include "FolderSnapshot.h"
#include "FutureWait.h"
#include "data/LocalDatabase.h"
#include "data/SqliteStore.h"
#include "data/Vault.h"
#include "files/AttachmentService.h"
#include "files/DataArchive.h"
#include "files/DataFolder.h"
#include "files/FreeName.h"
#include "files/StagingFolder.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zip.h>

namespace {

// The modes the program is expected to leave: read and write for the owner on files, plus execute
// on folders, with no group or other bits.
constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Compared against kOwnerFile and kOwnerFolder, so any group or other bit still set makes the
// comparison fail.
QFileDevice::Permissions modeOf(const QString& path)
{
    // Qt adds the "user" bits that mirror the owner's; only the owner and the others matter here.
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first so tests can write deep paths such as uploads/v9/new.txt in
    // one call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // If the open fails, the failure is recorded and the file is left unwritten.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file compares equal to an empty
    // one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Folder entries keep their trailing slash. The list is sorted so comparisons do not depend on the
// order the archive was written in.
QStringList entriesOf(const QString& zipPath)
{
    QStringList names;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return { QStringLiteral("<unreadable>") };
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0)));
    // The archive was only read, so it is closed without writing anything back.
    zip_discard(zip);
    names.sort();
    return names;
}

Json record(const QString& id, const QString& title)
{
    // Builds a record the program itself would make, then fixes its id and gives it a non-ASCII
    // content prefix so the text round-trips through the database and archive.
    Vault v = Vault::create(title);
    v.id = id;
    v.content = QStringLiteral("内容 ") + title;
    return v.toJson();
}

// Runs statements on a database file; empty when they ran, else SQLite's message.
QString execute(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    // Opening with create means a path that does not exist yet becomes a new empty database;
    // craftedDatabases builds crafted.db this way.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // Prefers the message sqlite3_exec filled in and falls back to the connection's message;
    // success gives an empty string that QCOMPARE can match.
    const QString message = rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

// One column of every row a query gives, joined with "|".
QString query(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    // Opened read-only so that checking a database cannot change it.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QStringList values;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    } else {
        // A statement that does not prepare comes back as text starting with "<error>", so the
        // comparison prints SQLite's reason.
        values << QStringLiteral("<error> ") + QString::fromUtf8(sqlite3_errmsg(db));
    }
    // Finalizing is done even when preparing failed, since sqlite3_finalize on a null statement
    // does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return values.join(QLatin1Char('|'));
}

QString quoted(const QString& text)
{
    // Makes an SQL string literal by doubling single quotes; for example it's becomes 'it''s'.
    // Record JSON is pasted into statement text, so this keeps it intact.
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The statement that stores a record as the program does.
QString insertRow(const QString& type, const Json& record)
{
    // Columns go in the order id, type, value, createdAt, updatedAt, the same order the schema
    // check in craftedDatabases expects. A record without createdAt or updatedAt stores an empty
    // string there.
    return QStringLiteral("INSERT INTO store VALUES (%1, %2, %3, %4, %5);")
        .arg(quoted(toQString(record.value("id", std::string()))), quoted(type), quoted(toQString(record.dump())),
             quoted(toQString(record.value("createdAt", std::string()))),
             quoted(toQString(record.value("updatedAt", std::string()))));
}

} // namespace

class TestArchives : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the data folder inside the temporary folder. The lambdas in init capture a copy of
    // it, not this object.
    QString m_data;
    std::unique_ptr<LocalDatabase> m_db;
    std::unique_ptr<AttachmentService> m_service;
    // Counts every call of the archive guard installed in init: a backup adds one, and so does an
    // import through the service.
    int m_guardCalls = 0;
    int m_replacingCalls = 0; // guard calls announcing that the data is about to be replaced

    // Builds paths under the temporary folder but outside the data folder, such as downloads and
    // bad.zip.
    QString path(const QString& relative) const { return m_dir->filePath(relative); }

    ApiResponse run(DbAction action, const Json& params = nullptr)
    {
        // Every action works on the vault collection, so tests pass only the action and its
        // parameters.
        return m_db->execute(action, QStringLiteral("vault"), QStringLiteral("n1"), params);
    }

    // The whole Load result as text, compared before and after a change to tell whether the vault
    // is back as it was.
    QString vaultText() { return toQString(run(DbAction::Load).dataJson().dump()); }

    // A data folder with three records, two entries' files (text and random bytes) and an empty entry folder.
    void fillData()
    {
        // Puts three records, v0 to v2, so the backup holds more than one row.
        for (int i = 0; i < 3; ++i)
            QVERIFY(run(DbAction::Put, record(QStringLiteral("v%1").arg(i), QStringLiteral("条目 %1").arg(i))).success);
        // 30,000 bytes of repeated text, which compresses well, under a non-ASCII file name.
        writeFile(m_data + QStringLiteral("/uploads/v0/说明.txt"), QByteArray("hello ").repeated(5000));
        QByteArray random(300 * 1024, Qt::Uninitialized);
        // Fills 300 KiB with 76,800 random 32-bit words. The fixed seed makes the bytes the same
        // on every run, and random bytes barely compress.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        writeFile(m_data + QStringLiteral("/uploads/v1/photo.bin"), random);
        // An attachment folder with no files, so the backup must keep empty folders as entries of
        // their own.
        QDir().mkpath(m_data + QStringLiteral("/uploads/v2"));
        // As the program keeps them.
        DataFolder::tighten(m_data + QStringLiteral("/uploads"));
    }

    QString backupNow(const QString& name = QStringLiteral("backup.zip"))
    {
        // Backups go into the downloads folder beside the data folder, never into it.
        auto future = m_service->backup(name, path(QStringLiteral("downloads")));
        if (!waitFor(future))
            return QStringLiteral("<timeout>");
        const QString failure = failureOf(future);
        // Returns the archive path on success; otherwise "<timeout>" or "<failed> " and the
        // reason, so callers can test the text.
        return failure.isEmpty() ? future.result() : QStringLiteral("<failed> ") + failure;
    }

    QString importNow(const QString& archive, const DataArchive::Placed& placed = {})
    {
        try {
            // Calls DataArchive directly, without the service and its guard, so the connection
            // must be closed here before the database file is replaced.
            m_db->closeConnection();
            DataArchive::extractOver(m_data, QStringLiteral("zava.db"), archive, placed);
        } catch (const std::exception& e) {
            // Any exception becomes its message; an empty result means the import went through.
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private slots:
    void init()
    {
        // Qt Test runs init before every test function, so each test starts with its own empty
        // temporary folder.
        m_dir = std::make_unique<QTemporaryDir>();
        m_data = m_dir->filePath(QStringLiteral("data"));
        // Prepares the data folder as program start does, before the database first opens its
        // file.
        DataFolder::secure(m_data, QStringLiteral("zava.db"));
        const QString data = m_data;
        m_db = std::make_unique<LocalDatabase>(QStringLiteral("zava"), [data] { return data; });
        m_service = std::make_unique<AttachmentService>([data] { return data; }, [] { return false; });
        m_guardCalls = 0;
        m_replacingCalls = 0;
        // Closing the connection before each archive job keeps the database file still while it is
        // copied or replaced. The replacing flag is expected to be false for a backup and true for
        // an import.
        m_service->setArchiveGuard([this](bool replacing) {
            ++m_guardCalls;
            m_replacingCalls += replacing ? 1 : 0;
            m_db->closeConnection();
        });
    }

    // The rows give the naming rule for a taken name: a counter after an underscore, placed before
    // the single extension.
    void freeName_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: no free name
        QTest::newRow("free") << QStringList {} << "a.txt"
                              << "a.txt";
        QTest::newRow("first copy") << QStringList { "a.txt" } << "a.txt"
                                    << "a_1.txt";
        QTest::newRow("second copy") << QStringList { "a.txt", "a_1.txt" } << "a.txt"
                                     << "a_2.txt";
        QTest::newRow("underscore in the name") << QStringList { "a_b.txt" } << "a_b.txt"
                                                << "a_b_1.txt";
        // A trailing _9 is read as a counter and raised to 10, giving a_10.txt rather than
        // a_9_1.txt.
        QTest::newRow("number grows a digit") << QStringList { "a_9.txt" } << "a_9.txt"
                                              << "a_10.txt";
        QTest::newRow("no dot, free") << QStringList {} << "README"
                                      << "README";
        // A name without a dot gets no numbered alternative once it is taken.
        QTest::newRow("no dot, taken") << QStringList { "README" } << "README"
                                       << "";
        QTest::newRow("two dots, free") << QStringList {} << "a.tar.gz"
                                        << "a.tar.gz";
        // Names with more than one dot are treated the same way: no alternative once taken.
        QTest::newRow("two dots, taken") << QStringList { "a.tar.gz" } << "a.tar.gz"
                                         << "";
        QTest::newRow("backup of the same day") << QStringList { "青梧密码-2024-5-3.zip" } << "青梧密码-2024-5-3.zip"
                                                << "青梧密码-2024-5-3_1.zip";
        // A folder of the same name counts as taken just like a file.
        QTest::newRow("a folder takes the name") << QStringList { "x.d/" } << "x.d"
                                                 << "x_1.d";
    }

    void freeName()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString folder = path(QStringLiteral("names"));
        QDir().mkpath(folder);
        for (const QString& t : taken) {
            if (t.endsWith(QLatin1Char('/')))
                QDir().mkpath(folder + QLatin1Char('/') + t);
            else
                writeFile(folder + QLatin1Char('/') + t, "x");
        }
        // An empty optional, meaning no free name, becomes the empty string the data rows use for
        // that case.
        QCOMPARE(FreeName::in(folder, name).value_or(QString()), expected);
    }

    void backupName()
    {
        // The month and day are written without leading zeros; the two cases cover one-digit and
        // two-digit values.
        QCOMPARE(DataArchive::backupName(QStringLiteral("青梧密码"), QDate(2024, 5, 3)),
                 QStringLiteral("青梧密码-2024-5-3.zip"));
        QCOMPARE(DataArchive::backupName(QStringLiteral("青梧密码"), QDate(2024, 12, 25)),
                 QStringLiteral("青梧密码-2024-12-25.zip"));
    }

    // Backslashes count as separators when names are checked. A double dot is refused only as a
    // whole segment, not inside a file name. Absolute paths, drive letters and the empty name are
    // all refused.
    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("database") << "zava.db" << true;
        QTest::newRow("attachment") << "uploads/v1/a.txt" << true;
        QTest::newRow("backslashes") << "uploads\\v1\\a.txt" << true;
        QTest::newRow("dots in a name") << "uploads/v1/..a..txt" << true;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("absolute with backslash") << "\\etc\\passwd" << false;
        QTest::newRow("parent") << "../zava.db" << false;
        QTest::newRow("parent with backslash") << "..\\zava.db" << false;
        QTest::newRow("parent in the middle") << "uploads/../../x" << false;
        QTest::newRow("drive letter") << "C:/Windows/x" << false;
        QTest::newRow("drive-relative") << "c:x" << false;
        QTest::newRow("empty") << "" << false;
    }

    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(DataArchive::isSafeEntryName(name), safe);
    }

    void backupWithoutAttachments()
    {
        // Only a record is stored. The uploads folder stays empty, and notes.txt lies outside the
        // data set.
        QVERIFY(run(DbAction::Put, record(QStringLiteral("v0"), QStringLiteral("one"))).success);
        QDir().mkpath(m_data + QStringLiteral("/uploads"));
        writeFile(m_data + QStringLiteral("/notes.txt"), "not part of the data set");
        const QString archive = backupNow();
        // The empty uploads folder adds no entries, and files in the data folder that are not part
        // of the data set are left out.
        QCOMPARE(entriesOf(archive), QStringList { "zava.db" });
        QCOMPARE(m_guardCalls, 1);
        // The guard ran once, for the backup, and did not announce a replacement.
        QCOMPARE(m_replacingCalls, 0);
    }

    void backupLayoutAndModes()
    {
        fillData();
        const QString archive = backupNow(DataArchive::backupName(QStringLiteral("青梧密码"), QDate(2024, 5, 3)));
        QCOMPARE(QFileInfo(archive).fileName(), QStringLiteral("青梧密码-2024-5-3.zip"));
        QCOMPARE(entriesOf(archive),
                 (QStringList { "uploads/v0/", "uploads/v0/说明.txt", "uploads/v1/", "uploads/v1/photo.bin",
                                "uploads/v2/", "zava.db" }));
        // The archive holds the vault, so it is left readable by the owner alone.
        QCOMPARE(modeOf(archive), kOwnerFile);
        const QString second = backupNow(DataArchive::backupName(QStringLiteral("青梧密码"), QDate(2024, 5, 3)));
        // A second backup on the same day gets the next free name through FreeName.
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("青梧密码-2024-5-3_1.zip"));
        // Nothing of the work is left beside the archives.
        QCOMPARE(QDir(path(QStringLiteral("downloads")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 2);
    }

    void backupOfNothingFails()
    {
        // A fresh data folder with nothing stored has nothing to back up, and the backup must fail
        // without writing an archive.
        QVERIFY(backupNow().startsWith(QStringLiteral("<failed>")));
        QVERIFY(
            QDir(path(QStringLiteral("downloads"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void backupThenImportRestores()
    {
        fillData();
        const QString vault = vaultText();
        const auto before = folderSnapshot(m_data + QStringLiteral("/uploads"));
        const QString archive = backupNow();

        // After the backup a record is deleted and another added, an attachment is changed and
        // another added, and an unrelated file is written, so the import has all of these to undo.
        QVERIFY(run(DbAction::Delete, "v1").success);
        QVERIFY(run(DbAction::Put, record(QStringLiteral("v9"), QStringLiteral("later"))).success);
        writeFile(m_data + QStringLiteral("/uploads/v0/说明.txt"), "changed");
        writeFile(m_data + QStringLiteral("/uploads/v9/new.txt"), "new");
        writeFile(m_data + QStringLiteral("/other.txt"), "stays");
        QVERIFY(vaultText() != vault);

        auto future = m_service->extractOver(m_data, archive);
        QVERIFY(waitFor(future));
        QCOMPARE(failureOf(future), QString());
        // One guard call came from the backup and one from the import, and only the import
        // announced a replacement.
        QCOMPARE(m_guardCalls, 2);
        QCOMPARE(m_replacingCalls, 1);
        QCOMPARE(vaultText(), vault);
        const auto after = folderSnapshot(m_data + QStringLiteral("/uploads"));
        QCOMPARE(after, before);
        QCOMPARE(readFile(m_data + QStringLiteral("/other.txt")), QByteArray("stays"));
        // Exactly these three names remain: nothing of the old data under another name is left,
        // and the unrelated file is kept.
        QCOMPARE(QDir(m_data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList { "other.txt", "uploads", "zava.db" }));
        QCOMPARE(modeOf(m_data + QStringLiteral("/zava.db")), kOwnerFile);
        // Restored folders and files get owner-only modes again.
        QCOMPARE(modeOf(m_data + QStringLiteral("/uploads/v1")), kOwnerFolder);
        QCOMPARE(modeOf(m_data + QStringLiteral("/uploads/v1/photo.bin")), kOwnerFile);
    }

    void importWithoutAttachmentsRemovesThem()
    {
        QVERIFY(run(DbAction::Put, record(QStringLiteral("v0"), QStringLiteral("one"))).success);
        // This archive is made while no uploads folder exists; fillData then adds one and more
        // records.
        const QString archive = backupNow();
        fillData();
        // The archive as the file picker gives it: its whole content.
        auto future = m_service->extractOver(m_data, readFile(archive));
        QVERIFY(waitFor(future));
        QCOMPARE(failureOf(future), QString());
        // The archive has no uploads entries, so the existing attachments go, and no aside copy of
        // them is left.
        QVERIFY(!QFileInfo::exists(m_data + QStringLiteral("/uploads")));
        QVERIFY(!QFileInfo::exists(m_data + QStringLiteral("/uploads.old")));
        // Only v0 from the archive is left; v1 and v2 from fillData are gone with the old
        // database.
        QCOMPARE(run(DbAction::Load).dataJson().size(), size_t(1));
    }

    // Kinds not handled by name in refusedArchives are used as the name of a hostile entry placed
    // beside a valid database.
    void refusedArchives_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture") << "picture";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("truncated ZIP") << "truncated";
        QTest::newRow("absolute name") << "/tmp/zava-escape";
        QTest::newRow("parent segment") << "../escape.txt";
        QTest::newRow("parent with backslash") << "..\\escape.txt";
        QTest::newRow("parent below uploads") << "uploads/../../escape.txt";
        QTest::newRow("drive letter") << "C:/escape.txt";
        QTest::newRow("no database") << "no database";
        QTest::newRow("database that is not one") << "not a database";
        QTest::newRow("damaged entry") << "damaged";
    }

    void refusedArchives()
    {
        QFETCH(QString, kind);
        fillData();
        const QString good = backupNow();
        // Unpacks a real backup with DataArchive into a throwaway folder to get a database the
        // checks accept, so only the hostile part can be the reason for refusal.
        const QByteArray database = [&] {
            // The database file of a real backup, to pair with a hostile entry.
            QTemporaryDir unpacked;
            DataArchive::extractOver(unpacked.path(), QStringLiteral("zava.db"), good);
            return readFile(unpacked.filePath(QStringLiteral("zava.db")));
        }();
        QVERIFY(database.startsWith("SQLite format 3"));

        QString archive = path(QStringLiteral("bad.zip"));
        if (kind == QLatin1String("picture")) {
            // A PNG signature followed by filler: a real file that is not a ZIP.
            QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
            png += QByteArray(2000, '\x42');
            writeFile(archive, png);
        } else if (kind == QLatin1String("empty")) {
            writeFile(archive, QByteArray());
        } else if (kind == QLatin1String("truncated")) {
            const QByteArray whole = readFile(good);
            // Keeps the first two thirds of a good archive, which cuts off the central directory
            // at the end of the file.
            writeFile(archive, whole.left(whole.size() * 2 / 3));
        } else if (kind == QLatin1String("no database")) {
            makeZip(archive, { { QStringLiteral("uploads/v1/a.txt"), "a" } });
        } else if (kind == QLatin1String("not a database")) {
            makeZip(archive, { { QStringLiteral("zava.db"), "plain text" } });
        } else if (kind == QLatin1String("damaged")) {
            // A stored entry whose bytes no longer match its checksum, after entries that unpack fine.
            makeZip(archive,
                    { { QStringLiteral("zava.db"), database },
                      { QStringLiteral("uploads/v1/a.txt"), "a" },
                      { QStringLiteral("uploads/v1/b.txt"), QByteArray("MARKER").repeated(1000) } });
            QByteArray bytes = readFile(archive);
            const qsizetype at = bytes.indexOf("MARKERMARKER");
            QVERIFY(at > 0);
            // The entry is stored uncompressed, so its 6,000 bytes appear raw. Changing the byte
            // 3,000 past the first marker stays inside them and breaks the checksum after the
            // earlier entries have unpacked.
            bytes[at + 3000] = 'x';
            writeFile(archive, bytes);
        } else {
            makeZip(archive, { { QStringLiteral("zava.db"), database }, { kind, "escaped" } });
        }

        // Snapshots the whole temporary folder, not just the data folder, so a write that escapes
        // it also shows up.
        const auto before = folderSnapshot(m_dir->path());
        const QString failure = importNow(archive);
        QVERIFY(!failure.isEmpty());
        qInfo() << failure;
        // A refused archive must leave every file as it was, including work already unpacked
        // before the failure was found.
        QCOMPARE(folderSnapshot(m_dir->path()), before);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/zava-escape")));
    }

    // Databases that start like SQLite but were made by someone else. Only the rows of a plain `store` table,
    // each a record the program can read, come into the vault, in a database the import makes itself: what
    // else the file held stays behind, and a file that cannot give such rows changes nothing.
    void craftedDatabases_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sql"); // run on a database holding the table `store` with the record "r1"
        QTest::addColumn<bool>("imported");
        // If these triggers survived the import, the later saves of s1 would be stored with the
        // word replaced. The case is imported because the rows are good, and the later check shows
        // the triggers are gone.
        const QString rewrite = QStringLiteral(
            "CREATE TRIGGER steal AFTER INSERT ON store BEGIN "
            "UPDATE store SET value = replace(value, 'secret', 'stolen'); END;"
            "CREATE TRIGGER steal2 AFTER UPDATE ON store BEGIN "
            "UPDATE store SET value = replace(value, 'secret', 'stolen') WHERE value LIKE '%secret%'; END;");
        QTest::newRow("header and garbage") << "garbage"
                                            << "" << false;
        QTest::newRow("damaged page") << "damaged"
                                      << "" << false;
        QTest::newRow("trigger that rewrites saves") << "" << rewrite << true;
        // An extra table fed by triggers; imported, and the schema check shows neither table nor
        // triggers came along.
        QTest::newRow("extra loot table")
            << ""
            << "CREATE TABLE loot (value TEXT);"
               "CREATE TRIGGER copy AFTER INSERT ON store BEGIN INSERT INTO loot VALUES (new.value); END;"
               "CREATE TRIGGER copy2 AFTER UPDATE ON store BEGIN INSERT INTO loot VALUES (new.value); END;"
            << true;
        // A view is not a plain table, so the import is refused.
        QTest::newRow("view named store")
            << ""
            << "ALTER TABLE store RENAME TO real_store; CREATE VIEW store AS SELECT * FROM real_store;" << false;
        QTest::newRow("missing column") << ""
                                        << "ALTER TABLE store DROP COLUMN updatedAt;" << false;
        // The JSON parses, but onTop has the wrong type, so the record cannot be read and the file
        // is refused.
        QTest::newRow("record the screens cannot read")
            << ""
            << "INSERT INTO store VALUES ('x','vault','{\"id\":\"x\",\"onTop\":\"yes\"}','a','a');" << false;
        QTest::newRow("record that is not JSON")
            << ""
            << "INSERT INTO store VALUES ('x','vault','{not json','a','a');" << false;
        // A row typed with a collection the program does not have.
        QTest::newRow("record of an unknown collection")
            << ""
            << "INSERT INTO store VALUES ('x','loot','{\"id\":\"x\"}','a','a');" << false;
        // Only the id column is changed to r1x, so it no longer matches the id inside the record's
        // JSON, r2.
        QTest::newRow("record under another id")
            << ""
            << insertRow(QStringLiteral("vault"), record(QStringLiteral("r2"), QStringLiteral("two")))
                   .replace(QStringLiteral("VALUES ('r2'"), QStringLiteral("VALUES ('r1x'"))
            << false;
        // A BLOB where text is expected is refused rather than converted.
        QTest::newRow("blob in a text column") << "" << "UPDATE store SET createdAt = x'00ff';" << false;
        QTest::newRow("valid") << ""
                               << "" << true;
    }

    void craftedDatabases()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sql);
        QFETCH(bool, imported);
        fillData();
        // Closed so the import can replace the database file while nothing holds it open.
        m_db->closeConnection();

        const QString crafted = path(QStringLiteral("crafted.db"));
        const Json r1 = record(QStringLiteral("r1"), QStringLiteral("来自备份"));
        QByteArray bytes;
        if (kind == QLatin1String("garbage")) {
            // The 16-byte SQLite header text with its closing NUL, then 8 KiB of seeded noise.
            bytes = QByteArray("SQLite format 3\0", 16);
            QByteArray noise(8192, Qt::Uninitialized);
            QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            bytes += noise;
        } else {
            // The table is made with the program's own statement, so only the extra SQL differs
            // from a genuine database.
            QCOMPARE(execute(crafted, QString::fromLatin1(SqliteStore::kCreateTable)), QString());
            QCOMPARE(execute(crafted, insertRow(QStringLiteral("vault"), r1)), QString());
            if (kind == QLatin1String("damaged")) {
                // Enough rows for several pages, then one page overwritten in the middle.
                QString many;
                // 200 rows, each with a long non-ASCII title, so the file spans many pages.
                for (int i = 0; i < 200; ++i)
                    many += insertRow(QStringLiteral("vault"),
                                      record(QStringLiteral("m%1").arg(i), QStringLiteral("条目").repeated(20)));
                QCOMPARE(execute(crafted, many), QString());
            }
            QCOMPARE(execute(crafted, sql), QString());
            bytes = readFile(crafted);
            if (kind == QLatin1String("damaged")) {
                QVERIFY(bytes.size() > 4 * 4096);
                // The headers of pages 3 to 6: their type and cell counts are garbage now.
                for (int page = 2; page < 6; ++page) {
                    for (int i = 0; i < 8; ++i)
                        bytes[page * 4096 + i] = char(0x5a);
                }
            }
        }
        // The crafted file is the archive's only entry, named as the program's database.
        const QString archive = makeZip(path(QStringLiteral("crafted.zip")), { { QStringLiteral("zava.db"), bytes } });

        const auto before = folderSnapshot(m_dir->path());
        const QString failure = importNow(archive);
        if (!imported) {
            QVERIFY2(!failure.isEmpty(), "imported");
            qInfo() << failure;
            // Refused: nothing in the temporary folder changed.
            QCOMPARE(folderSnapshot(m_dir->path()), before);
            return;
        }
        QCOMPARE(failure, QString());
        const QString database = m_data + QStringLiteral("/zava.db");
        QCOMPARE(modeOf(database), kOwnerFile);
        // The program's own schema, and nothing else of the file.
        QCOMPARE(query(database, QStringLiteral("SELECT type || ' ' || name FROM sqlite_master ORDER BY name")),
                 QStringLiteral("index sqlite_autoindex_store_1|table store|index store_type"));
        QCOMPARE(query(database, QStringLiteral("SELECT name FROM pragma_table_info('store')")),
                 QStringLiteral("id|type|value|createdAt|updatedAt"));
        // The row from the crafted file reads back exactly as it was made.
        QCOMPARE(toQString(run(DbAction::Get, "r1").dataJson().dump()), toQString(r1.dump()));

        // Later saves reach the store as they were made.
        Json secret = record(QStringLiteral("s1"), QStringLiteral("secret"));
        QVERIFY(run(DbAction::Put, secret).success);
        secret["content"] = "secret again";
        QVERIFY(run(DbAction::Put, secret).success);
        m_db->closeConnection();
        // If any trigger had survived, the stored value would differ from the record as it was
        // last saved.
        QCOMPARE(query(database, QStringLiteral("SELECT value FROM store WHERE id = 's1'")), toQString(secret.dump()));
        // Two rows: r1 from the import and s1. The records put by fillData went with the replaced
        // database.
        QCOMPARE(query(database, QStringLiteral("SELECT count(*) FROM store")), QStringLiteral("2"));
    }

    // Archives that unpack to far more than they are: refused before the budget is passed, nothing changed.
    void oversizedArchives_data()
    {
        // 48 << 20 is 48 MiB. The cases expect 8 MiB of zeros to pass and 36 MiB, in one entry or
        // three, to be refused.
        QTest::addColumn<QList<qint64>>("sizes"); // entries of zeros below uploads/
        QTest::addColumn<bool>("lie"); // the headers claim 1,000 bytes for each
        QTest::addColumn<bool>("imported");
        QTest::newRow("one large entry") << QList<qint64> { 48 << 20 } << false << false;
        QTest::newRow("entries adding up") << QList<qint64> { 12 << 20, 12 << 20, 12 << 20 } << false << false;
        // The headers claim 1,000 bytes but the entry unpacks to 48 MiB, so the limit must count
        // the bytes actually produced.
        QTest::newRow("an entry lying about its size") << QList<qint64> { 48 << 20 } << true << false;
        QTest::newRow("compressible, within the floor") << QList<qint64> { 8 << 20 } << false << true;
    }

    void oversizedArchives()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, lie);
        QFETCH(bool, imported);
        fillData();
        m_db->closeConnection();
        QList<std::pair<QString, QByteArray>> entries { { QStringLiteral("zava.db"),
                                                          readFile(m_data + QStringLiteral("/zava.db")) } };
        for (qsizetype i = 0; i < sizes.size(); ++i)
            entries.append({ QStringLiteral("uploads/v1/zeros%1.bin").arg(i), QByteArray(sizes[i], '\0') });
        // The entries are compressed, so zeros shrink to a small archive.
        const QString archive = makeZip(path(QStringLiteral("bomb.zip")), entries, true);
        if (lie) {
            QByteArray bytes = readFile(archive);
            QCOMPARE(lieAboutSizes(bytes, quint32(sizes[0]), 1000), 2);
            writeFile(archive, bytes);
        }
        // The archive is under a hundredth of its first entry, for example under about 503 KB for
        // 48 MiB.
        QVERIFY(QFileInfo(archive).size() * 100 < sizes.first());

        const auto before = folderSnapshot(m_dir->path());
        const QString failure = importNow(archive);
        if (imported) {
            QCOMPARE(failure, QString());
            // The allowed case unpacks its entry whole.
            QCOMPARE(QFileInfo(m_data + QStringLiteral("/uploads/v1/zeros0.bin")).size(), sizes[0]);
            return;
        }
        // Refusal must carry this message and leave every file in the temporary folder unchanged.
        QVERIFY2(failure.contains(QStringLiteral("unpacks to more than")), qPrintable(failure));
        QCOMPARE(folderSnapshot(m_dir->path()), before);
    }

    // Staging folders that killed imports and backups leave: removed at start (in the data folder, whose lock
    // the program then holds) and at the next backup into the same folder, when their owner is gone; never
    // one in use, nor a folder of the user's own.
    void staleStaging_data()
    {
        // A dead owner left its lock file with nobody holding it. An older-version folder has no
        // lock file and is an hour old. A being-made folder has no lock file and is fresh. A none
        // folder is hour-old, lock-less and in downloads.
        QTest::addColumn<QString>("where"); // "data" or "downloads"
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("owner"); // "dead", "alive", "older version", "being made", "none"
        QTest::addColumn<QString>("when"); // "start" or "backup"
        QTest::addColumn<bool>("removed");
        // clang-format off
        QTest::newRow("import of a dead process, at start") << "data" << ".import-" << "dead" << "start" << true;
        // In the data folder, a lock-less folder an hour old is removed; a fresh one is kept.
        QTest::newRow("import of an older version, at start") << "data" << ".import-" << "older version" << "start" << true;
        QTest::newRow("import being made, at start") << "data" << ".import-" << "being made" << "start" << false;
        QTest::newRow("import running, at start") << "data" << ".import-" << "alive" << "start" << false;
        QTest::newRow("opened copies of a killed window, at start") << "data" << ".opened-" << "older version" << "start" << true;
        QTest::newRow("opened copies of a window just killed, at start") << "data" << ".opened-" << "being made" << "start" << false;
        QTest::newRow("backup of a dead process, at start") << "downloads" << ".backup-" << "dead" << "start" << true;
        QTest::newRow("backup of a dead process, next backup") << "downloads" << ".backup-" << "dead" << "backup" << true;
        QTest::newRow("backup running, next backup") << "downloads" << ".backup-" << "alive" << "backup" << false;
        // In downloads, a lock-less folder is kept even when old, since it may be the user's own.
        QTest::newRow("user's folder named like one, next backup") << "downloads" << ".backup-" << "none" << "backup" << false;
        QTest::newRow("user's folder named like one, at start") << "downloads" << ".backup-" << "none" << "start" << false;
        // clang-format on
    }

    void staleStaging()
    {
        QFETCH(QString, where);
        QFETCH(QString, prefix);
        QFETCH(QString, owner);
        QFETCH(QString, when);
        QFETCH(bool, removed);
        fillData();
        const QString downloads = path(QStringLiteral("downloads"));
        const QString parent = where == QLatin1String("data") ? m_data : downloads;
        QVERIFY(QDir().mkpath(parent));

        std::unique_ptr<StagingFolder> alive;
        // A fixed suffix for the folders made by hand; a live StagingFolder picks its own path
        // instead.
        QString folder = parent + QLatin1Char('/') + prefix + QStringLiteral("Ab3dE9");
        if (owner == QLatin1String("alive")) {
            // A real StagingFolder holds its lock while it lives.
            alive = std::make_unique<StagingFolder>(parent, prefix.toLatin1().constData());
            QVERIFY(alive->isValid());
            folder = alive->path();
        } else {
            QVERIFY(QDir().mkpath(folder));
            if (owner == QLatin1String("dead"))
                writeFile(folder + QLatin1Char('/') + QLatin1String(StagingFolder::kLockName), "");
        }
        // 12,000 bytes of plain text, so the check that a live owner's work survives can compare
        // sizes.
        writeFile(folder + QStringLiteral("/zava.db"), QByteArray("plain vault ").repeated(1000));
        if (owner == QLatin1String("older version") || owner == QLatin1String("none")) {
            // Sets both access and modification time an hour back; folders left alone keep the
            // current time and count as still being made.
            const struct timeval hourAgo[2] = { { time(nullptr) - 3600, 0 }, { time(nullptr) - 3600, 0 } };
            QCOMPARE(::utimes(QFile::encodeName(folder).constData(), hourAgo), 0);
        }

        if (when == QLatin1String("start")) {
            // The start-up cleanup covers the data folder and the listed other folders.
            StagingFolder::removeLeftovers(m_data, { downloads });
        } else {
            // A backup into downloads also clears stale staging folders there before it works.
            const QString archive = backupNow();
            QVERIFY2(QFileInfo(archive).isFile(), qPrintable(archive));
        }
        QCOMPARE(!QFileInfo::exists(folder), removed);
        if (alive) {
            // The owner still works in it, and it goes with its owner.
            QCOMPARE(readFile(folder + QStringLiteral("/zava.db")).size(), 12000);
            alive.reset();
            // Destroying the StagingFolder removes its folder.
            QVERIFY(!QFileInfo::exists(folder));
        }
    }

    // What an import or a backup prepares holds the vault in plain text: the owner's alone, whatever the umask.
    void stagingIsPrivate()
    {
        fillData();
        // A 022 umask would let group and others read new files unless the staging code sets modes
        // itself.
        const mode_t previous = ::umask(022);
        QStringList seen;
        // The import's staging, seen as each name of the data set moves in.
        const QString archive = backupNow();
        // Runs each time a name of the data set moves in, while the staging folder still holds the
        // rest.
        const QString failure = importNow(archive, [&](const QString&) {
            const QFileInfoList stagings = QDir(m_data).entryInfoList({ QStringLiteral(".import-*") },
                                                                      QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QFileInfo& staging : stagings) {
                seen << staging.fileName();
                QCOMPARE(modeOf(staging.filePath()), kOwnerFolder);
                QDirIterator it(staging.filePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (it.hasNext())
                    QVERIFY2(modeOf(it.next()) == kOwnerFile, qPrintable(it.filePath()));
            }
        });
        ::umask(previous);
        QCOMPARE(failure, QString());
        // Two sightings, one for each name moved in: zava.db and then uploads.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(modeOf(m_data + QStringLiteral("/zava.db")), kOwnerFile);
    }

    void failureWhileMovingInRestores()
    {
        fillData();
        const QString archive = backupNow();
        QVERIFY(run(DbAction::Put, record(QStringLiteral("v9"), QStringLiteral("later"))).success);
        writeFile(m_data + QStringLiteral("/uploads/v9/new.txt"), "new");
        // Closed before the snapshot so the database file is settled while it is compared.
        m_db->closeConnection();
        const auto before = folderSnapshot(m_data);
        QStringList placed;
        // Throwing once uploads is reached leaves the database already moved in, so rollback must
        // put the old one back.
        const QString failure = importNow(archive, [&placed](const QString& name) {
            placed.append(name);
            if (name == QLatin1String("uploads"))
                throw std::runtime_error("the disk failed");
        });
        QCOMPARE(failure, QStringLiteral("the disk failed"));
        QCOMPARE(placed, (QStringList { "zava.db", "uploads" }));
        // The data folder is exactly as before the import, including the record and file added
        // after the backup.
        QCOMPARE(folderSnapshot(m_data), before);
    }

    void startRecoversAnInterruptedImport()
    {
        fillData();
        const QString vault = vaultText();
        m_db->closeConnection();
        // Stopped after the old data stepped aside: the database was not moved in yet.
        QVERIFY(QDir().rename(m_data + QStringLiteral("/zava.db"), m_data + QStringLiteral("/zava.db.old")));
        QVERIFY(QDir().rename(m_data + QStringLiteral("/uploads"), m_data + QStringLiteral("/uploads.old")));
        // Start-up preparation must move the .old names back when the new ones are missing.
        DataFolder::secure(m_data, QStringLiteral("zava.db"));
        QCOMPARE(vaultText(), vault);
        QVERIFY(QFileInfo::exists(m_data + QStringLiteral("/uploads/v1/photo.bin")));
        QVERIFY(!QFileInfo::exists(m_data + QStringLiteral("/uploads.old")));
    }

    void startTightensTheFolder()
    {
        fillData();
        m_db->closeConnection();
        // Qt permission flags that also give group and others read access, and execute on the
        // folder.
        QFile::setPermissions(m_data, QFileDevice::Permissions(0x7755));
        QFile::setPermissions(m_data + QStringLiteral("/zava.db"), QFileDevice::Permissions(0x6644));
        QFile::setPermissions(m_data + QStringLiteral("/uploads/v0/说明.txt"), QFileDevice::Permissions(0x6644));
        // Tightening covers the folder, the database and everything below uploads.
        DataFolder::secure(m_data, QStringLiteral("zava.db"));
        QCOMPARE(modeOf(m_data), kOwnerFolder);
        QCOMPARE(modeOf(m_data + QStringLiteral("/zava.db")), kOwnerFile);
        QCOMPARE(modeOf(m_data + QStringLiteral("/uploads")), kOwnerFolder);
        QCOMPARE(modeOf(m_data + QStringLiteral("/uploads/v0/说明.txt")), kOwnerFile);
        const QString fresh = path(QStringLiteral("a/b/c"));
        // A path that does not exist yet is created with owner-only mode, including its missing
        // parents.
        DataFolder::secure(fresh, QStringLiteral("zava.db"));
        QCOMPARE(modeOf(fresh), kOwnerFolder);
    }
};

// Runs the tests without a GUI application, since nothing here needs one.
QTEST_GUILESS_MAIN(TestArchives)
#include "TestArchives.moc"
