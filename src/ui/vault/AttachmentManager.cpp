/*
 * Connects the QML attachment views to AttachmentService and to the Replica's Vault record. Reads
 * of the names go to the Replica each time. Changes fetch the full record, edit its attachments
 * list and put it back. Uploads run as a chain of futures continued on the application object, so
 * their result still reaches the record after this object is gone; a QPointer to it decides
 * whether progress, the replace question and uploadFinished are still delivered. One upload runs
 * at a time, and at most one replace question stays open.
 */
#include "AttachmentManager.h"

#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"
#include "files/AttachmentService.h"
#include "files/AudioAttachment.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

namespace {

// Changes the names of the record the Replica holds when the change is made (another device may have
// replaced it meanwhile) and stores it. A copy whose texts were cut by the load is made whole first, so the
// write never stores a cut text.
void changeNamesOf(const QPointer<AppState>& state, const QString& vaultId,
                   const std::function<void(QStringList&)>& change)
{
    if (!state)
        return;
    Replica& replica = state->replica();
    // The continuation runs in the AppState's context, so it is dropped if that object is
    // destroyed before the fetch ends.
    replica.fetchFull<Vault>(vaultId)
        .then(state.data(),
              [state, change](const std::shared_ptr<Vault>& vault) {
                  if (!vault || !state)
                      return; // deleted meanwhile: its folder goes with it
                  change(vault->attachments);
                  state->replica().put(vault);
              })
        .onFailed(state.data(),
                  [](const std::exception& e) { qWarning("cannot store the attachments: %s", e.what()); });
}

} // namespace

AttachmentManager::AttachmentManager(QObject* parent)
    : AttachmentManager(ServiceRegistry::get<AttachmentService>(), parent)
{
}

AttachmentManager::AttachmentManager(AttachmentService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

void AttachmentManager::setAppState(AppState* state)
{
    // A false result means the same state was set again, and nothing is emitted. The lambda
    // connects the new state so that a full reload, or a change to this entry's Vault, refreshes
    // the names.
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, [this](const ReplicaChange& change) {
            if (change.kind == ReplicaChange::Reloaded
                || (change.collection == QLatin1String(Vault::kTypeName) && change.ids.contains(m_vaultId)))
                emit namesChanged();
        });
    });
    if (!changed)
        return;
    emit appStateChanged();
    emit namesChanged();
}

void AttachmentManager::setVaultId(const QString& id)
{
    if (m_vaultId == id)
        return;
    m_vaultId = id;
    emit vaultIdChanged();
    emit namesChanged();
}

QStringList AttachmentManager::names() const
{
    // An empty list comes back without a state, without an id, or for an id whose Vault is not in
    // the Replica.
    const auto vault = m_state && !m_vaultId.isEmpty() ? m_state->replica().find<Vault>(m_vaultId) : nullptr;
    return vault ? vault->attachments : QStringList();
}

int AttachmentManager::shownProgress(qint64 done, qint64 total)
{
    // For example, 40 of 100 shows 40, while 100 of 100 shows -1, which hides the display.
    return done == total ? -1 : int(done);
}

QString AttachmentManager::progressText(int progress)
{
    if (progress <= 0)
        return {};
    return Texts::tr(QStringLiteral("正在上传中")) + QString::number(progress) + QStringLiteral("%");
}

QString AttachmentManager::replaceQuestion(const QString& name)
{
    return Texts::tr(QStringLiteral("已存在名为")) + name + Texts::tr(QStringLiteral("的附件，是否进行替换?"));
}

void AttachmentManager::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void AttachmentManager::changeNames(const std::function<void(QStringList&)>& change)
{
    changeNamesOf(m_state.get(), m_vaultId, change);
}

