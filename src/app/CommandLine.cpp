/*
 * Runs the window-less modes. runIfAsked first checks the raw arguments for a console option, then
 * builds a core application, parses the options, rejects conflicting or stray ones and dispatches
 * to one mode function. Each mode that touches the vault secures the data folder, takes its lock
 * and removes leftovers of interrupted runs before reading or writing. Output goes to stdout line
 * by line through say, and every failure goes through failWith, which writes a "zava: " line to
 * stderr and returns Failure. Only --serve keeps the process alive, in the event loop, until a
 * termination signal.
 */
#include "CommandLine.h"

#include "AppInfo.h"
#include "Application.h"
#include "BuildConfig.h"
#include "InterconnectConfig.h"
#include "InterconnectHost.h"
#include "SecureServing.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"
#include "data/PasswordHealth.h"
#include "data/RecordsFromTexts.h"
#include "data/Setting.h"
#include "files/AttachmentService.h"
#include "files/CsvExport.h"
#include "files/CsvReader.h"
#include "files/DataArchive.h"
#include "files/DataFolder.h"
#include "files/DataFolderLock.h"
#include "files/FreeName.h"
#include "files/PasswordImport.h"
#include "files/StagingFolder.h"
#include "net/ddns/DomainBinding.h"
#include "net/server/InterconnectServer.h"
#include "net/server/LocalAddresses.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <cstdio>
#include <functional>

namespace {

// This is the database file's name inside the data folder, passed to the folder, archive,
// lock-holding and attachment helpers so that they all name the same file.
const QString kDatabaseFile = QStringLiteral("zava.db");

// Once the data folder lock is ours: what killed imports and backups left behind.
void removeLeftovers(const QString& dataFolder)
{
    // Leftovers are searched for in the data folder and also in the attachments' downloads folder
    // and the system temporary folder.
    StagingFolder::removeLeftovers(dataFolder, { AttachmentService::downloadsFolder(), QDir::tempPath() });
}

void say(FILE* stream, const QString& text)
{
    // The text is converted to the local 8-bit encoding for the console, the newline is added here
    // and the stream is flushed at once, so stdout and stderr lines reach a pipe or log in the
    // order they were said.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int failWith(const QString& message)
{
    // The caller returns this value, so a mode can end with `return failWith(...)` and exit with
    // Failure.
    say(stderr, QStringLiteral("zava: ") + message);
    return CommandLine::Failure;
}

// Whether the arguments name one of the window-less modes. The window's own arguments (Qt's -platform and
// the like) are left to it, so this only looks for the options handled here.
bool asksForConsole(int argc, char** argv)
{
    // The raw argv is scanned before any application object exists; index 0 is the program itself.
    // Both "--import a.zip" and "--import=a.zip" match, the latter through the "=" prefix. A
    // window option such as --uri alone returns false, so the window starts.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        for (const char* option :
             { "--help", "-h", "-?", "--help-all", "--version", "-v", "--backup", "--import", "--serve", "--https",
               "--import-from", "--export-csv", "--format", "--dry-run", "--excel", "--health" }) {
            if (arg == option || arg.startsWith(QByteArray(option) + '='))
                return true;
        }
    }
    return false;
}

int backup(const QString& dataFolder, const QString& targetFolder)
{
    // This is checked first: with no data folder there is nothing to back up, and neither the lock
    // nor the archive steps run.
    if (!QFileInfo(dataFolder).isDir())
        return failWith(QStringLiteral("there is no data to back up: %1 does not exist").arg(dataFolder));
    // The lock is held until return, so the whole archive is written while this process holds the
    // data folder.
    DataFolderLock lock(dataFolder);
    if (!lock.tryLock())
        return failWith(lock.error());
    try {
        DataFolder::secure(dataFolder, kDatabaseFile);
        removeLeftovers(dataFolder);
        // targetFolder is FOLDER when given, else the Downloads location, which can be empty on a
        // platform without one.
        if (targetFolder.isEmpty())
            return failWith(QStringLiteral("no Downloads folder is known; name a folder after --backup"));
        if (!QDir().mkpath(targetFolder))
            return failWith(QStringLiteral("cannot create the folder ") + targetFolder);
        const QString name = DataArchive::backupName(AppInfo::make().displayName, QDate::currentDate());
        // An empty result is a failure; otherwise *free is the file name used inside targetFolder.
        const auto free = FreeName::in(targetFolder, name);
        if (!free)
            return failWith(QStringLiteral("no free name for %1 in %2").arg(name, targetFolder));
        // The absolute path is what gets printed, so a script reading stdout gets a usable path
        // even when FOLDER was relative.
        const QString zipPath = QFileInfo(QDir(targetFolder).filePath(*free)).absoluteFilePath();
        DataArchive::write(dataFolder, kDatabaseFile, zipPath);
        // On success stdout carries only this path, for scripts to pick up.
        say(stdout, zipPath);
        return CommandLine::Success;
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("backup failed: ") + QString::fromUtf8(e.what()));
    }
}

