/*
 * End-to-end tests that run the built zava binary as a child process in a fresh scratch home with
 * no display, then check its exit code, its printed output and the data folder it leaves. Helpers
 * seed the folder through LocalDatabase before a run and read it back afterwards. folderSnapshot
 * compares whole trees to prove that a refused or read-only command changed nothing. Server tests
 * keep the child running, read its output through an event loop and stop it with SIGTERM, while
 * loopback servers in the test stand in for remote APIs. init runs before every test function and
 * data row, so no state carries over between them.
 */
#include "CraftedZip.h"
#include "FolderSnapshot.h"
#include "HealthFixture.h"
#include "LoopbackHttpServer.h"
#include "data/LocalDatabase.h"
#include "data/Setting.h"
#include "data/SqliteConnection.h"
#include "data/Vault.h"
#include "net/transport/AuthCode.h"
#include "net/transport/CertificateFingerprint.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

// The owner's, the group's and the others' bits, written like a chmod mode ("0x600" for 0600).
int modeOf(const QString& path)
{
    // The permission flags are Qt's, not the raw stat mode, and are folded into hex digits that
    // read like octal.
    const auto p = QFileInfo(path).permissions();
    // The owner flags (0x4000, 0x2000, 0x1000) are mapped down to one hex digit. The group and
    // others flags already sit at 0x0070 and 0x0007. For a 0640 file: 0x400 | 0x200 | 0x040 =
    // 0x640. Qt's separate user flags are ignored.
    return (p & QFileDevice::ReadOwner ? 0x400 : 0) | (p & QFileDevice::WriteOwner ? 0x200 : 0)
        | (p & QFileDevice::ExeOwner ? 0x100 : 0) | (p & QFileDevice::Permissions(0x0077)).toInt();
}

} // namespace

