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

#include <QTimer>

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
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    // A restart may change the data address, and with it the mode.
    if (m_host)
        connect(m_host, &RestartHost::appStateChanged, this, &DataManagement::localChanged);
    emit restartHostChanged();
    emit localChanged();
}

bool DataManagement::local() const
{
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
            const QString name = DataArchive::backupName(AppInfo::make().displayName, m_today());
            return m_attachments.backup(name).then(
                [](const QString& path) { qInfo("backed up to %s", qPrintable(path)); });
        },
        [](bool ok) {
            Toasts::show(ok ? Texts::tr(QStringLiteral("已备份到下载文件夹"))
                            : Texts::tr(QStringLiteral("备份失败，请稍候重试")));
        });
}

bool DataManagement::importArchive(const QUrl& file)
{
    if (file.isEmpty() || !local())
        return false;
    return m_progress.run(
        Texts::tr(QStringLiteral("正在导入中，请稍候")),
        [this, file] {
            if (!file.isLocalFile()) {
                return QtFuture::makeExceptionalFuture(std::make_exception_ptr(
                    AppException::general(QStringLiteral("not a local file: ") + file.toString())));
            }
            return m_attachments.extractOver(DataLocation::instance().localFolder(), file.toLocalFile());
        },
        [host = m_host](bool ok) {
            if (!ok) {
                Toasts::show(Texts::tr(QStringLiteral("数据导入失败，请稍候重试")));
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
    if (local() || !m_session)
        return false;
    return m_progress.run(
        Texts::tr(QStringLiteral("正在迁移中，请稍候")), [this] { return m_session->migrate(m_attachments); },
        [host = m_host](bool ok) {
            if (!ok) {
                Toasts::show(Texts::tr(QStringLiteral("数据迁移失败，请稍候重试")));
                return;
            }
            Toasts::show(Texts::tr(QStringLiteral("数据迁移成功, 正在载入中")));
            // Timed on the host, which outlives this page.
            if (host)
                QTimer::singleShot(kRestartDelayMs, host,
                                   [host] { host->restart(DataLocation::instance().localUri()); });
        });
}
