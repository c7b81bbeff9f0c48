/*
 * Backs up, imports and migrates the app's data for the settings page; each action is one run of
 * m_progress, which shows a waiting text, starts a future and calls back with the outcome, which
 * is then shown as a toast. Backup and import need local data, and migration needs remote data
 * with a session; when a condition fails, the action returns false without starting. After a
 * successful import or migration, the restart host is asked, on a timer it owns, to restart so
 * that the changed data is loaded. setRestartHost tracks that host and re-emits localChanged when
 * its app state changes.
 */
#include "DataManagement.h"

#include "app/AppInfo.h"
#include "app/DataLocation.h"
#include "app/RemoteSession.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"
#include "data/AppException.h"
#include "files/AttachmentService.h"
#include "files/DataArchive.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// Maps each refusal reason to its text for the user; the empty string after the switch is reached
// only for a value outside the enum.
QString reasonText(ArchiveRefused::Reason reason)
{
    switch (reason) {
    case ArchiveRefused::Reason::NotABackup:
        return Texts::tr(QStringLiteral("这不是本程序的备份文件"));
    case ArchiveRefused::Reason::Damaged:
        return Texts::tr(QStringLiteral("备份文件已损坏"));
    case ArchiveRefused::Reason::UnsafeName:
        return Texts::tr(QStringLiteral("备份中有指向数据文件夹以外的文件"));
    case ArchiveRefused::Reason::BadDatabase:
        return Texts::tr(QStringLiteral("备份中的数据库已损坏或格式不符"));
    case ArchiveRefused::Reason::BadRecord:
        return Texts::tr(QStringLiteral("备份中有无法读取的记录"));
    case ArchiveRefused::Reason::TooLarge:
        return Texts::tr(QStringLiteral("备份解压后过大"));
    }
    return {};
}

// The toast of a failed import or migration: why, when the archive was refused (trying again would not
// help); otherwise to try again. What a device sends instead of an archive is its refusal of the code or a
// failure of its own, not a file of the user's: `fromDevice` says so with the text to try again.
QString failureText(const std::exception_ptr& failure, const QString& refused, const QString& other,
                    bool fromDevice = false)
{
    // A null pointer skips the rethrow and falls through to the text for trying again, as any
    // exception other than ArchiveRefused does.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ArchiveRefused& e) {
        // Only NotABackup is treated this way; every other refusal from a device still shows its
        // reason.
        if (fromDevice && e.reason() == ArchiveRefused::Reason::NotABackup)
            return other;
        return Texts::format(refused, { reasonText(e.reason()) });
    } catch (...) {
    }
    return other;
}

} // namespace

// Takes its services from ServiceRegistry and today's date from the system, and passes an empty
// clock; the session is null when no RemoteSession is registered.
DataManagement::DataManagement(QObject* parent)
    : DataManagement(
        ServiceRegistry::get<AttachmentService>(), [] { return QDate::currentDate(); }, {},
        ServiceRegistry::has<RemoteSession>() ? &ServiceRegistry::get<RemoteSession>() : nullptr, parent)
{
}

DataManagement::DataManagement(AttachmentService& attachments, std::function<QDate()> today,
                               std::function<qint64()> clock, RemoteSession* session, QObject* parent)
    : QObject(parent)
    , m_attachments(attachments)
    , m_today(std::move(today))
    , m_progress(std::move(clock))
    , m_session(session)
{
}

void DataManagement::setRestartHost(RestartHost* host)
{
    if (m_host == host)
        return;
    // Connections from the old host to this object are dropped first, so that it cannot trigger
    // localChanged any more.
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    // A restart may change the data address, and with it the mode.
    if (m_host)
        connect(m_host, &RestartHost::appStateChanged, this, &DataManagement::localChanged);
    emit restartHostChanged();
    // Emitted on every host change as well, so that bindings on local reread it.
    emit localChanged();
}

bool DataManagement::local() const
{
    // Read from the DataLocation singleton on each call, with nothing cached here.
    return !DataLocation::instance().isRemote();
}

QUrl DataManagement::backupFolder()
{
    return QUrl::fromLocalFile(AttachmentService::downloadsFolder());
}

bool DataManagement::backup()
{
    if (!local())
        return false;
    return m_progress.run(
        Texts::tr(QStringLiteral("正在备份中，请稍候")),
        [this] {
            // The archive name comes from the display name and the injected date function.
            const QString name = DataArchive::backupName(AppInfo::make().displayName, m_today());
            return m_attachments.backup(name).then(
                [](const QString& path) { qInfo("backed up to %s", qPrintable(path)); });
        },
        [](bool ok) {
            Toasts::show(ok ? Texts::tr(QStringLiteral("已备份到下载文件夹"))
                            : Texts::tr(QStringLiteral("备份失败，请稍候重试")));
        });
}

QString DataManagement::importWarning(const QUrl& file)
{
    // A local URL shows the file name of its path; any other URL uses QUrl's own file name.
    const QString name = file.isLocalFile() ? QFileInfo(file.toLocalFile()).fileName() : file.fileName();
    return Texts::format(Texts::tr(QStringLiteral("重要：导入“%1”将覆盖本地原有数据！")), { name });
}

bool DataManagement::importArchive(const QUrl& file)
{
    if (file.isEmpty() || !local())
        return false;
    return m_progress.run(
        Texts::tr(QStringLiteral("正在导入中，请稍候")),
        [this, file] {
            // A non-local URL becomes a failed future instead of a throw, so the run handles it
            // like any other failure and the toast asks to try again.
            if (!file.isLocalFile()) {
                return QtFuture::makeExceptionalFuture(std::make_exception_ptr(
                    AppException::general(QStringLiteral("not a local file: ") + file.toString())));
            }
            return m_attachments.extractOver(DataLocation::instance().localFolder(), file.toLocalFile());
        },
        [this, host = m_host](bool ok) {
            if (!ok) {
                Toasts::show(failureText(m_progress.failure(), Texts::tr(QStringLiteral("数据导入失败：%1")),
                                         Texts::tr(QStringLiteral("数据导入失败，请稍候重试"))));
                return;
            }
            Toasts::show(Texts::tr(QStringLiteral("数据导入完成, 正在载入中")));
            // Timed on the host, which outlives this page: the data on disk has changed and must be loaded
            // even when the page is gone by then.
            if (host)
                QTimer::singleShot(kRestartDelayMs, host, [host] { host->restart(); });
        });
}

bool DataManagement::migrate()
{
    // Migration is the reverse case of import: it runs only while the data is remote and a session
    // exists.
    if (local() || !m_session)
        return false;
    return m_progress.run(
        Texts::tr(QStringLiteral("正在迁移中，请稍候")), [this] { return m_session->migrate(m_attachments); },
        [this, host = m_host](bool ok) {
            if (!ok) {
                Toasts::show(failureText(m_progress.failure(), Texts::tr(QStringLiteral("数据迁移失败：%1")),
                                         Texts::tr(QStringLiteral("数据迁移失败，请稍候重试")), true));
                return;
            }
            Toasts::show(Texts::tr(QStringLiteral("数据迁移成功, 正在载入中")));
            // Timed on the host, which outlives this page.
            if (host)
                QTimer::singleShot(kRestartDelayMs, host,
                                   [host] { host->restart(DataLocation::instance().localUri()); });
        });
}
