/*
 * Tests the password import path end to end against real LocalDatabase files in temporary folders.
 * ImportReader detects a file's format from its content and reads it, throwing ImportFileError
 * with a message and a line when the file as a whole cannot be read. PasswordImport::preview
 * checks that reading against what the database holds and builds an ImportPlan of entries, new
 * categories, duplicates and unreadable lines. PasswordImport::apply then stores the plan in one
 * batch. Vaults gives each test a database seeded with two categories and renders the stored
 * entries as comparable lines. Further tests cover CsvReader, the CsvExport round trip, batch
 * atomicity and the refusal of files that are not regular files.
 */
#include "ImportFixtures.h"
#include "data/AppException.h"
#include "data/Category.h"
#include "data/LocalDatabase.h"
#include "data/Vault.h"
#include "files/CsvExport.h"
#include "files/CsvReader.h"
#include "files/ImportPlan.h"
#include "files/ImportReader.h"
#include "files/PasswordImport.h"

#include <QDate>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A category the vault already has, matched by name by the imports below.
Json storedCategory(const char* id, const char* name, quint32 rgb, int order)
{
    // The colour is stored fully opaque, so 0x3F51B5 becomes 0xFF3F51B5. The generated id is
    // replaced by a fixed one so that tests can refer to c1 and c2.
    Category c = Category::create(QString::fromUtf8(name), qint64(0xFF000000u | rgb), order);
    c.id = QString::fromLatin1(id);
    return c.toJson();
}

template<typename T> std::vector<T> load(LocalDatabase& db)
{
    // Keeps the records in the order the Load action returns them; the tests compare these lists
    // against expected lists given in file order.
    std::vector<T> list;
    for (const Json& record :
         db.execute(DbAction::Load, QString::fromLatin1(T::kTypeName), QStringLiteral("t"), nullptr).dataJson())
        list.push_back(T::fromJson(record));
    return list;
}

QString day(const Timestamp& t)
{
    // Times the files carry are in the past; those the import chose itself are now.
    return t.toDateTime().date().year() < 2025 ? t.toDateTime().toString(QStringLiteral("yyyy-MM-dd"))
                                               : QStringLiteral("now");
}

// One stored entry as one line: title, category name, pin, accounts with their password lists, notes, times.
QString render(const Vault& v, const std::vector<Category>& categories)
{
    // An id with no matching category prints as itself, which is why entries without a category
    // show 0 in the expected lines.
    QString category = v.category;
    for (const Category& c : categories) {
        if (c.id == v.category)
            category = c.name;
    }
    QStringList accounts;
    for (const VaultItem& a : v.items)
        accounts << a.username + QLatin1Char('=') + a.password.join(QLatin1Char(';'));
    QString content = v.content;
    // CR and LF become visible symbols so a note's line ends survive in a one-line comparison:
    // "\r\n\r\n" renders as ␍⏎␍⏎.
    content.replace(QLatin1Char('\r'), QStringLiteral("␍")).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    return QStringList { v.title,
                         category,
                         v.onTop ? QStringLiteral("pin") : QStringLiteral("-"),
                         accounts.isEmpty() ? QStringLiteral("(no account)") : accounts.join(QLatin1Char(' ')),
                         content,
                         day(v.createdAt) + QLatin1Char('/') + day(v.updatedAt) }
        .join(QStringLiteral(" | "));
}

// A database in its own temporary folder, seeded with category c1 at order 0 and c2 at order 1,
// which imports match by name.
class Vaults
{
public:
    Vaults()
        : db(QStringLiteral("zava"), [this] { return dir.path(); })
    {
        db.execute(
            DbAction::PutMany, QStringLiteral("category"), QStringLiteral("seed"),
            Json::array({ storedCategory("c1", "社交", 0x3F51B5, 0), storedCategory("c2", "工具", 0x4CAF50, 1) }));
    }
    QStringList entries()
    {
        // Produces one rendered line per stored entry; categories are loaded once to resolve the
        // names.
        QStringList lines;
        const auto categories = load<Category>(db);
        for (const Vault& v : load<Vault>(db))
            lines << render(v, categories);
        return lines;
    }
    // Declared before db because members are built in declaration order. The folder therefore
    // exists when db's provider asks for its path, and db is destroyed before the folder is
    // removed.
    QTemporaryDir dir;
    LocalDatabase db;
};

} // namespace