int import(const QString& dataFolder, const QString& archive)
{
    const QFileInfo info(archive);
    // isFile is false for a missing path and for a folder, so both are refused before the data
    // folder is touched.
    if (!info.isFile())
        return failWith(QStringLiteral("%1 is not a file").arg(archive));
    try {
        // Unlike backup, securing comes before the lock and sits inside the try, so its failure is
        // reported as an import failure.
        DataFolder::secure(dataFolder, kDatabaseFile);
        DataFolderLock lock(dataFolder);
        if (!lock.tryLock())
            return failWith(lock.error());
        removeLeftovers(dataFolder);
        DataArchive::extractOver(dataFolder, kDatabaseFile, info.absoluteFilePath());
        say(stdout, QStringLiteral("imported %1 into %2").arg(info.absoluteFilePath(), dataFolder));
        return CommandLine::Success;
    } catch (const AppException& e) {
        return failWith(QStringLiteral("import failed, the data is as it was: ") + e.message());
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("import failed, the data is as it was: ") + QString::fromUtf8(e.what()));
    }
}

// Runs `work` on the vault of `dataFolder`, held by this process alone: the folder made private, its lock taken
// (refused while a window holds it) and what an interrupted run left behind removed. Failures are thrown.
int withLockedVault(const QString& dataFolder, const std::function<int(LocalDatabase&)>& work)
{
    // A lock refusal returns Failure here, while failures of secure, of the database and of work
    // reach the caller's try.
    DataFolder::secure(dataFolder, kDatabaseFile);
    DataFolderLock lock(dataFolder);
    if (!lock.tryLock())
        return failWith(lock.error());
    removeLeftovers(dataFolder);
    // The database is opened only after the lock and the cleanup, and as a later local it is
    // destroyed before the lock is released at return.
    LocalDatabase database(QStringLiteral("zava"), [dataFolder] { return dataFolder; });
    // work's return value is the mode's exit code, which is why the lambdas return int(...) to fit
    // the std::function signature.
    return work(database);
}

// Another program's export added to the local vault, after the same summary the window shows; with `dryRun`
// only the summary. Never prints a password: the summary counts entries and names categories and lines.
int importFrom(const QString& dataFolder, const QString& path, std::optional<ImportReader::Format> format, bool dryRun)
{
    // The file is read before any lock is taken, so a file that cannot be read fails without
    // touching the data folder.
    ImportReading reading;
    try {
        // Whatever is not a regular file (a named pipe, a device, a folder) is refused by the reading itself,
        // without waiting on it.
        reading = ImportReader::read(PasswordImport::readFile(QFileInfo(path).absoluteFilePath()), format);
    } catch (const ImportFileError& e) {
        // The path is printed as the user gave it, not made absolute.
        return failWith(QStringLiteral("%1 cannot be imported, nothing was changed: %2").arg(path, e.message()));
    }
    try {
        // Captures are by reference: the lambda clears reading and uses dryRun and dataFolder
        // while the vault is locked.
        return withLockedVault(dataFolder, [&](LocalDatabase& database) {
            // The plan is built with the vault open and locked, so its summary is measured against
            // the vault's current content.
            const ImportPlan plan = PasswordImport::preview(database, reading);
            reading = ImportReading(); // the plan holds all that is written: the file's items go before the batch
            say(stdout, plan.summary());
            if (dryRun) {
                say(stdout, QStringLiteral("Dry run: nothing was changed."));
                return int(CommandLine::Success);
            }
            // apply writes the same plan whose summary was just printed; the string labels the
            // batch.
            PasswordImport::apply(database, plan, QStringLiteral("import"));
            // The count printed is the plan's entry count, the same plan the summary described.
            say(stdout, QStringLiteral("Added %1 entries to %2").arg(plan.entries.size()).arg(dataFolder));
            return int(CommandLine::Success);
        });
    } catch (const AppException& e) {
        return failWith(QStringLiteral("import failed, nothing was changed: ") + e.message());
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("import failed, nothing was changed: ") + QString::fromUtf8(e.what()));
    }
}

