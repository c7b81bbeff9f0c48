#include "PasswordTransfer.h"

#include "app/AppInfo.h"
#include "app/RestartHost.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"
#include "data/AppException.h"
#include "data/Identifier.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "files/CsvExport.h"
#include "files/CsvReader.h"
#include "files/FreeName.h"
#include "files/PasswordImport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

// What a reading on the worker shares with the window: the worker only reads `cancelled` and fills in the
// outcome before its future finishes; the window reads the outcome after that.
struct PasswordTransfer::Work
{
    std::atomic_bool cancelled = false;
    std::optional<ImportPlan> plan;
    QString error;
};

PasswordTransfer::PasswordTransfer(QObject* parent)
    : PasswordTransfer(
        ServiceRegistry::get<LocalDatabase>(), [] { return AttachmentService::downloadsFolder(); }, parent)
{
}

PasswordTransfer::PasswordTransfer(LocalDatabase& database, std::function<QString()> downloads, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_downloads(std::move(downloads))
{
}

PasswordTransfer::~PasswordTransfer()
{
    // A reading at work stops at its next step instead of planning for nobody.
    if (m_work)
        m_work->cancelled = true;
}

void PasswordTransfer::setRestartHost(RestartHost* host)
{
    if (m_host == host)
        return;
    m_host = host;
    emit restartHostChanged();
}

QString PasswordTransfer::formatTitle() const
{
    if (!m_plan)
        return {};
    const auto format = ImportReader::formatNamed(m_plan->format);
    return format ? ImportReader::titleOf(*format) : m_plan->format;
}

QStringList PasswordTransfer::unreadableLines() const
{
    QStringList lines;
    if (!m_plan)
        return lines;
    for (const UnreadableLine& u : m_plan->unreadable) {
        if (u.fields >= 0)
            lines << Texts::format(Texts::tr(QStringLiteral("第 %1 行：有 %2 个字段，表头是 %3 个")),
                                   { QString::number(u.line), QString::number(u.fields), QString::number(u.expected) });
        else
            lines << u.reason;
    }
    return lines;
}

QThreadPool* PasswordTransfer::workers()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("importReader"));
        return p;
    }();
    return pool;
}

void PasswordTransfer::clear()
{
    if (m_work)
        m_work->cancelled = true;
    m_work.reset();
    m_plan.reset();
    m_error.clear();
    m_fileName.clear();
    emit previewChanged();
}

void PasswordTransfer::preview(const QUrl& file)
{
    if (m_work)
        m_work->cancelled = true;
    m_work.reset();
    m_plan.reset();
    m_error.clear();
    m_fileName = file.isLocalFile() ? QFileInfo(file.toLocalFile()).fileName() : file.fileName();

    auto work = std::make_shared<Work>();
    PasswordImport::Stored stored;
    try {
        if (!file.isLocalFile())
            throw ImportFileError(QStringLiteral("not a local file"));
        // What was typed a moment ago counts as stored when duplicates are looked for. The records are taken
        // here, on the database's thread; everything else runs on the worker.
        if (m_host)
            m_host->flushPendingWrites();
        stored = PasswordImport::stored(m_database);
    } catch (const ImportFileError& e) {
        m_error = e.message();
    } catch (const AppException& e) {
        m_error = e.message();
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
    }
    if (!m_error.isEmpty()) {
        emit previewChanged();
        return;
    }

    m_work = work;
    emit previewChanged();
    const QString path = file.toLocalFile();
    QPointer<PasswordTransfer> self(this);
    // The worker holds the path, the stored texts and the shared outcome, never this object: the sheet may be
    // closed and this object gone before it ends.
    QtConcurrent::run(workers(), [work, path, stored] {
        try {
            // The file's bytes go once they are read: only the items are kept for the plan.
            const ImportReading reading = ImportReader::read(PasswordImport::readFile(path));
            if (work->cancelled)
                return;
            work->plan = PasswordImport::plan(reading, stored);
        } catch (const ImportFileError& e) {
            work->error = e.message();
        } catch (const AppException& e) {
            work->error = e.message();
        } catch (const std::exception& e) {
            work->error = QString::fromUtf8(e.what());
        } catch (...) {
            work->error = QStringLiteral("the file could not be read");
        }
    }).then(this, [self, work] {
        if (self)
            self->finish(work);
    });
}

void PasswordTransfer::finish(const std::shared_ptr<Work>& work)
{
    // A reading that was cancelled or replaced ends unseen.
    if (work != m_work)
        return;
    m_work.reset();
    m_plan = std::move(work->plan);
    m_error = work->error;
    emit previewChanged();
}

bool PasswordTransfer::importPreviewed()
{
    if (!m_plan || m_plan->entries.isEmpty())
        return false;
    try {
        // A node of its own: the window's lists take the new records from the Commits as they take another
        // device's.
        PasswordImport::apply(m_database, *m_plan, newBase24Id());
    } catch (const std::exception& e) {
        Toasts::show(Texts::tr(QStringLiteral("导入失败，未添加任何密码")));
        clear();
        return false;
    }
    Toasts::show(Texts::format(Texts::tr(QStringLiteral("已导入 %1 条密码")), { QString::number(addCount()) }));
    clear();
    return true;
}

bool PasswordTransfer::exportCsv()
{
    const QString folder = m_downloads();
    const QString name = AppInfo::make().displayName + QDate::currentDate().toString(QStringLiteral("-yyyy-M-d"))
        + QStringLiteral(".csv");
    try {
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw AppException::general(QStringLiteral("no Downloads folder"));
        if (m_host)
            m_host->flushPendingWrites();
        const auto free = FreeName::in(folder, name);
        if (!free)
            throw AppException::general(QStringLiteral("no free name"));
        CsvExport::write(m_database, QDir(folder).filePath(*free), false);
        Toasts::show(Texts::format(Texts::tr(QStringLiteral("已导出到下载文件夹：%1")), { *free }));
        return true;
    } catch (const std::exception&) {
        Toasts::show(Texts::tr(QStringLiteral("导出失败，请稍候重试")));
        return false;
    }
}
