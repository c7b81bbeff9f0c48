#include "FolderSnapshot.h"
#include "data/LocalDatabase.h"
#include "data/Vault.h"

#include <QDate>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

namespace {

// The owner's, the group's and the others' bits, written like a chmod mode ("0x600" for 0600).
int modeOf(const QString& path)
{
    const auto p = QFileInfo(path).permissions();
    return (p & QFileDevice::ReadOwner ? 0x400 : 0) | (p & QFileDevice::WriteOwner ? 0x200 : 0)
        | (p & QFileDevice::ExeOwner ? 0x100 : 0) | (p & QFileDevice::Permissions(0x0077)).toInt();
}

} // namespace

// Drives the built program itself, as a scheduler or a shell would: no window system, a scratch home.
class TestCommandLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    QString dataFolder() const { return m_home->filePath(QStringLiteral("share/qingwu/zava")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
        return env;
    }

    struct Outcome
    {
        int code = -1;
        QString out;
        QString err;
    };

    Outcome zava(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(ZAVA_BINARY), arguments);
        if (!process.waitForFinished(60000))
            process.kill();
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                 QString::fromUtf8(process.readAllStandardError()).trimmed() };
    }

    void putRecords(const QStringList& ids)
    {
        const QString folder = dataFolder();
        QDir().mkpath(folder);
        LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
        for (const QString& id : ids) {
            Vault v = Vault::create(QStringLiteral("条目 ") + id);
            v.id = id;
            QVERIFY(db.execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("n1"), v.toJson()).success);
        }
    }

    QString vaultIds()
    {
        const QString folder = dataFolder();
        LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
        QStringList ids;
        for (const Json& v :
             db.execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("n1"), nullptr).dataJson())
            ids.append(toQString(v["id"].get<std::string>()));
        ids.sort();
        return ids.join(QLatin1Char(','));
    }

    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void initTestCase()
    {
        // Files made here stand for the program's own, which it creates for their owner alone.
        ::umask(077);
    }

    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    void help()
    {
        const Outcome result = zava({ QStringLiteral("--help") });
        QCOMPARE(result.code, 0);
        for (const char* option : { "--help", "--version", "--uri", "--backup", "--import", "[FOLDER]", "ARCHIVE" })
            QVERIFY2(result.out.contains(QLatin1String(option)), option);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(dataFolder()));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList { "--backup", "--frobnicate" } << "frobnicate";
        QTest::newRow("import without archive") << QStringList { "--import" } << "import";
        QTest::newRow("both modes") << QStringList { "--backup", "--import", "a.zip" } << "together";
        QTest::newRow("two folders") << QStringList { "--backup", "a", "b" } << "unexpected";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome result = zava(arguments);
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    void backupOfNothingFails()
    {
        const Outcome result = zava({ QStringLiteral("--backup"), m_home->filePath(QStringLiteral("out")) });
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(QStringLiteral("no data")), qPrintable(result.err));
    }

    void backupAndImport()
    {
        putRecords({ QStringLiteral("a"), QStringLiteral("b") });
        writeFile(dataFolder() + QStringLiteral("/uploads/a/图片.bin"), QByteArray(100000, '\x07'));
        const auto uploads = folderSnapshot(dataFolder() + QStringLiteral("/uploads"));
        const QString out = m_home->filePath(QStringLiteral("backups"));

        const Outcome first = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(first.code, 0);
        const QDate today = QDate::currentDate();
        const QString name = QStringLiteral("青梧密码-%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
        QCOMPARE(first.out, QDir(out).filePath(name + QStringLiteral(".zip")));
        QCOMPARE(modeOf(first.out), 0x600);
        const Outcome second = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out, QDir(out).filePath(name + QStringLiteral("_1.zip")));

        putRecords({ QStringLiteral("c") });
        writeFile(dataFolder() + QStringLiteral("/uploads/a/图片.bin"), "changed");
        QCOMPARE(vaultIds(), QStringLiteral("a,b,c"));

        const Outcome imported = zava({ QStringLiteral("--import"), first.out });
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        QCOMPARE(vaultIds(), QStringLiteral("a,b"));
        QCOMPARE(folderSnapshot(dataFolder() + QStringLiteral("/uploads")), uploads);
    }

    void badArchiveChangesNothing()
    {
        putRecords({ QStringLiteral("a") });
        const QString picture = m_home->filePath(QStringLiteral("photo.png"));
        writeFile(picture, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, 'p'));
        const auto before = folderSnapshot(dataFolder());
        for (const QString& archive : { picture, m_home->filePath(QStringLiteral("missing.zip")) }) {
            const Outcome result = zava({ QStringLiteral("--import"), archive });
            QCOMPARE(result.code, 1);
            QVERIFY(!result.err.isEmpty());
        }
        QCOMPARE(folderSnapshot(dataFolder()), before);
    }

    void refusedWhileAnotherZavaRuns()
    {
        putRecords({ QStringLiteral("a") });
        const QString out = m_home->filePath(QStringLiteral("backups"));
        const Outcome made = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(made.code, 0);
        const auto before = folderSnapshot(dataFolder());
        {
            // This test process stands in for a running zava.
            QLockFile lock(dataFolder() + QStringLiteral("/zava.lock"));
            QVERIFY(lock.tryLock(0));
            for (const QStringList& arguments :
                 { QStringList { "--backup", out }, QStringList { "--import", made.out } }) {
                const Outcome result = zava(arguments);
                QCOMPARE(result.code, 1);
                QVERIFY2(result.err.contains(QStringLiteral("another zava")), qPrintable(result.err));
            }
            QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);
        }
        QCOMPARE(folderSnapshot(dataFolder()), before);
    }

    void runningWindowHoldsTheFolder()
    {
        // A folder left readable by others from an older version.
        QDir().mkpath(dataFolder());
        QFile::setPermissions(dataFolder(), QFileDevice::Permissions(0x7755));
        QProcess window;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(ZAVA_BINARY), {});
        QVERIFY(window.waitForStarted());
        // The first start seeds the vault, which makes the database.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dataFolder() + QStringLiteral("/zava.db")), 30000);
        QCOMPARE(modeOf(dataFolder()), 0x700);
        QCOMPARE(modeOf(dataFolder() + QStringLiteral("/zava.db")), 0x600);

        const QString out = m_home->filePath(QStringLiteral("backups"));
        const Outcome refused = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("another zava")), qPrintable(refused.err));

        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitCode(), 0);
        const Outcome done = zava({ QStringLiteral("--backup"), out });
        QVERIFY2(done.code == 0, qPrintable(done.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