// The vault as a CSV file for browsers and other password managers. The file is not encrypted: made 0600, never
// over an existing one.
int exportCsv(const QString& dataFolder, const QString& path, bool excel)
{
    // Both checks run before locking: a missing database or an existing target fails without
    // securing the folder or opening a database.
    if (!QFileInfo::exists(QDir(dataFolder).filePath(kDatabaseFile)))
        return failWith(QStringLiteral("there is no vault to export: %1 holds no database").arg(dataFolder));
    if (QFileInfo::exists(path))
        return failWith(QStringLiteral("%1 exists already; name a new file").arg(path));
    try {
        return withLockedVault(dataFolder, [&](LocalDatabase& database) {
            // The path is made absolute inside the lock, so the printed path names the file that
            // was written.
            const QString target = QFileInfo(path).absoluteFilePath();
            // The number printed as accounts is the count CsvExport::write returns.
            const int lines = CsvExport::write(database, target, excel);
            say(stdout, QStringLiteral("Exported %1 accounts to %2").arg(lines).arg(target));
            say(stdout,
                QStringLiteral("The file is not encrypted: anyone who can read it reads every password. Delete it "
                               "once it has been imported."));
            return int(CommandLine::Success);
        });
    } catch (const AppException& e) {
        return failWith(QStringLiteral("export failed: ") + e.message());
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("export failed: ") + QString::fromUtf8(e.what()));
    }
}

// The counts of the password health report, one line each, for scripts and home servers: how many accounts
// were checked, then weak, reused, old and empty. Counts only: never a password, a title or a user name.
int health(const QString& dataFolder)
{
    // As with the export, a data folder without a database fails before any lock or database is
    // opened.
    if (!QFileInfo::exists(QDir(dataFolder).filePath(kDatabaseFile)))
        return failWith(QStringLiteral("there is no vault to check: %1 holds no database").arg(dataFolder));
    try {
        return withLockedVault(dataFolder, [&](LocalDatabase& database) {
            // This is one load of every record of the Vault type; a failed load ends the check
            // with Failure before any count is printed.
            ApiResponse answer = database.execute(DbAction::Load, QString::fromLatin1(Vault::kTypeName),
                                                  QStringLiteral("health"), nullptr);
            if (!answer.success)
                return failWith(QStringLiteral("the stored entries cannot be read: ") + answer.message);
            // As the window does: an entry that does not convert is left out and counted. A load cuts only
            // long texts an entry names as lazy; the accounts always come whole.
            ConvertedRecords<Vault> vaults;
            // A successful load may carry no records; then vaults stays empty and only
            // skippedRecords can count as unreadable.
            if (answer.records)
                vaults = recordsFromTexts<Vault>(*answer.records, answer.recordsToConsume());
            // There are two sources of unreadable entries: records that failed conversion here and
            // records the load itself skipped, for example 1 and 2 give 3.
            const size_t unreadable = vaults.skipped + answer.skippedRecords;
            QList<PasswordHealth::Entry> entries;
            entries.reserve(vaults.records.size());
            qsizetype accounts = 0;
            // Each vault gives one health entry, while accounts adds up its items, so 2 vaults of
            // 3 items each print "accounts 6".
            for (const auto& vault : std::as_const(vaults.records)) {
                entries.push_back(PasswordHealth::entryOf(*vault));
                accounts += vault->items.size();
            }
            // The converted vaults are dropped once their entries are taken, so they are not kept
            // alongside the entries during the check.
            vaults.records.clear();
            // The current time is the reference for the "old" count, which the option's help
            // describes as unchanged for more than a year.
            const PasswordHealth::Report report = PasswordHealth().check(entries, Timestamp::now());
            say(stdout, QStringLiteral("accounts %1").arg(accounts));
            // These lines follow "accounts" in a fixed order, each printed as "name count", for
            // example "weak 2".
            const std::pair<const char*, PasswordHealth::Issue> lines[] = {
                { "weak", PasswordHealth::Issue::Weak },
                { "reused", PasswordHealth::Issue::Reused },
                { "old", PasswordHealth::Issue::Old },
                { "empty", PasswordHealth::Issue::Empty },
            };
            int found = 0;
            for (const auto& [name, issue] : lines) {
                say(stdout, QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(report.count(issue)));
                // found only decides the exit code: any non-zero count gives Findings.
                found += report.count(issue);
            }
            // The counts are printed first, but unreadable entries still make the exit code
            // Failure, even when issues were found, so a script does not take a partial check for
            // a complete one.
            if (unreadable > 0) {
                const QString reason
                    = !vaults.firstError.empty() ? QString::fromStdString(vaults.firstError) : answer.skippedReason;
                return failWith(QStringLiteral("%1 stored entries cannot be read and were not checked: %2")
                                    .arg(unreadable)
                                    .arg(reason));
            }
            // The result is 3 when any issue was counted, else 0, matching CommandLine::ExitCode.
            return int(found > 0 ? CommandLine::Findings : CommandLine::Success);
        });
    } catch (const AppException& e) {
        return failWith(QStringLiteral("health check failed: ") + e.message());
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("health check failed: ") + QString::fromUtf8(e.what()));
    }
}

