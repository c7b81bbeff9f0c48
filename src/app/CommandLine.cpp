#include "CommandLine.h"

#include "AppInfo.h"
#include "files/DataArchive.h"
#include "files/DataFolder.h"
#include "files/DataFolderLock.h"
#include "files/FreeName.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

namespace {

const QString kDatabaseFile = QStringLiteral("zava.db");

void say(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int failWith(const QString& message)
{
    say(stderr, QStringLiteral("zava: ") + message);
    return CommandLine::Failure;
}

// Whether the arguments name one of the window-less modes. The window's own arguments (Qt's -platform and
// the like) are left to it, so this only looks for the options handled here.
bool asksForConsole(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        for (const char* option : { "--help", "-h", "-?", "--help-all", "--version", "-v", "--backup", "--import" }) {
            if (arg == option || arg.startsWith(QByteArray(option) + '='))
                return true;
        }
    }
    return false;
}

int backup(const QString& dataFolder, const QString& targetFolder)
{
    if (!QFileInfo(dataFolder).isDir())
        return failWith(QStringLiteral("there is no data to back up: %1 does not exist").arg(dataFolder));
    DataFolderLock lock(dataFolder);
    if (!lock.tryLock())
        return failWith(lock.error());
    try {
        DataFolder::secure(dataFolder, kDatabaseFile);
        if (targetFolder.isEmpty())
            return failWith(QStringLiteral("no Downloads folder is known; name a folder after --backup"));
        if (!QDir().mkpath(targetFolder))
            return failWith(QStringLiteral("cannot create the folder ") + targetFolder);
        const QString name = DataArchive::backupName(AppInfo::make().displayName, QDate::currentDate());
        const auto free = FreeName::in(targetFolder, name);
        if (!free)
            return failWith(QStringLiteral("no free name for %1 in %2").arg(name, targetFolder));
        const QString zipPath = QFileInfo(QDir(targetFolder).filePath(*free)).absoluteFilePath();
        DataArchive::write(dataFolder, kDatabaseFile, zipPath);
        say(stdout, zipPath);
        return CommandLine::Success;
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("backup failed: ") + QString::fromUtf8(e.what()));
    }
}

int import(const QString& dataFolder, const QString& archive)
{
    const QFileInfo info(archive);
    if (!info.isFile())
        return failWith(QStringLiteral("%1 is not a file").arg(archive));
    try {
        DataFolder::secure(dataFolder, kDatabaseFile);
        DataFolderLock lock(dataFolder);
        if (!lock.tryLock())
            return failWith(lock.error());
        DataArchive::extractOver(dataFolder, kDatabaseFile, info.absoluteFilePath());
        say(stdout, QStringLiteral("imported %1 into %2").arg(info.absoluteFilePath(), dataFolder));
        return CommandLine::Success;
    } catch (const std::exception& e) {
        return failWith(QStringLiteral("import failed, the data is as it was: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

std::optional<int> CommandLine::runIfAsked(int argc, char** argv)
{
    if (!asksForConsole(argc, argv))
        return std::nullopt;

    QCoreApplication app(argc, argv);
    const AppInfo info = AppInfo::make();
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
    parser.addOptions({ uri, backupOption, importOption });
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("Where --backup writes its archive."),
                                 QStringLiteral("[FOLDER]"));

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
    if (backupAsked && importAsked) {
        say(stderr, QStringLiteral("zava: --backup and --import cannot be used together"));
        return UsageError;
    }
    if (positional.size() > (backupAsked ? 1 : 0)) {
        say(stderr,
            QStringLiteral("zava: unexpected argument ") + positional.last() + QStringLiteral("\nSee: zava --help"));
        return UsageError;
    }

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataFolder.isEmpty())
        return failWith(QStringLiteral("the data folder cannot be determined"));
    if (backupAsked) {
        const QString target = positional.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                                    : positional.constFirst();
        return backup(dataFolder, target);
    }
    return import(dataFolder, parser.value(importOption));
}