class TestPasswordImport : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. tzset makes the C library apply the new TZ, so times converted
    // to local dates render the same on every machine.
    void initTestCase()
    {
        // Times are compared as local dates.
        qputenv("TZ", "UTC");
        tzset();
    }

    void csvReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows"); // fields joined by "|", each row prefixed with its line

        QTest::newRow("plain") << QByteArray("a,b,c\n1,2,3\n") << QStringList { "1:a|b|c", "2:1|2|3" };
        QTest::newRow("CRLF, no line end at the end") << QByteArray("a,b\r\n1,2") << QStringList { "1:a|b", "2:1|2" };
        QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBFname,url\nx,y\n") << QStringList { "1:name|url", "2:x|y" };
        QTest::newRow("quoted comma and quote")
            << QByteArray("\"a,b\",\"say \"\"hi\"\"\"\n") << QStringList { "1:a,b|say \"hi\"" };
        QTest::newRow("line breaks inside a field") << QByteArray("\"one\r\ntwo\nthree\rfour\",x\nnext,y\n")
                                                    << QStringList { "1:one\r\ntwo\nthree\rfour|x", "5:next|y" };
        // Empty fields are kept at either end, so ",," gives three empty fields.
        QTest::newRow("empty fields") << QByteArray(",,\n\"\",a,\n") << QStringList { "1:||", "2:|a|" };
        QTest::newRow("blank lines are no rows") << QByteArray("a\n\n\r\nb\n") << QStringList { "1:a", "4:b" };
        QTest::newRow("non-ASCII") << QByteArray("标题,密码\n微博,密码123\n")
                                   << QStringList { "1:标题|密码", "2:微博|密码123" };
    }

    void csvReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QStringList actual;
        for (const CsvReader::Row& row : CsvReader::read(bytes))
            actual << QString::number(row.line) + QLatin1Char(':') + row.fields.join(QLatin1Char('|'));
        QCOMPARE(actual, rows);
    }

    // A note's line breaks come into the entry as the file has them; lines the import adds follow the note's own.
    void noteLineEnds_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("content");

        const QByteArray chrome = "name,url,username,password,note\r\n";
        const QByteArray safari = "Title,URL,Username,Password,Notes,OTPAuth\r\n";
        // Inside quotes the note keeps even its final CRLF; the row's own line end after the
        // closing quote is not part of it.
        QTest::newRow("Windows line ends")
            << (chrome + "A,,u,p,\"first\r\nsecond\r\n\"\r\n") << QStringLiteral("first\r\nsecond\r\n");
        QTest::newRow("Unix line ends") << (chrome + "A,,u,p,\"first\nsecond\"\r\n") << QStringLiteral("first\nsecond");
        QTest::newRow("mixed, each kept") << (chrome + "A,,u,p,\"a\r\nb\nc\rd\"\n") << QStringLiteral("a\r\nb\nc\rd");
        // The URL and TOTP lines follow a blank line and use the note's CRLF. A URL line the note
        // already holds, as in the next row, is not added a second time.
        QTest::newRow("labelled lines after a Windows note")
            << (safari + "A,https://a.example,u,p,\"first\r\nsecond\",otpauth://totp/x\r\n")
            << QStringLiteral("first\r\nsecond\r\n\r\nURL: https://a.example\r\nTOTP: otpauth://totp/x");
        QTest::newRow("a labelled line the Windows note has already")
            << (chrome + "A,https://a.example,u,p,\"URL: https://a.example\r\nmore\"\r\n")
            << QStringLiteral("URL: https://a.example\r\nmore");
    }

    void noteLineEnds()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, content);
        // A fresh database per row, so exactly one entry can be stored.
        Vaults vaults;
        PasswordImport::apply(vaults.db, PasswordImport::preview(vaults.db, ImportReader::read(file)),
                              QStringLiteral("importer"));
        const auto stored = load<Vault>(vaults.db);
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored.front().content, content);
    }

    // Every format read from its own layout: detected from the content, mapped without losing a field, into a
    // real database; and a second import of the same file adds nothing.
    void formats_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("categoriesCreated");
        QTest::addColumn<QStringList>("entries");

        // Chrome's entries get no category and import-time times. A note's CRLFs are kept, and the
        // URL line is appended after a blank line.
        QTest::newRow("chrome") << kChrome << "chrome" << QStringList {}
                                << QStringList {
                                       "Example | 0 | - | alice=p,w\"1 | URL: https://example.com/login | now/now",
                                       "mail.example.org | 0 | - | bob@example.org=secret | line one␍⏎line "
                                       "two␍⏎␍⏎URL: https://mail.example.org/ | now/now",
                                       "微博 | 0 | - | 张三=密码 | URL: https://weibo.com | now/now",
                                   };
        QTest::newRow("firefox") << kFirefox << "firefox" << QStringList {}
                                 << QStringList {
                                        "accounts.example.com | 0 | - | carol=pw3 | URL: https://accounts.example.com⏎"
                                        "Form action: https://accounts.example.com⏎GUID: {guid-1}⏎Last used: "
                                        "2021-02-01T12:00:00.000 | 2021-01-01/2021-03-01",
                                    };
        QTest::newRow("safari") << kSafari << "safari" << QStringList {}
                                << QStringList {
                                       "Bank | 0 | - | dave=pw4 | PIN in the safe⏎⏎URL: https://bank.example.com⏎"
                                       "TOTP: otpauth://totp/Bank?secret=JBSW | now/now",
                                   };
        // Groups become categories. Servers is new, while an entry in a group named like the
        // seeded c2 reuses that category. An entry without a user name keeps its password as =pw9.
        QTest::newRow("keepassxc") << kKeePassXc << "keepassxc" << QStringList { "Servers" }
                                   << QStringList {
                                          "SSH box | Servers | - | root=pw5 | URL: ssh://10.0.0.1⏎Path: Work/Servers | "
                                          "2021-01-01/2021-03-01",
                                          "Top | 0 | - | eve=pw6 |  | now/now",
                                          "Drill | 工具 | - | =pw9 | Icon: 12 | now/now",
                                      };
        QTest::newRow("1password") << kOnePassword << "1password" << QStringList {}
                                   << QStringList {
                                          "Forum | 0 | pin | frank=pw7 | URL: https://forum.example.net⏎Tags: hobby | "
                                          "now/now",
                                      };
        QTest::newRow("bitwarden csv")
            << kBitwardenCsv << "bitwarden-csv" << QStringList {}
            << QStringList {
                   "Chat | 社交 | pin | gina=pw8 | URL: https://chat.example.com⏎URL 2: https://m.chat.example.com⏎"
                   "TOTP: JBSWY3DP⏎colour: blue⏎pet: cat | now/now",
                   "Wifi code | 0 | - | (no account) | The code is 1234 | now/now",
               };
        // Password history is kept with the current password last, as first;second;now shows.
        // Items with no login become entries with no account, and their fields go into the note.
        QTest::newRow("bitwarden json")
            << kBitwardenJson << "bitwarden-json" << QStringList { "Games" }
            << QStringList {
                   "Arcade | Games | pin | hank=first;second;now | URL: https://arcade.example⏎Level: 42 | "
                   "2020-12-01/2021-02-02",
                   "Alarm | 0 | - | (no account) | 0000 | now/now",
                   "Visa | 0 | - | (no account) | cardholderName: Ivy⏎brand: Visa⏎number: 4111111111111111⏎expMonth: "
                   "1⏎expYear: 2030⏎code: 123 | now/now",
               };
        QTest::newRow("keepass xml")
            << kKeePassXml << "keepass-xml" << QStringList { "Email", "Family" }
            << QStringList {
                   "Router & Modem | 0 | - | admin=pw10 | behind the TV⏎⏎URL: http://192.168.1.1 | "
                   "2021-01-01/2021-03-01",
                   "Mail | Email | - | jack=first;second;third | Recovery: blue whale | now/now",
                   "Mum | Family | - | kate=pw11 | Path: Email/Family | now/now",
               };
    }

    void formats()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, format);
        QFETCH(QStringList, categoriesCreated);
        QFETCH(QStringList, entries);

        // Detection alone must name the format, and preview must report the same name.
        QCOMPARE(ImportReader::nameOf(ImportReader::detect(file)), format);
        Vaults vaults;
        const ImportPlan plan = PasswordImport::preview(vaults.db, ImportReader::read(file));
        QCOMPARE(plan.format, format);
        QCOMPARE(plan.categoryNames(), categoriesCreated);
        QCOMPARE(plan.entries.size(), entries.size());
        // Plans for these fixtures hold no duplicates and no unreadable lines.
        QCOMPARE(plan.duplicates, 0);
        QVERIFY(plan.unreadable.empty());
        PasswordImport::apply(vaults.db, plan, QStringLiteral("importer"));
        QCOMPARE(vaults.entries(), entries);

        // New categories take the palette's colours after the newest stored one (#4CAF50, then #FF9800...).
        const auto categories = load<Category>(vaults.db);
        // For example, the keepass xml row stores Email at order 2 with kPalette[8] and Family at
        // order 3 with kPalette[9], after the two seeded categories.
        QCOMPARE(categories.size(), size_t(2 + categoriesCreated.size()));
        for (qsizetype i = 0; i < categoriesCreated.size(); ++i) {
            const Category& created = categories[size_t(2 + i)];
            QCOMPARE(created.name, categoriesCreated[i]);
            QCOMPARE(quint32(created.color), 0xFF000000u | Category::kPalette[8 + i]);
            QCOMPARE(created.order, 2 + i);
        }

        // The same file again: everything is a duplicate, nothing is added, no category is made.
        const ImportPlan again = PasswordImport::preview(vaults.db, ImportReader::read(file));
        QCOMPARE(again.duplicates, int(entries.size()));
        QVERIFY(again.entries.isEmpty());
        QVERIFY(again.categories.isEmpty());
        PasswordImport::apply(vaults.db, again, QStringLiteral("importer"));
        QCOMPARE(vaults.entries(), entries);
    }

    // A forced format reads the file as that format, and refuses a file of another.
    void forcedFormat()
    {
        // The name edge selects a format that reads Chrome's layout, so all 3 fixture items are
        // read.
        QCOMPARE(ImportReader::read(kChrome, ImportReader::formatNamed(QStringLiteral("edge"))).items.size(),
                 size_t(3));
        try {
            ImportReader::read(kChrome, ImportReader::Format::Firefox);
            QFAIL("a Chrome file read as Firefox's");
        } catch (const ImportFileError& e) {
            QVERIFY2(e.message().contains(QLatin1String("not the header of a Firefox")), qPrintable(e.message()));
            QCOMPARE(e.line(), 1);
        }
    }

    // Files that cannot be read as a whole: a clear message naming the problem (and its line), nothing added.
    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("line");

        QTest::newRow("quote never closed")
            << QByteArray("name,url,username,password,note\nA,u,x,\"pw\nB,u,y,z,\n") << "quote opened on line 2" << 2;
        // This file without a header starts with a password. The check below, run for every row,
        // makes sure no message quotes it.
        QTest::newRow("unknown header, its content not repeated")
            << QByteArray("Example,https://example.com,alice,hunter2\n") << "not the header of an export zava knows"
            << 1;
        QTest::newRow("empty") << QByteArray(" \n") << "empty" << 0;
        QTest::newRow("not UTF-8") << QByteArray("name,url,username,password\nx,y,z,\xff\xfe\n") << "not UTF-8" << 0;
        QTest::newRow("XML that is not KeePass's")
            << QByteArray("<?xml version=\"1.0\"?>\n<html><body/></html>") << "not a KeePass export" << 2;
        QTest::newRow("truncated XML") << kKeePassXml.left(kKeePassXml.indexOf("<History>") + 9) << "line 26: " << 26;
        QTest::newRow("KeePass database XML with protected values")
            << QByteArray("<KeePassFile><Root><Group><Name>D</Name><Entry><String><Key>Password</Key>"
                          "<Value Protected=\"True\">c2VjcmV0</Value></String></Entry></Group></Root></KeePassFile>")
            << "encrypted" << 1;
        QTest::newRow("encrypted Bitwarden export")
            << QByteArray("{\"encrypted\": true, \"passwordProtected\": true, \"salt\": \"x\", \"data\": \"2.abc|def\","
                          " \"items\": []}")
            << "Bitwarden export is encrypted" << 1;
        QTest::newRow("JSON that is not Bitwarden's")
            << QByteArray("{\"logins\": []}") << "not a Bitwarden export" << 1;
        QTest::newRow("malformed JSON") << QByteArray("{\n\"encrypted\": false,\n\"items\": [\n{\"name\": \"a\",\n")
                                        << "malformed" << 5;
    }

    void badFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(int, line);
        Vaults vaults;
        const QStringList before = vaults.entries();
        try {
            const ImportReading reading = ImportReader::read(file);
            QFAIL("the file was read");
        } catch (const ImportFileError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(e.line(), line);
            // Error messages may name a line but never echo its content.
            QVERIFY2(!e.message().contains(QLatin1String("hunter2")), qPrintable(e.message()));
        }
        // A file that fails to read leaves the database as it was.
        QCOMPARE(vaults.entries(), before);
    }

    // What is picked may be no file at all: a named pipe nobody writes to, a folder, a device, or a file far
    // too large. Each is refused with a clear error, at once, never waited on and never read whole.
    void notRegularFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("named pipe without a writer") << "fifo"
                                                     << "this is a named pipe, not a regular file";
        QTest::newRow("folder") << "folder"
                                << "this is a folder, not a regular file";
        QTest::newRow("endless device") << "device"
                                        << "this is a device, not a regular file";
        QTest::newRow("far too large") << "large"
                                       << "the file is larger than 64 MiB";
    }

    void notRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("passwords.csv"));
        if (kind == QLatin1String("fifo")) {
            // A pipe nobody writes to, so opening it for reading would block.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("device")) {
            // /dev/zero never ends, so the file must be refused before any read.
            path = QStringLiteral("/dev/zero");
        } else {
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // The file starts with a valid header so that only its size can cause the refusal.
            // Resizing to kMaxFileSize + 1 makes it one byte too large.
            QVERIFY(big.write("name,url,username,password\n") > 0);
            QVERIFY(big.resize(ImportReader::kMaxFileSize + 1)); // sparse: no disk space taken
        }
        // Should the reading wait on the pipe after all, a writer that comes and goes lets it end.
        const auto release = qScopeGuard([&] {
            if (kind == QLatin1String("fifo")) {
                // The guard runs when the test returns, also when QTRY_VERIFY fails. With
                // O_NONBLOCK, opening for writing fails while no reader is waiting, so the fd
                // check makes that case harmless.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        // The read runs on a pool thread so a read that blocks cannot hang the test thread, and
        // QTRY_VERIFY polls until the read finishes or its timeout passes. A successful read
        // returns a byte count, which contains none of the expected messages.
        QFuture<QString> outcome = QtConcurrent::run([path] {
            try {
                return QStringLiteral("read %1 bytes").arg(PasswordImport::readFile(path).size());
            } catch (const ImportFileError& e) {
                return e.message();
            }
        });
        QTRY_VERIFY(outcome.isFinished());
        QVERIFY2(outcome.result().contains(message), qPrintable(outcome.result()));
    }

    // Inputs the fuzz targets found: each is read (or refused with ImportFileError, nothing else), and what is
    // read goes into the vault in one batch.
    void hostileInputs_data()
    {
        // Every row must be read, not refused, and must give 1 entry. The fixed expected times
        // rely on the UTC zone set in initTestCase.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("entries");
        // The first entry's creation time: the file's, or the import's when the file's is no time at all.
        QTest::addColumn<QString>("created");
        const QString now = QStringLiteral("now");

        const QByteArray firefox
            = "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
              "\"timeLastUsed\",\"timePasswordChanged\"\n";
        // Firefox times are milliseconds since the epoch. 1609502400000 is in range, while
        // 16095044442400000 lies past the year 9999, so the import uses its own time instead.
        QTest::newRow("Firefox time past the year 9999")
            << (firefox + "\"https://a.example\",\"carol\",\"pw3\",,,\"{g}\",\"16095044442400000\",,\"\"\n") << 1
            << now;
        QTest::newRow("Firefox time in range")
            << (firefox + "\"https://a.example\",\"carol\",\"pw3\",,,\"{g}\",\"1609502400000\",,\"\"\n") << 1
            << "2021-01-01T12:00:00";
        QTest::newRow("KeePass time of the largest seconds")
            << QByteArray("<KeePassFile><Root><Group><Name>D</Name><Entry><Times><CreationTime>/////////38="
                          "</CreationTime></Times><String><Key>Title</Key><Value>T</Value></String></Entry>"
                          "</Group></Root></KeePassFile>")
            << 1 << now;
        QTest::newRow("KeePass time of 2021 as seconds since the year 1")
            << QByteArray("<KeePassFile><Root><Group><Name>D</Name><Entry><Times><CreationTime>wAWB1w4AAAA="
                          "</CreationTime></Times><String><Key>Title</Key><Value>T</Value></String></Entry>"
                          "</Group></Root></KeePassFile>")
            << 1 << "2021-01-01T12:00:00";
        // An encrypted value that is not a boolean does not stop the reading; this row leaves the
        // time unchecked.
        QTest::newRow("Bitwarden \"encrypted\" that is not a boolean")
            << QByteArray("{\"encrypted\": \"no\", \"items\": [{\"type\": 1, \"name\": \"A\", \"login\": "
                          "{\"username\": \"u\", \"password\": \"p\"}}]}")
            << 1 << "";
    }

    void hostileInputs()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, entries);
        QFETCH(QString, created);
        Vaults vaults;
        const ImportPlan plan = PasswordImport::preview(vaults.db, ImportReader::read(file));
        QCOMPARE(plan.entries.size(), entries);
        const QString time = plan.entries.front().createdAt.toString();
        // For now only the current year is checked, since the exact instant is the import's own.
        if (created == QLatin1String("now"))
            QVERIFY2(time.startsWith(QString::number(QDate::currentDate().year())), qPrintable(time));
        else if (!created.isEmpty())
            QVERIFY2(time.startsWith(created), qPrintable(time));
        const qsizetype before = vaults.entries().size();
        PasswordImport::apply(vaults.db, plan, QStringLiteral("importer"));
        // apply stores exactly the plan's entries, added to what was already there.
        QCOMPARE(vaults.entries().size(), before + entries);
    }

    // Lines that cannot be read on their own are listed with their numbers; the others are imported.
    void unreadableLines()
    {
        const QByteArray file = "name,url,username,password,note\n"
                                "A,https://a.example,u1,p1,\n"
                                "B,https://b.example,u2\n"
                                "C,https://c.example,u3,p3,\"multi\nline\"\n"
                                "D,https://d.example,u4,p4,x,extra\n"
                                "E,https://e.example,u5,p5,\n";
        Vaults vaults;
        const ImportPlan plan = PasswordImport::preview(vaults.db, ImportReader::read(file));
        QCOMPARE(plan.entries.size(), 3);
        QCOMPARE(plan.unreadable.size(), size_t(2));
        QCOMPARE(plan.unreadable[0].line, 3);
        QCOMPARE(plan.unreadable[1].line, 6);
        QVERIFY(plan.summary().contains(QLatin1String("line 6: 6 fields where the header has 5")));
        // The summary names lines and field counts but none of the passwords.
        for (const char* secret : { "p1", "p3", "p4", "p5" })
            QVERIFY(!plan.summary().contains(QLatin1String(secret)));
    }

    // Duplicates: the same title, user name and password as an entry of the vault, or as an earlier line.
    void duplicates()
    {
        // The stored account alice has the password list old, p1, and its current password is p1.
        // The file's first record matches it, and its third repeats the second, which gives 2
        // duplicates. alice with p2 and bob with p1 differ in password or user, so they are added.
        Vaults vaults;
        Vault existing = Vault::create(QStringLiteral("Example"));
        existing.items
            = { VaultItem::create(QStringLiteral("alice"), { QStringLiteral("old"), QStringLiteral("p1") }) };
        QVERIFY(
            vaults.db.execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("t"), existing.toJson()).success);
        const QByteArray file = "name,url,username,password\n"
                                "Example,https://example.com,alice,p1\n" // in the vault
                                "Example,https://example.com,alice,p2\n" // another password: added
                                "Example,https://example.com,alice,p2\n" // the line before
                                "Example,https://example.com,bob,p1\n"; // another user: added
        const ImportPlan plan = PasswordImport::preview(vaults.db, ImportReader::read(file));
        QCOMPARE(plan.duplicates, 2);
        QCOMPARE(plan.entries.size(), 2);
        QCOMPARE(plan.entries[0].items[0].currentPassword(), QStringLiteral("p2"));
        QCOMPARE(plan.entries[1].items[0].username, QStringLiteral("bob"));
    }

    // One batch: when the database refuses any record, no category and no entry is stored, and nobody is told
    // of a change.
    void batchIsAllOrNothing()
    {
        Vaults vaults;
        QSignalSpy commits(&vaults.db, &LocalDatabase::committed);
        Json category = Category::create(QStringLiteral("New")).toJson();
        Json good = Vault::create(QStringLiteral("good")).toJson();
        Json bad = Vault::create(QStringLiteral("bad")).toJson();
        bad["updatedAt"] = nullptr; // the column may not be empty: the database refuses it
        const ApiResponse answer = vaults.db.putBatch(QStringLiteral("importer"),
                                                      { { QStringLiteral("category"), Json::array({ category }) },
                                                        { QStringLiteral("vault"), Json::array({ good, bad }) } });
        // The refused batch writes nothing: the 2 seeded categories remain, no entry is stored,
        // and committed is never emitted, even though the category came first in the batch.
        QVERIFY(!answer.success);
        QCOMPARE(commits.size(), 0);
        QCOMPARE(load<Category>(vaults.db).size(), size_t(2));
        QVERIFY(load<Vault>(vaults.db).empty());

        bad["updatedAt"] = good["updatedAt"];
        QVERIFY(vaults.db
                    .putBatch(QStringLiteral("importer"),
                              { { QStringLiteral("category"), Json::array({ category }) },
                                { QStringLiteral("vault"), Json::array({ good, bad }) } })
                    .success);
        // A successful batch emits committed once per table, in the order given: category first,
        // then vault as putMany.
        QCOMPARE(commits.size(), 2);
        QCOMPARE(commits[0][0].value<Commit>().name, QStringLiteral("category"));
        QCOMPARE(commits[1][0].value<Commit>().action, QStringLiteral("putMany"));
        // The batch's records travel as texts; peers are sent what a Commit holding them as values reads.
        const std::pair<int, Json> sentLists[]
            = { { 0, Json::array({ category }) }, { 1, Json::array({ good, bad }) } };
        // Each commit carries its records as texts. The same commit holding the records as values
        // must give the same text and the same JSON.
        for (const auto& [at, records] : sentLists) {
            const Commit sent = commits[at][0].value<Commit>();
            QVERIFY(sent.recordTexts);
            Commit asValues = sent;
            asValues.recordTexts.reset();
            asValues.params = records;
            QCOMPARE(sent.toText(), asValues.toJson().dump());
            QVERIFY(sent.toJson() == asValues.toJson());
        }
        QCOMPARE(load<Vault>(vaults.db).size(), size_t(2));
    }

    // Export, import into an empty vault: the same entries, in the same categories, with the same accounts.
    void roundTrip_data()
    {
        QTest::addColumn<bool>("excel");
        QTest::newRow("plain") << false;
        QTest::newRow("with a byte order mark") << true;
    }

    void roundTrip()
    {
        // excel adds a UTF-8 byte order mark to the export.
        QFETCH(bool, excel);
        Vaults source;
        Json entries = Json::array();
        // Each account gets the list older, password; only the current password is written to the
        // CSV.
        const auto entry = [&](const char* title, const char* category, const char* content,
                               QList<QPair<QString, QString>> accounts) {
            Vault v = Vault::create(QString::fromUtf8(title));
            v.category = QString::fromLatin1(category);
            v.content = QString::fromUtf8(content);
            for (const auto& [user, password] : accounts)
                v.items.push_back(VaultItem::create(user, { QStringLiteral("older"), password }));
            entries.push_back(v.toJson());
        };
        // These entries cover a comma in a title and in a password, quotes and a URL line in a
        // note, two accounts in one entry, an entry with no account, an account with no user name,
        // and a note with CRLFs.
        entry("Example, Inc.", "c1", "URL: https://example.com\nsays \"hi\"", { { "alice", "p,1" } });
        entry("两个账号", "c2", "第一行\n第二行", { { "bob", "pw2" }, { "carol", "pw3" } });
        entry("Only notes", "0", "PIN 1234", {});
        entry("No notes", "0", "", { { "", "lonely password" } });
        entry("Windows", "c1", "URL: https://win.example\r\nfirst\r\nsecond\r\n", { { "dave", "pw4" } });
        QVERIFY(source.db.execute(DbAction::PutMany, QStringLiteral("vault"), QStringLiteral("t"), entries).success);

        const QString file = source.dir.filePath(QStringLiteral("export.csv"));
        // Six rows: one per account (two for the entry with two accounts) plus one for the entry
        // that has only notes.
        QCOMPARE(CsvExport::write(source.db, file, excel), 6);
        struct stat mode
        {
        };
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &mode), 0);
        // The export is readable and writable by its owner only.
        QCOMPARE(mode.st_mode & 0777, 0600u);
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QByteArray bytes = read.readAll();
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), excel);
        // Fields holding a comma are quoted, and the note's URL line fills the url column.
        QVERIFY(bytes.contains("\"Example, Inc.\",https://example.com,alice,\"p,1\","));
        // Never over an existing file.
        QVERIFY_THROWS_EXCEPTION(AppException, CsvExport::write(source.db, file, excel));

        // An empty vault, as a fresh data folder is before its first window.
        QTemporaryDir emptyDir;
        // A second database with no seeded categories, so the import must create its categories by
        // name.
        LocalDatabase empty(QStringLiteral("zava"), [&emptyDir] { return emptyDir.path(); });
        const ImportPlan plan = PasswordImport::preview(empty, ImportReader::read(bytes));
        QCOMPARE(plan.format, QStringLiteral("chrome"));
        PasswordImport::apply(empty, plan, QStringLiteral("importer"));

        // Compares category names rather than ids, only the current password (the CSV carries no
        // history), and sorted lines, so order does not matter. The two-account entry must come
        // back as one entry holding both accounts.
        const auto shape = [](LocalDatabase& db) {
            const auto categories = load<Category>(db);
            QStringList lines;
            for (const Vault& v : load<Vault>(db)) {
                QString category = QStringLiteral("0");
                for (const Category& c : categories) {
                    if (c.id == v.category)
                        category = c.name;
                }
                QStringList accounts;
                for (const VaultItem& a : v.items)
                    accounts << a.username + QLatin1Char('=') + a.currentPassword();
                lines << QStringList { v.title, category, v.content, accounts.join(QLatin1Char(' ')) }.join(
                    QLatin1Char('|'));
            }
            lines.sort();
            return lines;
        };
        QCOMPARE(shape(empty), shape(source.db));
        // Importing the same bytes again yields nothing new.
        QCOMPARE(PasswordImport::preview(empty, ImportReader::read(bytes)).entries.size(), 0);
    }

    void tenThousandLines()
    {
        // Every row has a comma in its password and a CRLF inside its note, so quoting and line
        // counting are tested on all 10,000 rows.
        QByteArray file = "name,url,username,password,note\r\n";
        for (int i = 0; i < 10000; ++i)
            file += QStringLiteral("站点 %1,https://site%1.example/login,user%1,\"pw,%1\",\"note\r\n%1\"\r\n")
                        .arg(i)
                        .toUtf8();
        Vaults vaults;
        const ImportPlan plan = PasswordImport::preview(vaults.db, ImportReader::read(file));
        QCOMPARE(plan.entries.size(), 10000);
        PasswordImport::apply(vaults.db, plan, QStringLiteral("importer"));
        const auto stored = load<Vault>(vaults.db);
        QCOMPARE(stored.size(), size_t(10000));
        // The last stored entry comes from the last line, so storage keeps file order.
        QCOMPARE(stored.back().items.front().currentPassword(), QStringLiteral("pw,9999"));
        // On a second preview every line counts as a duplicate of a stored entry.
        QCOMPARE(PasswordImport::preview(vaults.db, ImportReader::read(file)).duplicates, 10000);
    }
};

QTEST_GUILESS_MAIN(TestPasswordImport)
#include "TestPasswordImport.moc"