// Runs the event loop until the future is done.
void await(const QFuture<void>& future)
{
    // A finished future returns at once, with no loop spun.
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // A future that finished before setFuture skips exec(); one that finishes afterwards ends the
    // loop through the watcher's finished signal, which is connected before setFuture.
    if (!future.isFinished())
        loop.exec();
}

// The interconnect server without a window, with the port and login password of the stored settings, until a
// termination signal.
int serve(QCoreApplication& app, const QString& dataFolder, const AppInfo& info, bool https)
{
    // serve keeps the lock, database and server alive until the event loop ends, so it does not
    // use withLockedVault; a failure to secure the folder ends it before anything else runs.
    try {
        DataFolder::secure(dataFolder, kDatabaseFile);
    } catch (const std::exception& e) {
        return failWith(QString::fromUtf8(e.what()));
    }
    DataFolderLock lock(dataFolder);
    if (!lock.tryLock())
        return failWith(lock.error());
    removeLeftovers(dataFolder);

    LocalDatabase database(QStringLiteral("zava"), [dataFolder] { return dataFolder; });
    // The settings are read from the vault under the same lock; front() below takes the first
    // loaded record as the settings.
    const ApiResponse stored
        = database.execute(DbAction::Load, QString::fromLatin1(Setting::kTypeName), QStringLiteral("serve"), nullptr);
    if (!stored.success)
        return failWith(QStringLiteral("cannot read the settings: ") + stored.message);
    // dataJson gives the loaded records as JSON; an empty result means no Setting record is
    // stored.
    const Json settings = stored.dataJson();
    // Without stored settings there is no login password yet, and serving would leave the vault open to
    // everyone on the network.
    if (settings.empty())
        return failWith(QStringLiteral("no settings are stored in %1 yet; open zava once (or import a backup) "
                                       "to set the server's port and login password")
                            .arg(dataFolder));
    // fromJson failures are caught, so a malformed record ends in a message and Failure.
    Setting setting;
    try {
        setting = Setting::fromJson(settings.front());
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("cannot read the settings: ") + QString::fromUtf8(e.what()));
    }

    // The attachment service works on the same data folder and database file name; its second
    // callback always answers false.
    AttachmentService attachments([dataFolder] { return dataFolder; }, [] { return false; }, kDatabaseFile);
    // Before an archive operation the guard closes the shared database's connection, and it
    // restarts the chain only when replacing is true.
    attachments.setArchiveGuard([&database](bool replacing) {
        database.closeConnection();
        if (replacing)
            database.restartChain();
    });
    // Services passes the server raw pointers to database and attachments; both are declared
    // before the server, so they outlive it.
    InterconnectServer::Services services;
    services.database = &database;
    services.attachments = &attachments;
    services.dataDirectory = [dataFolder] { return dataFolder; };
    services.appName = info.appName;
    services.version = info.version;
    services.payloadIv = QString::fromLatin1(ZAVA_PAYLOAD_IV);
    InterconnectServer server(services);
    QString startError;
    // Only the first error is kept, as the reason printed if the server fails to start.
    QObject::connect(&server, &InterconnectServer::errorOccurred, &app, [&startError](const QString& error) {
        if (startError.isEmpty())
            startError = error;
    });

    // The handlers are installed before the server starts, so the termination signals make the
    // event loop below return.
    Application::quitOnTerminationSignals(app);
    // An empty domain setting leaves the server's domains as they are.
    if (!setting.ddnsDomain.isEmpty())
        server.setDomains({ setting.ddnsDomain });
    const int port = int(setting.serverPort);
    // The addresses the panel would announce to other devices; the certificate names them.
    const QFuture<QStringList> addresses = LocalAddresses::list();
    // The lookup must finish before the certificate is prepared, since the certificate names these
    // addresses and the URLs below list them.
    await(QFuture<void>(addresses));
    const InterconnectConfig config = InterconnectConfig::fromSetting(setting);
    QString fingerprint;
    try {
        // --https forces HTTPS; without it SecureServing::enabled() decides. The domain joins the
        // certificate's names only when the config binds a domain.
        fingerprint = SecureServing::prepare(server, https || SecureServing::enabled(), dataFolder, addresses.result(),
                                             config.bindsDomain() ? config.ddnsDomain : QString());
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("the server cannot speak HTTPS: ") + QString::fromUtf8(e.what()));
    }
    // An empty fingerprint means plain HTTP, and the scheme of every printed URL follows from it.
    const bool secure = !fingerprint.isEmpty();
    const QString scheme = secure ? QStringLiteral("https") : QStringLiteral("http");
    // start is awaited, and success is then read from isRunning.
    await(server.start(port, setting.serverPassword));
    // startError stays empty if errorOccurred was not emitted before the failure.
    if (!server.isRunning())
        return failWith(QStringLiteral("the server cannot start: ") + startError);
    // The printed URLs use the port the server reports as bound, not the stored serverPort.
    const quint16 bound = server.boundPort();
    say(stdout,
        QStringLiteral("青梧互联 is serving %1 on port %2 (all addresses, IPv4 and IPv6), for example:")
            .arg(dataFolder)
            .arg(bound));
    // The addresses the panel would announce to other devices, then this machine's own.
    for (const QString& url : LocalAddresses::urls(addresses.result(), bound, secure))
        say(stdout, QStringLiteral("  ") + url);
    // The loopback addresses of both IP families are printed after the announced ones.
    say(stdout, QStringLiteral("  %1://127.0.0.1:%2").arg(scheme).arg(bound));
    say(stdout, QStringLiteral("  %1://[::1]:%2").arg(scheme).arg(bound));
    if (secure)
        say(stdout, QStringLiteral("Certificate SHA-256: ") + fingerprint);
    // An empty login password does not stop the server; only a warning is printed.
    if (setting.serverPassword.isEmpty())
        say(stdout,
            QStringLiteral("Warning: the login password is empty: anyone who reaches this port can read "
                           "and change the vault."));
    say(stdout, QStringLiteral("Stop it with Ctrl+C or SIGTERM."));

    // As the panel does: the domain follows the addresses when all four domain settings are filled in. The
    // server serves meanwhile and keeps serving whatever the outcome.
    DomainBinding binding(DomainBinding::apiEndpoint(QStringLiteral(ZAVA_DNS_API)));
    // The binding runs asynchronously; its outcome is printed from within the event loop started
    // below, and either way serving goes on.
    if (config.bindsDomain()) {
        const QString domainUrl = QStringLiteral("%1://%2:%3").arg(scheme, config.ddnsDomain).arg(bound);
        // The continuations take binding as their context object; binding lives until serve
        // returns.
        InterconnectHost::domainBinder(binding)(config, addresses.result())
            .then(&binding, [domainUrl] { say(stdout, QStringLiteral("Domain bound: ") + domainUrl); })
            .onFailed(&binding, [](const std::exception& e) {
                // The reason names the request and the answer's status, never the keys.
                say(stdout,
                    QStringLiteral("Domain binding failed (%1); the server keeps running.")
                        .arg(QString::fromUtf8(e.what())));
            });
    }
    // This blocks until a termination signal quits the application.
    QCoreApplication::exec();
    // The server is stopped and awaited before the locals it uses are destroyed, with the lock
    // released last.
    await(server.stop());
    return CommandLine::Success;
}

} // namespace