bool AttachmentManager::upload(const QUrl& pickedFile)
{
    // m_uploading is set before the service is called and is cleared only in finish, so a second
    // call while an upload runs returns false.
    if (m_uploading || !m_state || !pickedFile.isLocalFile())
        return false;
    const auto vault = m_state->replica().find<Vault>(m_vaultId);
    if (!vault)
        return false;
    const QString path = pickedFile.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    m_uploading = true;

    QPointer<AttachmentManager> self(this);
    // The state and id are captured as copies, because this object may be destroyed or switched to
    // another entry before the upload ends.
    const QPointer<AppState> state(m_state.get());
    const QString vaultId = m_vaultId;
    auto ask = [self](const QString& asked) {
        if (!self)
            return QtFuture::makeReadyFuture(false);
        if (self->m_replaceAnswer) // a question left open is answered "no"
            self->answerReplace(false);
        // Each question gets a fresh shared promise. answerReplace moves it out, so each promise
        // is answered exactly once.
        self->m_replaceAnswer = std::make_shared<QPromise<bool>>();
        self->m_replaceAnswer->start();
        QFuture<bool> answer = self->m_replaceAnswer->future();
        emit self->replaceRequested(asked, replaceQuestion(asked));
        return answer;
    };
    auto progress = [self](qint64 done, qint64 total) {
        if (self)
            self->setProgress(shownProgress(done, total));
    };
    // Success, failure and cancellation all end here, so the flag and the progress are reset on
    // every outcome.
    auto finish = [self](bool ok) {
        if (!self)
            return;
        self->m_uploading = false;
        self->setProgress(-1);
        emit self->uploadFinished(ok);
    };
    // The list is changed against the record as it is now: the sheet or page that asked may be gone.
    m_service.upload(vaultId, vault->attachments, path, ask, progress)
        .then(QCoreApplication::instance(),
              [state, vaultId, name, finish](const std::optional<QStringList>& names) {
                  if (names) {
                      // Removing and then appending puts a replaced name at the end instead of
                      // listing it twice. A new name simply lands at the end.
                      changeNamesOf(state, vaultId, [name](QStringList& list) {
                          list.removeAll(name);
                          list.append(name);
                      });
                  }
                  // An empty optional, an upload that produced no names, is reported as false and
                  // leaves the record as it is.
                  finish(names.has_value());
              })
        .onFailed(QCoreApplication::instance(),
                  [finish](const std::exception& e) {
                      // Said, and the progress layer taken away: a failed transfer must not look like one
                      // that still runs.
                      qWarning("upload failed: %s", e.what());
                      Toasts::show(Texts::tr(QStringLiteral("上传失败，请稍后重试")));
                      finish(false);
                  })
        .onCanceled(QCoreApplication::instance(), [finish] { finish(false); });
    return true;
}

void AttachmentManager::answerReplace(bool replace)
{
    if (!m_replaceAnswer)
        return;
    // Moving the promise out first clears m_replaceAnswer, so a later answer, or a question raised
    // while this one finishes, cannot reach it.
    const auto answer = std::move(m_replaceAnswer);
    answer->addResult(replace);
    answer->finish();
}

void AttachmentManager::remove(const QString& name)
{
    if (!m_state || name.isEmpty())
        return;
    // The name leaves the record before the service deletes the file. A failed deletion is only
    // logged, and the name stays removed.
    changeNames([name](QStringList& list) { list.removeAll(name); });
    m_service.remove(m_vaultId, name).onFailed(QCoreApplication::instance(), [](const std::exception& e) {
        qWarning("cannot remove an attachment: %s", e.what());
    });
}

QUrl AttachmentManager::location(const QString& name) const
{
    const QString where = m_service.location(m_vaultId, name);
    if (where.isEmpty())
        return {};
    // An address that starts with http, which includes https, is used as a URL; anything else is
    // treated as a local path.
    return where.startsWith(QLatin1String("http")) ? QUrl(where) : QUrl::fromLocalFile(where);
}

QFuture<QUrl> AttachmentManager::playable(const QString& name) const
{
    const QUrl where = location(name);
    // Local files and plain http are played directly; only https goes through the fetched copy.
    if (where.scheme() != QLatin1String("https"))
        return QtFuture::makeReadyFuture(where);
    return m_service.openableCopy(m_vaultId, name).then([](const QString& path) { return QUrl::fromLocalFile(path); });
}

void AttachmentManager::open(const QString& name) const
{
    m_service.openableCopy(m_vaultId, name)
        .then(QCoreApplication::instance(),
              [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
        .onFailed(QCoreApplication::instance(), [](const std::exception& e) {
            qWarning("cannot open an attachment: %s", e.what());
            Toasts::show(Texts::tr(QStringLiteral("下载失败，请稍后重试")));
        });
}

void AttachmentManager::saveToDownloads(const QString& name) const
{
    m_service.saveToDownloads(m_vaultId, name)
        .then(QCoreApplication::instance(),
              [](const QString&) { Toasts::show(Texts::tr(QStringLiteral("已保存到下载文件夹"))); })
        .onFailed(QCoreApplication::instance(), [](const std::exception& e) {
            qWarning("cannot save a copy: %s", e.what());
            Toasts::show(Texts::tr(QStringLiteral("下载失败，请稍后重试")));
        });
}

bool AttachmentManager::isAudio(const QString& name)
{
    return AudioAttachment::isAudio(name);
}

QString AttachmentManager::audioLabel(const QString& name)
{
    return AudioAttachment::label(name);
}