// Drives the built program itself, as a scheduler or a shell would: no window system, a scratch home.
class TestCommandLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    // Under the scratch XDG_DATA_HOME that environment() sets. Helpers that seed or read the vault
    // open this folder, the one where the program's data is expected.
    QString dataFolder() const { return m_home->filePath(QStringLiteral("share/qingwu/zava")); }

    // Reads the server's output until it holds `text`, or the server has ended; an ended server's error output
    // explains why (a port taken, the folder held by a slower previous run) instead of a bare timeout.
    static bool awaitOutput(QProcess& server, QByteArray& out, const QByteArray& text)
    {
        // One 60-second budget for the whole wait, shared by every pass of the loop.
        QDeadlineTimer deadline(60000);
        // New output is appended before each check, so text split across two reads still matches.
        // The caller's buffer keeps everything for later checks.
        while (!(out += server.readAllStandardOutput()).contains(text)) {
            if (server.state() == QProcess::NotRunning || deadline.hasExpired()) {
                qWarning("waiting for \"%s\"; the server %s.\nOutput:\n%s\nErrors:\n%s", text.constData(),
                         server.state() == QProcess::NotRunning ? "has ended" : "is still running", out.constData(),
                         server.readAllStandardError().constData());
                return false;
            }
            // An event loop rather than waitForReadyRead: loopback services of the test answer the server meanwhile.
            QEventLoop loop;
            connect(&server, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            connect(&server, &QProcess::finished, &loop, &QEventLoop::quit);
            // The wake-up timer uses what is left of the budget, so a quiet server can't hold the
            // loop past the deadline.
            QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    // Removing the display variables leaves the child with no window system. HOME and the two XDG
    // folders keep its data and settings inside the scratch home.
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

    // The result of one finished run; code stays -1 unless the process exited normally.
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
        // A child still running after 60 seconds is killed, so a hang fails the test instead of
        // blocking the run.
        if (!process.waitForFinished(60000))
            process.kill();
        // Exit codes count only on a normal exit. A crash or a kill gives -1, which none of the
        // tests expects. The output is trimmed so that tests can compare it whole.
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
                 QString::fromUtf8(process.readAllStandardError()).trimmed() };
    }

    void putRecords(const QStringList& ids)
    {
        const QString folder = dataFolder();
        QDir().mkpath(folder);
        // A database of the test's own on the same folder, alive only for this call, so it is gone
        // before the program runs.
        LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
        for (const QString& id : ids) {
            // The title comes from the id and the id is then overwritten, so each record is found
            // by the id the test chose.
            Vault v = Vault::create(QStringLiteral("条目 ") + id);
            v.id = id;
            QVERIFY(db.execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("n1"), v.toJson()).success);
        }
    }

    // Sorted and joined with commas, so "a,b,c" compares equal whatever order the load returns.
    QString vaultIds()
    {
        const QString folder = dataFolder();
        LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
        QStringList ids;
        // Load returns the stored records as a JSON array in data; only their ids are kept.
        for (const Json& v :
             db.execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("n1"), nullptr).dataJson())
            ids.append(toQString(v["id"].get<std::string>()));
        ids.sort();
        return ids.join(QLatin1Char(','));
    }

    // Stores the settings record with a server port and login password, and the domain binding's fields
    // (domain, access key, secret) when given.
    void putSetting(qint64 port, const QString& password, const QStringList& domain = {})
    {
        const QString folder = dataFolder();
        QDir().mkpath(folder);
        LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
        Setting setting = Setting::create();
        setting.serverPort = port;
        setting.serverPassword = password;
        // value(i) gives an empty string past the end of the list, so a call without a domain
        // stores all three fields empty.
        setting.ddnsDomain = domain.value(0);
        setting.ddnsAccessKey = domain.value(1);
        setting.ddnsAccessSecret = domain.value(2);
        QVERIFY(db.execute(DbAction::Put, QStringLiteral("setting"), QStringLiteral("n1"), setting.toJson()).success);
    }

    // Lets the system choose a free port, then releases it when the probe is destroyed, leaving
    // the number for the program to bind.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::AnyIPv6);
        return probe.serverPort();
    }

    // Sends an empty POST carrying the login code in the auth_code header and waits up to 10
    // seconds. status is 0 when the reply has no HTTP status.
    static QByteArray post(const QString& url, const QByteArray& code, int* status)
    {
        QNetworkAccessManager network;
        QNetworkRequest request { QUrl(url) };
        request.setRawHeader("auth_code", code);
        QNetworkReply* reply = network.post(request, QByteArray());
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

    // What an import killed by an older version leaves in the data folder: staging without a lock file, an
    // hour old.
    QString leftImport(const QString& name)
    {
        // The folder name is ".import-" followed by the given name, holding a 1200-byte file where
        // a database would be.
        const QString folder = dataFolder() + QStringLiteral("/.import-") + name;
        writeFile(folder + QStringLiteral("/zava.db"), QByteArray("plain vault ").repeated(100));
        // Both the access and the modification time are set one hour back, so the folder looks
        // stale to an age check.
        const struct timeval hourAgo[2] = { { time(nullptr) - 3600, 0 }, { time(nullptr) - 3600, 0 } };
        ::utimes(QFile::encodeName(folder).constData(), hourAgo);
        return folder;
    }

    // The backup staging folder in `folder` that holds an archive being written, if any.
    static QString stagingWithArchive(const QString& folder)
    {
        const QFileInfoList stagings = QDir(folder).entryInfoList({ QStringLiteral(".backup-*") },
                                                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& staging : stagings) {
            for (const QString& name : QDir(staging.filePath()).entryList(QDir::Files | QDir::Hidden)) {
                if (name.startsWith(QLatin1String("archive.zip.")))
                    return staging.filePath();
            }
        }
        return {};
    }

    // Creates the parent folders first. The file is closed, and its bytes flushed, when it goes
    // out of scope.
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

    // The previous QTemporaryDir is destroyed here, removing its folder, so each test and each
    // data row starts from an empty home.
    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    // Every option must appear in the help text, stderr must stay empty, and asking for help must
    // not create the data folder.
    void help()
    {
        const Outcome result = zava({ QStringLiteral("--help") });
        QCOMPARE(result.code, 0);
        for (const char* option :
             { "--help", "--version", "--uri", "--backup", "--import", "--serve", "[FOLDER]", "ARCHIVE",
               "--import-from", "--format", "keepass-xml", "--dry-run", "--export-csv", "--excel", "--health" })
            QVERIFY2(result.out.contains(QLatin1String(option)), option);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(dataFolder()));
    }

    // Each row gives arguments the program must refuse, and a fragment its error message must
    // contain.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList { "--backup", "--frobnicate" } << "frobnicate";
        QTest::newRow("import without archive") << QStringList { "--import" } << "import";
        QTest::newRow("both modes") << QStringList { "--backup", "--import", "a.zip" } << "together";
        QTest::newRow("two folders") << QStringList { "--backup", "a", "b" } << "unexpected";
        QTest::newRow("unknown format") << QStringList { "--import-from", "a.csv", "--format", "lastpass" }
                                        << "unknown format lastpass; known: chrome, firefox";
        QTest::newRow("dry run alone") << QStringList { "--dry-run" } << "go with --import-from";
        QTest::newRow("excel alone") << QStringList { "--excel" } << "goes with --export-csv";
        QTest::newRow("export and backup") << QStringList { "--export-csv", "a.csv", "--backup" } << "together";
        QTest::newRow("import and import-from")
            << QStringList { "--import", "a.zip", "--import-from", "b.csv" } << "together";
        QTest::newRow("health and backup") << QStringList { "--health", "--backup" } << "together";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome result = zava(arguments);
        // Misuse exits with 2, apart from the 1 that the failure tests below expect.
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    // The server reads its port and login code from the stored settings. The test checks both
    // loopback addresses, the request log and a clean stop on SIGTERM.
    void serve()
    {
        const quint16 port = freePort();
        putSetting(port, QStringLiteral("654321"));
        QProcess server;
        server.setProcessEnvironment(environment());
        server.start(QStringLiteral(ZAVA_BINARY), { QStringLiteral("--serve") });
        QVERIFY(server.waitForStarted());
        QByteArray out;
        // Waits for the IPv6 address; the IPv4 address must already be in what has been read by
        // then.
        QVERIFY(awaitOutput(server, out, "http://[::1]:"));
        QVERIFY2(out.contains("http://127.0.0.1:" + QByteArray::number(port)), out.constData());

        int status = 0;
        // /info answers without a valid code. The code sent in the query must not appear in the
        // log checked below.
        const QByteArray info = post(QStringLiteral("http://[::1]:%1/info?auth_code=secret").arg(port), "", &status);
        QCOMPARE(status, 200);
        QCOMPARE(info, QByteArray("zava 1.0"));
        // A refused code is printed with the count since the start, so that whoever watches sees guessing.
        post(QStringLiteral("http://127.0.0.1:%1/api/x/vault/load").arg(port), "x", &status);
        // Keeps reading output until the refusal line shows up, for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput())
                                     .contains("Wrong login code from 127.0.0.1 (1 refused since the server started)"),
                                 10000);

        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        out += server.readAllStandardOutput();
        // The request was logged, without its code, and the stop said so.
        QVERIFY2(out.contains("[200]\t/info"), out.constData());
        QVERIFY(!out.contains("secret"));
        QVERIFY(out.contains("Server closed"));
    }

    // The three ways to start: the flag alone, the saved switch alone, and neither, which must
    // stay plain HTTP.
    void serveSecure_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("switchOn"); // "安全连接 (HTTPS)" in the local preferences
        QTest::addColumn<bool>("secure");
        QTest::newRow("--https") << QStringList { "--serve", "--https" } << false << true;
        QTest::newRow("switch on") << QStringList { "--serve" } << true << true;
        QTest::newRow("switch off") << QStringList { "--serve" } << false << false;
    }

    // `--serve --https`, or `--serve` with the switch on, speaks TLS and prints the certificate's fingerprint;
    // the client sees the very certificate the fingerprint names.
    void serveSecure()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, switchOn);
        QFETCH(bool, secure);
        const quint16 port = freePort();
        putSetting(port, QStringLiteral("654321"));
        if (switchOn) {
            // The settings file under the scratch XDG_CONFIG_HOME. The value takes the same
            // one-member JSON form that the preferences test checks.
            QSettings preferences(m_home->filePath(QStringLiteral("config/qingwu/zava.conf")), QSettings::IniFormat);
            preferences.setValue(QStringLiteral("serverHttps"), QStringLiteral(R"({"serverHttps":true})"));
        }
        QProcess server;
        server.setProcessEnvironment(environment());
        server.start(QStringLiteral(ZAVA_BINARY), arguments);
        QVERIFY(server.waitForStarted());
        // Stopped whatever happens, so that the next row never meets this one still holding the folder.
        const auto stop = qScopeGuard([&server] {
            ::kill(pid_t(server.processId()), SIGTERM);
            // A server that ignores SIGTERM for 20 seconds is killed, so the guard always ends it.
            if (!server.waitForFinished(20000)) {
                server.kill();
                server.waitForFinished();
            }
        });
        QByteArray out;
        // The "Stop it with" line comes at the end of the startup text, so the address and
        // fingerprint lines are read before it.
        QVERIFY(awaitOutput(server, out, "Stop it with"));
        const QString scheme = secure ? QStringLiteral("https") : QStringLiteral("http");
        QVERIFY2(out.contains(QStringLiteral("  %1://127.0.0.1:%2").arg(scheme).arg(port).toUtf8()), out.constData());
        // Sixteen groups of four upper-case hex digits, separated by spaces: 64 digits, the 32
        // bytes of a SHA-256 digest.
        const QRegularExpression line(QStringLiteral("Certificate SHA-256: ((?:[0-9A-F]{4} ){15}[0-9A-F]{4})\n"));
        const auto printed = line.match(QString::fromUtf8(out));
        QCOMPARE(printed.hasMatch(), secure);
        const QString key = dataFolder() + QStringLiteral("/tls-key.pem");
        // The key file is made only in secure mode, and for its owner alone.
        QCOMPARE(QFileInfo::exists(key), secure);
        if (!secure)
            return;
        QCOMPARE(modeOf(key), 0x600);

        QNetworkAccessManager network;
        QNetworkReply* reply
            = network.post(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/info").arg(port))), QByteArray());
        QString seen;
        // The certificate is not signed by any known authority, so sslErrors fires. Errors are
        // ignored only when the peer's digest matches the printed fingerprint; otherwise the
        // request fails and the body check below fails too.
        connect(reply, &QNetworkReply::sslErrors, reply, [&seen, reply, expected = printed.captured(1)] {
            const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
            seen = CertificateFingerprint::fromDigest(peer.digest(QCryptographicHash::Sha256));
            if (seen == expected)
                reply->ignoreSslErrors();
        });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(seen, printed.captured(1));
        QCOMPARE(reply->readAll(), QByteArray("zava 1.0"));
        delete reply;
    }

    void serveBindsTheDomain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("bound") << 200 << "Domain bound: http://nas.example.com:%1";
        QTest::newRow("refused") << 403 << "Domain binding failed";
    }

    // With all four domain settings the binding runs against the DNS API that ZAVA_DNS_API names; its outcome
    // is printed and the server serves either way.
    void serveBindsTheDomain()
    {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        // Answers every request with the row's status and an empty JSON object, and records what
        // it was asked.
        LoopbackHttpServer dnsApi([status](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response { status, "{}" };
        });
        const quint16 port = freePort();
        // Domain, access key and secret, in the order putSetting reads them.
        putSetting(port, QStringLiteral("654321"), { "nas.example.com", "LTAI-key", "secret-of-the-key" });
        QProcess server;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("ZAVA_DNS_API"), dnsApi.address());
        server.setProcessEnvironment(env);
        server.start(QStringLiteral(ZAVA_BINARY), { QStringLiteral("--serve") });
        QVERIFY(server.waitForStarted());
        QByteArray out;
        // Both outcomes start with "Domain ". The next check waits until the rest of that line has
        // arrived.
        QVERIFY(awaitOutput(server, out, "Domain "));
        QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).endsWith('\n'), 5000);
        QVERIFY2(out.contains(QString(outcome).replace("%1", QString::number(port)).toUtf8()), out.constData());
        QVERIFY(!dnsApi.requests().isEmpty());
        // The first call the binding makes deletes existing subdomain records.
        QVERIFY(dnsApi.requests().constFirst().target.contains("Action=DeleteSubDomainRecords"));

        int code = 0;
        // The server keeps serving whether the binding succeeded or failed.
        post(QStringLiteral("http://[::1]:%1/info").arg(port), "", &code);
        QCOMPARE(code, 200);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 0);
        out += server.readAllStandardOutput() + server.readAllStandardError();
        // The access secret must not appear in either output stream, whatever the outcome.
        QVERIFY(!out.contains("secret-of-the-key"));
    }

    // Whether settings are stored, whether their port is already in use, and the expected error
    // fragment.
    void serveFailures_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("message");
        QTest::newRow("no settings yet") << false << false << "no settings";
        QTest::newRow("port taken") << true << true << "cannot start";
    }
    void serveFailures()
    {
        QFETCH(bool, stored);
        QFETCH(bool, portTaken);
        QFETCH(QString, message);
        // Held for the whole test, so its port stays taken while the program tries to bind it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv6));
        // The "no settings" row stores nothing, so the program finds no settings record.
        if (stored)
            putSetting(portTaken ? taken.serverPort() : freePort(), QStringLiteral("1"));
        const Outcome result = zava({ QStringLiteral("--serve") });
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
    }

    // No records were seeded, so there is nothing to back up and the program exits with 1.
    void backupOfNothingFails()
    {
        const Outcome result = zava({ QStringLiteral("--backup"), m_home->filePath(QStringLiteral("out")) });
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(QStringLiteral("no data")), qPrintable(result.err));
    }

    void backupAndImport()
    {
        putRecords({ QStringLiteral("a"), QStringLiteral("b") });
        // A 100000-byte upload under a non-ASCII name. Its snapshot must come back exactly after
        // the import.
        writeFile(dataFolder() + QStringLiteral("/uploads/a/图片.bin"), QByteArray(100000, '\x07'));
        const auto uploads = folderSnapshot(dataFolder() + QStringLiteral("/uploads"));
        const QString out = m_home->filePath(QStringLiteral("backups"));

        const Outcome first = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(first.code, 0);
        const QDate today = QDate::currentDate();
        // arg(int) adds no zero padding, so month 3 and day 7 give "-3-7".
        const QString name = QStringLiteral("青梧密码-%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
        QCOMPARE(first.out, QDir(out).filePath(name + QStringLiteral(".zip")));
        QCOMPARE(modeOf(first.out), 0x600);
        // A second backup on the same day gets a "_1" suffix instead of overwriting the first.
        const Outcome second = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out, QDir(out).filePath(name + QStringLiteral("_1.zip")));

        // Changes made after the first backup: a new record and an overwritten upload. Importing
        // that backup must undo both.
        putRecords({ QStringLiteral("c") });
        writeFile(dataFolder() + QStringLiteral("/uploads/a/图片.bin"), "changed");
        QCOMPARE(vaultIds(), QStringLiteral("a,b,c"));

        const Outcome imported = zava({ QStringLiteral("--import"), first.out });
        QVERIFY2(imported.code == 0, qPrintable(imported.err));
        // The import replaces the vault rather than merging with it, so c is gone.
        QCOMPARE(vaultIds(), QStringLiteral("a,b"));
        QCOMPARE(folderSnapshot(dataFolder() + QStringLiteral("/uploads")), uploads);
    }

    void badArchiveChangesNothing()
    {
        putRecords({ QStringLiteral("a") });
        const QString picture = m_home->filePath(QStringLiteral("photo.png"));
        // A picture file, which is not a ZIP archive.
        writeFile(picture, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, 'p'));
        // Starts like SQLite, and then is not.
        const QString garbage = makeZip(
            m_home->filePath(QStringLiteral("garbage.zip")),
            { { QStringLiteral("zava.db"), QByteArray("SQLite format 3\0", 16) + QByteArray(5000, '\x3c') } });
        const auto before = folderSnapshot(dataFolder());
        // Each bad archive paired with a fragment of its error. All three must fail with 1 and
        // leave the folder as it was.
        const QList<std::pair<QString, QString>> cases
            = { { picture, QStringLiteral("not a readable ZIP archive") },
                { m_home->filePath(QStringLiteral("missing.zip")), QStringLiteral("is not a file") },
                { garbage, QStringLiteral("database cannot be") } };
        for (const auto& [archive, reason] : cases) {
            const Outcome result = zava({ QStringLiteral("--import"), archive });
            QCOMPARE(result.code, 1);
            QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        }
        QCOMPARE(folderSnapshot(dataFolder()), before);
        QCOMPARE(vaultIds(), QStringLiteral("a"));
    }

    // A Chrome export with two entries, one line that cannot be read (line 3) and passwords the output must never show.
    QString chromeExport()
    {
        const QString path = m_home->filePath(QStringLiteral("Chrome Passwords.csv"));
        // A byte order mark, CRLF line ends, a quoted field holding a comma and a quoted note
        // holding a line break, so the last record spans two physical lines.
        writeFile(path,
                  "\xEF\xBB\xBFname,url,username,password,note\r\n"
                  "Example,https://example.com,alice,Secret-One,\r\n"
                  "Broken,https://broken.example,carl\r\n"
                  "微博,https://weibo.com,张三,\"Secret,Two\",\"two\r\nlines\"\r\n");
        return path;
    }

    void importFrom()
    {
        putRecords({ QStringLiteral("a") });
        const QString file = chromeExport();
        const auto before = folderSnapshot(dataFolder());
        // A dry run reports what it would do; the snapshot below proves nothing was written.
        const Outcome dry = zava({ QStringLiteral("--import-from"), file, QStringLiteral("--dry-run") });
        QCOMPARE(dry.code, 0);
        for (const char* line : { "Format: Chrome / Edge / Brave (CSV)", "Entries to add: 2",
                                  "Skipped as duplicates: 0", "Categories to create: none", "Unreadable lines: 1",
                                  "line 3: 3 fields where the header has 5", "Dry run: nothing was changed." })
            QVERIFY2(dry.out.contains(QString::fromUtf8(line)), qPrintable(dry.out));
        QCOMPARE(folderSnapshot(dataFolder()), before);

        // The format is named explicitly this time; it must be accepted for the same file.
        const Outcome done
            = zava({ QStringLiteral("--import-from"), file, QStringLiteral("--format"), QStringLiteral("edge") });
        QVERIFY2(done.code == 0, qPrintable(done.err));
        QVERIFY2(done.out.contains(QStringLiteral("Added 2 entries")), qPrintable(done.out));
        QCOMPARE(vaultIds().split(QLatin1Char(',')).size(), 3);

        // A third run finds both entries already in the vault and adds none.
        const Outcome again = zava({ QStringLiteral("--import-from"), file });
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.contains(QStringLiteral("Entries to add: 0")), qPrintable(again.out));
        QVERIFY2(again.out.contains(QStringLiteral("Skipped as duplicates: 2")), qPrintable(again.out));
        QCOMPARE(vaultIds().split(QLatin1Char(',')).size(), 3);
        // None of the three runs may print a password to either stream.
        for (const Outcome& o : { dry, done, again }) {
            for (const char* secret : { "Secret-One", "Secret,Two" })
                QVERIFY(!o.out.contains(QLatin1String(secret)) && !o.err.contains(QLatin1String(secret)));
        }
    }

    // The export a browser imports: one line per account, 0600, a byte order mark only when asked, never over a
    // file that exists; and it imports back.
    void exportCsv()
    {
        putRecords({ QStringLiteral("a"), QStringLiteral("b") });
        const QString file = m_home->filePath(QStringLiteral("out/passwords.csv"));
        QDir().mkpath(QFileInfo(file).path());
        const Outcome made = zava({ QStringLiteral("--export-csv"), file });
        QVERIFY2(made.code == 0, qPrintable(made.err));
        QVERIFY2(made.out.contains(QStringLiteral("Exported 2 accounts")), qPrintable(made.out));
        QVERIFY2(made.out.contains(QStringLiteral("not encrypted")), qPrintable(made.out));
        QCOMPARE(modeOf(file), 0x600);
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The header gains a category column, and lines end with CRLF.
        QVERIFY(bytes.startsWith("name,url,username,password,note,category\r\n"));
        // The header plus one line for each of the two exported accounts.
        QCOMPARE(bytes.count("\r\n"), 3);

        const QByteArray before = bytes;
        // The file already exists, so the export is refused with 1 and the file's bytes stay as
        // they were.
        const Outcome again = zava({ QStringLiteral("--export-csv"), file, QStringLiteral("--excel") });
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("exists already")), qPrintable(again.err));
        // Reopened so the second read starts again from the beginning.
        csv.close();
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), before);

        const QString excel = m_home->filePath(QStringLiteral("out/excel.csv"));
        QCOMPARE(zava({ QStringLiteral("--export-csv"), excel, QStringLiteral("--excel") }).code, 0);
        QFile withMark(excel);
        QVERIFY(withMark.open(QIODevice::ReadOnly));
        // The byte order mark is written only with --excel.
        QVERIFY(withMark.readAll().startsWith("\xEF\xBB\xBFname,url"));

        // Its own lines are duplicates of what the vault holds.
        const Outcome back = zava({ QStringLiteral("--import-from"), file, QStringLiteral("--dry-run") });
        QVERIFY2(back.out.contains(QStringLiteral("Skipped as duplicates: 2")), qPrintable(back.out));
    }

    // The report's counts, one line each, and an exit code a script can act on; never one of the passwords,
    // and the data folder as it was.
    void health_data()
    {
        QTest::addColumn<QString>("vault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Exit code 3 when problems are found, 0 when none are, and 1 when something could not be
        // checked or there is no vault.
        QTest::newRow("each problem") << "fixture" << 3 << "accounts 13\nweak 2\nreused 5\nold 2\nempty 2" << QString();
        QTest::newRow("nothing to find") << "sound" << 0 << "accounts 2\nweak 0\nreused 0\nold 0\nempty 0" << QString();
        QTest::newRow("a vault without entries")
            << "no entries" << 0 << "accounts 0\nweak 0\nreused 0\nold 0\nempty 0" << QString();
        QTest::newRow("an entry that cannot be read: the others counted, not a success")
            << "damaged" << 1 << "accounts 2\nweak 0\nreused 0\nold 0\nempty 0"
            << "1 stored entries cannot be read and were not checked";
        QTest::newRow("no vault yet") << "none" << 1 << QString() << "no database";
    }

    void health()
    {
        QFETCH(QString, vault);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString folder = dataFolder();
        QList<Vault> vaults;
        if (vault == QLatin1String("fixture")) {
            // HealthFixture builds entries with weak, reused, old and empty passwords, dated from
            // now.
            vaults = HealthFixture::vaults(Timestamp::now());
        } else if (vault != QLatin1String("none") && vault != QLatin1String("no entries")) {
            // Fresh, strong and each its own.
            const Timestamp now = Timestamp::now();
            vaults = { HealthFixture::entry(
                QStringLiteral("s"),
                { HealthFixture::account(QStringLiteral("s1"), QStringLiteral("sam"),
                                         { QStringLiteral("Ochre^Lagoon^Tempo^58") }, 10, now),
                  HealthFixture::account(QStringLiteral("s2"), QStringLiteral("sue"),
                                         { QStringLiteral("Birch|Comet|Anvil|04") }, 10, now) },
                10, now) };
        }
        // The "none" row writes nothing, so no database exists when the program runs.
        if (vault != QLatin1String("none")) {
            QDir().mkpath(folder);
            LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
            // A load before any put, so that the "no entries" row also leaves a database behind.
            QVERIFY(db.execute(DbAction::Load, QStringLiteral("vault"), QStringLiteral("n1"), nullptr).success);
            for (const Vault& v : vaults)
                QVERIFY(db.execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("n1"), v.toJson()).success);
            if (vault == QLatin1String("damaged")) {
                // Written by another program: the store refuses to write such a record itself.
                const QString path = db.databasePath();
                // The store's connection is closed before a raw SQLite connection writes the
                // record on its own.
                db.closeConnection();
                SqliteConnection(path).exec(
                    "INSERT INTO store VALUES ('flag','vault','{\"id\":\"flag\",\"onTop\":\"yes\"}','a','a')");
            }
        }
        const auto before = folderSnapshot(folder);
        const Outcome result = zava({ QStringLiteral("--health") });
        QVERIFY2(result.code == code, qPrintable(QStringLiteral("%1: %2").arg(result.code).arg(result.err)));
        QCOMPARE(result.out, out);
        if (err.isEmpty())
            QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        else
            QVERIFY2(result.err.contains(err), qPrintable(result.err));
        // No seeded password may appear in either stream, whatever the row.
        for (const Vault& v : vaults) {
            for (const VaultItem& item : v.items) {
                for (const QString& password : item.password) {
                    if (!password.isEmpty())
                        QVERIFY2(!result.out.contains(password) && !result.err.contains(password),
                                 qPrintable(password));
                }
            }
        }
        // Checking health must not change the data folder.
        QCOMPARE(folderSnapshot(folder), before);
    }

    // File contents, a format to force (empty lets the program choose) and a fragment of the
    // refusal.
    void importFromBadFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("reason");
        QTest::newRow("quote never closed") << QByteArray("name,url,username,password\nA,u,x,\"pw\nB,u,y,z\n") << ""
                                            << "a quote opened on line 2 is never closed";
        QTest::newRow("encrypted Bitwarden") << QByteArray("{\"encrypted\": true, \"items\": []}") << ""
                                             << "encrypted";
        QTest::newRow("not KeePass XML") << QByteArray("<html/>") << ""
                                         << "not a KeePass export";
        QTest::newRow("another format forced") << QByteArray("name,url,username,password\nA,u,x,y\n") << "safari"
                                               << "not the header of a Safari";
    }

    void importFromBadFileChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(QString, reason);
        putRecords({ QStringLiteral("a") });
        const QString file = m_home->filePath(QStringLiteral("export"));
        writeFile(file, bytes);
        const auto before = folderSnapshot(dataFolder());
        QStringList arguments { QStringLiteral("--import-from"), file };
        // --format is passed only when the row names one.
        if (!format.isEmpty())
            arguments << QStringLiteral("--format") << format;
        const Outcome result = zava(arguments);
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        // Every refusal must also say that nothing was changed.
        QVERIFY2(result.err.contains(QLatin1String("nothing was changed")), qPrintable(result.err));
        QCOMPARE(folderSnapshot(dataFolder()), before);
    }

    // Named as the export, but no file: a named pipe nobody writes to and a folder are refused at once, and a file
    // far too large before it is read.
    void importFromRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << "fifo"
                                    << "this is a named pipe, not a regular file";
        QTest::newRow("folder") << "folder"
                                << "this is a folder, not a regular file";
        QTest::newRow("far too large") << "large"
                                       << "the file is larger than 64 MiB";
    }

    void importFromRefusesWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        putRecords({ QStringLiteral("a") });
        const QString path = m_home->filePath(QStringLiteral("passwords-") + kind + QStringLiteral(".csv"));
        if (kind == QLatin1String("fifo")) {
            // Opening a pipe for reading blocks until a writer appears. None ever does here, so
            // only a check of the file type lets the program return.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            writeFile(path, "name,url,username,password\n");
            QFile big(path);
            // 65 MiB, just over the 64 MiB limit named in the expected message.
            QVERIFY(big.resize(65 * 1024 * 1024)); // sparse: no disk space taken
        }
        const auto before = folderSnapshot(dataFolder());
        const Outcome result = zava({ QStringLiteral("--import-from"), path });
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        QVERIFY2(result.err.contains(QLatin1String("nothing was changed")), qPrintable(result.err));
        QCOMPARE(folderSnapshot(dataFolder()), before);
    }

    void refusedWhileAnotherZavaRuns()
    {
        putRecords({ QStringLiteral("a") });
        const QString out = m_home->filePath(QStringLiteral("backups"));
        // Made before the lock is taken, so the --import row has a real archive to offer.
        const Outcome made = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(made.code, 0);
        const auto before = folderSnapshot(dataFolder());
        {
            // This test process stands in for a running zava.
            QLockFile lock(dataFolder() + QStringLiteral("/zava.lock"));
            // tryLock(0) returns at once. The lock is released when this block ends, before the
            // final snapshot.
            QVERIFY(lock.tryLock(0));
            // Each command that reads or writes the vault is refused, including the dry run and
            // the health report.
            for (const QStringList& arguments :
                 { QStringList { "--backup", out }, QStringList { "--import", made.out },
                   QStringList { "--import-from", chromeExport() },
                   QStringList { "--import-from", chromeExport(), "--dry-run" }, QStringList { "--health" } }) {
                const Outcome result = zava(arguments);
                QCOMPARE(result.code, 1);
                QVERIFY2(result.err.contains(QStringLiteral("another zava")), qPrintable(result.err));
            }
            // Only the backup made before the lock exists; the refused backup made no file.
            QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);
        }
        QCOMPARE(folderSnapshot(dataFolder()), before);
    }

    void runningWindowHoldsTheFolder()
    {
        // A folder left readable by others from an older version, with what a killed import left in it.
        QDir().mkpath(dataFolder());
        // Mode 0755, expressed in Qt flags with both the owner and the user bits set. The start
        // must tighten it to 0700.
        QFile::setPermissions(dataFolder(), QFileDevice::Permissions(0x7755));
        const QString leftBefore = leftImport(QStringLiteral("Ab12Cd"));
        QProcess window;
        QProcessEnvironment env = environment();
        // Offscreen lets the window start with no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(ZAVA_BINARY), {});
        QVERIFY(window.waitForStarted());
        // The first start seeds the vault, which makes the database.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dataFolder() + QStringLiteral("/zava.db")), 30000);
        QCOMPARE(modeOf(dataFolder()), 0x700);
        QCOMPARE(modeOf(dataFolder() + QStringLiteral("/zava.db")), 0x600);
        // The stale staging found at start is removed once the window holds the folder.
        QVERIFY(!QFileInfo::exists(leftBefore));

        // Staging in a folder another zava holds is not this one's to judge.
        const QString leftMeanwhile = leftImport(QStringLiteral("Ef34Gh"));
        const QString out = m_home->filePath(QStringLiteral("backups"));
        const Outcome refused = zava({ QStringLiteral("--backup"), out });
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("another zava")), qPrintable(refused.err));
        QVERIFY(QFileInfo::exists(leftMeanwhile));

        ::kill(pid_t(window.processId()), SIGTERM);
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitCode(), 0);
        // Once the window has ended, the backup takes the folder and clears out the stale staging.
        const Outcome done = zava({ QStringLiteral("--backup"), out });
        QVERIFY2(done.code == 0, qPrintable(done.err));
        QVERIFY(!QFileInfo::exists(leftMeanwhile));
    }

    // A backup killed half-way leaves its staging folder with a plain copy of the vault: the owner's alone, and
    // the next backup into that folder removes it.
    void killedBackupIsCleanedUp()
    {
        putRecords({ QStringLiteral("a") });
        // 64 MiB of seeded random bytes, which do not compress, so the archive takes long enough
        // for the test to catch its staging.
        QByteArray noise(64 << 20, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        writeFile(dataFolder() + QStringLiteral("/uploads/a/noise.bin"), noise);
        noise.clear();
        const QString out = m_home->filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(out));

        QProcess backup;
        backup.setProcessEnvironment(environment());
        // umask 022 in the child only, so the 0700 and 0600 checked below come from the program
        // itself, not from the 077 the test set.
        backup.setChildProcessModifier([] { ::umask(022); });
        backup.start(QStringLiteral(ZAVA_BINARY), { QStringLiteral("--backup"), out });
        QString staging;
        // Polls until a staging folder holds an archive being written, for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!(staging = stagingWithArchive(out)).isEmpty(), 30000);
        ::kill(pid_t(backup.processId()), SIGKILL);
        QVERIFY(backup.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(staging + QStringLiteral("/zava.db")));
        QCOMPARE(modeOf(staging), 0x700);
        // Every file in the staging folder, hidden ones and subfolders included, must be 0600.
        QDirIterator it(staging, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(modeOf(it.next()) == 0x600, qPrintable(it.filePath()));

        const Outcome next = zava({ QStringLiteral("--backup"), out });
        QVERIFY2(next.code == 0, qPrintable(next.err));
        QVERIFY(!QFileInfo::exists(staging));
        // After the next backup, only the new archive remains in the output folder.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList { QFileInfo(next.out).fileName() });
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