// Window mode returns nullopt before any QCoreApplication is made, so the window's own application
// can be created afterwards.
std::optional<int> CommandLine::runIfAsked(int argc, char** argv)
{
    if (!asksForConsole(argc, argv))
        return std::nullopt;

    QCoreApplication app(argc, argv);
    const AppInfo info = AppInfo::make();
    // The organization and application names are set before AppDataLocation is read below, because
    // Qt builds that path from them.
    QCoreApplication::setOrganizationName(QStringLiteral("qingwu"));
    QCoreApplication::setApplicationName(info.appName);
    QCoreApplication::setApplicationVersion(info.version);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        info.displayName
        + QStringLiteral(" (zava): a password manager. Without options it opens its window on the local vault.\n"
                         "Backup and import refuse while another zava uses the same data folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    // uri is registered only so the parser accepts it; its value is never read here.
    const QCommandLineOption uri(QStringLiteral("uri"), QStringLiteral("Open the vault at ADDRESS (window mode)."),
                                 QStringLiteral("ADDRESS"));
    const QCommandLineOption backupOption(
        QStringLiteral("backup"),
        QStringLiteral("Write a backup archive of the local data into FOLDER (default: your Downloads folder), "
                       "print its path and exit."));
    const QCommandLineOption importOption(
        QStringLiteral("import"),
        QStringLiteral("Replace the local data with the content of a backup ARCHIVE and exit. Nothing changes "
                       "when the archive cannot be used."),
        QStringLiteral("ARCHIVE"));
    const QCommandLineOption serveOption(
        QStringLiteral("serve"),
        QStringLiteral("Run the 青梧互联 server without a window, with the port and login password of the stored "
                       "settings, logging every request, until SIGTERM or Ctrl+C."));
    const QCommandLineOption httpsOption(
        QStringLiteral("https"),
        QStringLiteral("With --serve: speak HTTPS with this device's certificate, whatever the setting "
                       "\"安全连接 (HTTPS)\" says (without it, --serve follows the setting)."));
    const QCommandLineOption importFromOption(
        QStringLiteral("import-from"),
        QStringLiteral("Add the passwords of another program's export FILE to the local vault and exit: the CSV of "
                       "Chrome, Edge, Brave, Firefox, Safari, KeePassXC, 1Password or Bitwarden, Bitwarden's "
                       "unencrypted JSON or KeePass 2's XML. Prints what it adds; entries already there are "
                       "skipped, and nothing changes when the file cannot be read."),
        QStringLiteral("FILE"));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("Read the --import-from FILE as NAME instead of recognising it: %1.")
            .arg(ImportReader::formatNames().join(QStringLiteral(", "))),
        QStringLiteral("NAME"));
    const QCommandLineOption dryRunOption(
        QStringLiteral("dry-run"), QStringLiteral("With --import-from: print what would be added, change nothing."));
    const QCommandLineOption exportOption(
        QStringLiteral("export-csv"),
        QStringLiteral("Write every account of the local vault into a new CSV FILE (name, url, username, password, "
                       "note, category) that browsers and other password managers import, and exit. The file is "
                       "NOT encrypted."),
        QStringLiteral("FILE"));
    const QCommandLineOption excelOption(
        QStringLiteral("excel"),
        QStringLiteral("With --export-csv: start the file with a UTF-8 byte order mark, as "
                       "spreadsheet programs want."));
    const QCommandLineOption healthOption(
        QStringLiteral("health"),
        QStringLiteral("Check the passwords of the local vault and print the counts, one line each: accounts "
                       "(how many were checked), weak, reused (accounts sharing a password with another), old "
                       "(unchanged for more than a year) and empty; never a password. Exits with 0 when nothing "
                       "was found, 3 when something was, 1 when the check failed. Refuses while another zava "
                       "uses the data folder."));
    parser.addOptions({ uri, backupOption, importOption, serveOption, httpsOption, importFromOption, formatOption,
                        dryRunOption, exportOption, excelOption, healthOption });
    // The only positional argument belongs to --backup, and the check further down rejects one
    // with any other mode.
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("Where --backup writes its archive."),
                                 QStringLiteral("[FOLDER]"));

    // parse is used rather than process, so errors, help and version return an exit code here
    // instead of leaving the process.
    if (!parser.parse(QCoreApplication::arguments())) {
        say(stderr, QStringLiteral("zava: ") + parser.errorText() + QStringLiteral("\nSee: zava --help"));
        return UsageError;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        say(stdout, parser.helpText());
        return Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        say(stdout, info.appName + QLatin1Char(' ') + info.version);
        return Success;
    }
    const QStringList positional = parser.positionalArguments();
    const bool backupAsked = parser.isSet(backupOption);
    const bool importAsked = parser.isSet(importOption);
    const bool serveAsked = parser.isSet(serveOption);
    const bool importFromAsked = parser.isSet(importFromOption);
    const bool exportAsked = parser.isSet(exportOption);
    const bool healthAsked = parser.isSet(healthOption);
    // At most one mode may be set; for example, --backup together with --health sums to 2 and
    // gives UsageError.
    if (int(backupAsked) + int(importAsked) + int(serveAsked) + int(importFromAsked) + int(exportAsked)
            + int(healthAsked)
        > 1) {
        say(stderr,
            QStringLiteral("zava: --backup, --import, --import-from, --export-csv, --health and --serve cannot be "
                           "used together"));
        return UsageError;
    }
    // Options that only modify another mode are rejected without it rather than silently ignored.
    if (!exportAsked && parser.isSet(excelOption)) {
        say(stderr, QStringLiteral("zava: --excel goes with --export-csv"));
        return UsageError;
    }
    if (!importFromAsked && (parser.isSet(formatOption) || parser.isSet(dryRunOption))) {
        say(stderr, QStringLiteral("zava: --format and --dry-run go with --import-from"));
        return UsageError;
    }
    std::optional<ImportReader::Format> format;
    if (parser.isSet(formatOption)) {
        // An unknown name yields nothing and is reported together with the list of known names.
        format = ImportReader::formatNamed(parser.value(formatOption));
        if (!format) {
            say(stderr,
                QStringLiteral("zava: unknown format %1; known: %2")
                    .arg(parser.value(formatOption), ImportReader::formatNames().join(QStringLiteral(", "))));
            return UsageError;
        }
    }
    // One positional argument is allowed with --backup and none otherwise, so "zava --backup a b"
    // reports b as unexpected.
    if (positional.size() > (backupAsked ? 1 : 0)) {
        say(stderr,
            QStringLiteral("zava: unexpected argument ") + positional.last() + QStringLiteral("\nSee: zava --help"));
        return UsageError;
    }

    // This is the same location DataLocation takes as its local folder when none was set, so these
    // modes act on the local vault.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataFolder.isEmpty())
        return failWith(QStringLiteral("the data folder cannot be determined"));
    // This is checked after the data folder, so a machine without a data folder reports that
    // first.
    if (parser.isSet(httpsOption) && !serveAsked) {
        say(stderr, QStringLiteral("zava: --https goes with --serve"));
        return UsageError;
    }
    // The order of dispatch does not matter, because the check above allows at most one mode.
    if (serveAsked)
        return serve(app, dataFolder, info, parser.isSet(httpsOption));
    if (healthAsked)
        return health(dataFolder);
    if (exportAsked)
        return exportCsv(dataFolder, parser.value(exportOption), parser.isSet(excelOption));
    if (importFromAsked)
        return importFrom(dataFolder, parser.value(importFromOption), format, parser.isSet(dryRunOption));
    if (backupAsked) {
        const QString target = positional.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                                    : positional.constFirst();
        return backup(dataFolder, target);
    }
    // Only --import reaches this line: every other console option either returned above or, like
    // --https, --format or --excel alone, was rejected.
    return import(dataFolder, parser.value(importOption));
}
