#include "Replica.h"

#include "AppException.h"
#include "LocalDatabase.h"
#include "RecordsFromTexts.h"

#include <QLoggingCategory>
#include <QPromise>
#include <QTimer>
#include <stdexcept>

namespace {

Q_LOGGING_CATEGORY(lcReplica, "zava.replica")

// The records of a load answer; those that cannot be converted are left out and counted, as are the rows the
// store itself left out.
template<typename T> ConvertedRecords<T> convert(ApiResponse answer)
{
    ConvertedRecords<T> converted;
    if (answer.records) {
        converted = recordsFromTexts<T>(*answer.records, answer.recordsToConsume());
    } else {
        if (!answer.data.is_array())
            throw std::runtime_error(std::string("a load must answer a list of records, got ")
                                     + answer.data.type_name());
        converted.records.reserve(qsizetype(answer.data.size()));
        for (const Json& record : answer.data) {
            try {
                converted.records.push_back(std::make_shared<T>(T::fromJson(record)));
            } catch (const std::exception& e) {
                if (converted.skipped++ == 0)
                    converted.firstError = e.what();
            }
        }
    }
    converted.skipped += answer.skippedRecords;
    if (converted.firstError.empty() && !answer.skippedReason.isEmpty())
        converted.firstError = answer.skippedReason.toStdString();
    return converted;
}

QString idOf(const Json& value)
{
    if (!value.is_string())
        throw std::runtime_error("an id must be a text");
    return toQString(value.get_ref<const std::string&>());
}

// Puts o into the list: appended when new, else in place of the record with its id. A copy whose lazy fields
// were cut takes the full texts of the record already held.
template<typename T> QString upsert(RecordList<T>& records, Json o)
{
    const QString id = idOf(o.value("id", Json()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i]->id != id)
            continue;
        const Json held = records[i]->toJson();
        const auto loaded = o.find("loaded");
        const bool cut = loaded != o.end() && loaded->is_boolean() && !loaded->get<bool>();
        if (cut && held.value("loaded", false) == true) {
            const Json lazy = o.value("lazyFields", Json(""));
            const QString names = lazy.is_string() ? toQString(lazy.get<std::string>()) : QString();
            for (const QString& name : names.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                const std::string member = name.toStdString();
                o[member] = held.value(member, Json());
            }
            o["loaded"] = true;
        }
        records[i] = std::make_shared<T>(T::fromJson(o));
        return id;
    }
    records.push_back(std::make_shared<T>(T::fromJson(o)));
    return id;
}

template<typename T> void removeFirst(RecordList<T>& records, const QString& id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i]->id == id) {
            records.removeAt(i);
            return;
        }
    }
}

} // namespace

Replica::Replica(StoreCall call, QObject* parent)
    : QObject(parent)
    , m_call(std::move(call))
{
    slot<Category>().name = QString::fromLatin1(Category::kTypeName);
    slot<Setting>().name = QString::fromLatin1(Setting::kTypeName);
    slot<Vault>().name = QString::fromLatin1(Vault::kTypeName);
}

Replica::~Replica()
{
    flushPendingWrites();
}

void Replica::emitChange(ReplicaChange::Kind kind, const QString& collection, const QStringList& ids)
{
    emit changed(ReplicaChange { kind, collection, ids });
}

QFuture<void> Replica::start()
{
    if (m_call.isRemote())
        return startRemote();
    emit connectionChanged(true);
    return synchronise().then(this, [this] {
        if (!m_subscribed) {
            connect(&m_call.local(), &LocalDatabase::committed, this, &Replica::apply);
            m_subscribed = true;
        }
    });
}

QFuture<void> Replica::startRemote()
{
    if (!m_call.liveChannel()) {
        return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(
            AppException::general(QStringLiteral("this build cannot follow another device's vault"))));
    }
    // Completes after the first opening and synchronisation; until the device answers there is nothing to
    // show and no store call is made.
    auto started = std::make_shared<QPromise<void>>();
    started->start();
    QFuture<void> future = started->future();
    StoreCall::LiveHandlers handlers;
    handlers.onOpen = [this, started] {
        emit connectionChanged(true);
        synchronise()
            .then(this,
                  [started](QFuture<void> done) {
                      try {
                          done.waitForFinished();
                      } catch (...) {
                          if (!started->future().isFinished()) {
                              started->setException(std::current_exception());
                              started->finish();
                              return;
                          }
                          throw;
                      }
                      if (!started->future().isFinished())
                          started->finish();
                  })
            .onFailed(this, [this] { emit failed(std::current_exception()); });
    };
    handlers.onFailure = [this] { emit connectionChanged(false); };
    handlers.onCommit = [this](const Commit& commit) { apply(commit); };
    m_live = m_call.liveChannel()(std::move(handlers));
    return future;
}

QFuture<void> Replica::synchronise()
{
    return m_call(slot<Category>().name, DbAction::Stat)
        .then(this,
              [this](const ApiResponse& answer) {
                  if (!answer.data.is_object())
                      throw std::runtime_error("stat did not answer an object");
                  const QString head = idOf(answer.data.value("lastCommitId", Json()));
                  // As if our own Commit {head, head} arrived: nothing to do when we are there already.
                  if (m_currentCommitId == head)
                      return QtFuture::makeReadyFuture();
                  return reload().then(this, [this, head] { m_currentCommitId = head; });
              })
        .unwrap();
}

QFuture<void> Replica::reload()
{
    QList<QFuture<ApiResponse>> calls
        = { m_call(slot<Category>().name, DbAction::Load), m_call(slot<Setting>().name, DbAction::Load),
            m_call(slot<Vault>().name, DbAction::Load) };
    const bool local = !m_call.isRemote();
    return QtFuture::whenAll(calls.begin(), calls.end())
        .then(this, [this, local](const QList<QFuture<ApiResponse>>& answers) {
            // A local load's answers are taken out of their futures (made for this call alone), so that the record
            // texts can go as they are converted. Another device's answers come through continuations whose
            // promises may still be alive, and a future whose result was taken must never finish again: they are
            // read, and their record texts stay until the answers go.
            const auto take
                = [local](QFuture<ApiResponse> answer) { return local ? answer.takeResult() : answer.result(); };
            // Every list is converted before any is replaced: a failure keeps all previous contents.
            auto categories = convert<Category>(take(answers[0]));
            auto settings = convert<Setting>(take(answers[1]));
            auto vaults = convert<Vault>(take(answers[2]));
            const size_t skipped = categories.skipped + settings.skipped + vaults.skipped;
            replaceKeepingPending(slot<Category>(), std::move(categories.records));
            replaceKeepingPending(slot<Setting>(), std::move(settings.records));
            replaceKeepingPending(slot<Vault>(), std::move(vaults.records));
            emitChange(ReplicaChange::Reloaded, QString(), {});
            if (skipped > 0) {
                std::string reason = categories.firstError;
                for (const std::string* next : { &settings.firstError, &vaults.firstError }) {
                    if (reason.empty())
                        reason = *next;
                }
                qCWarning(lcReplica, "left out %zu stored record(s) that cannot be read (first: %s); they stay stored",
                          skipped, reason.c_str());
                emit recordsSkipped(int(skipped), QString::fromStdString(reason));
            }
        });
}

template<typename T> void Replica::replaceKeepingPending(Slot<T>& s, RecordList<T> loaded)
{
    // A record with a write still to come keeps its state in memory: that write reaches the data source after
    // what the load saw, so it is the version every copy ends on. One that the load no longer holds was
    // deleted elsewhere, and the deletion wins.
    // One whose write is on its way keeps it too, and is read again once that write is answered.
    if (!m_pending.isEmpty() || !m_inFlight.isEmpty()) {
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            const QString key = writeKey(s.name, loaded[i]->id);
            if (hasWriteInFlight(key))
                m_setAside.insert(key);
            else if (!hasPendingWrite(s.name, loaded[i]->id))
                continue;
            if (const qsizetype at = indexOf(s.records, loaded[i]->id); at >= 0)
                loaded[i] = s.records[at];
        }
        for (const auto& held : std::as_const(s.records)) {
            if (hasPendingWrite(s.name, held->id) && indexOf(loaded, held->id) < 0)
                cancelWrite(s.name, held->id);
        }
    }
    s.records = std::move(loaded);
}

template<typename T> void Replica::watch(QFuture<T> future)
{
    future.onFailed(this, [this] {
        emit failed(std::current_exception());
        if constexpr (!std::is_void_v<T>)
            return T();
    });
}

void Replica::reloadThenMoveTo(const QString& commitId)
{
    watch(reload().then(this, [this, commitId] { m_currentCommitId = commitId; }));
}

void Replica::apply(const Commit& commit)
{
    if (m_currentCommitId == commit.commitId)
        return;
    if (m_currentCommitId != commit.lastCommitId) {
        reloadThenMoveTo(commit.commitId);
        return;
    }
    if (commit.nodeId == m_call.nodeId()) {
        m_currentCommitId = commit.commitId; // our own change is in memory already
        return;
    }
    try {
        applyForeign(commit);
    } catch (...) {
        return; // not applicable: the next Commit no longer follows and reloads
    }
    m_currentCommitId = commit.commitId;
}

void Replica::applyForeign(const Commit& commit)
{
    bool known = false;
    std::apply(
        [&](auto&... lists) {
            const auto applyTo = [&](auto& s) {
                if (s.name != commit.name)
                    return;
                known = true;
                QStringList ids;
                ReplicaChange::Kind kind = ReplicaChange::Upserted;
                const Json& params = commit.params;
                // Our own write still to come for a record outlives another client's put of it (it reaches the
                // data source later, and the last to arrive wins); a deletion wins over it.
                const auto upsertUnlessPending = [&](const Json& record) {
                    const QString id = idOf(record.is_object() ? record.value("id", Json()) : Json());
                    if (hasPendingWrite(s.name, id))
                        return;
                    const QString key = writeKey(s.name, id);
                    if (hasWriteInFlight(key)) {
                        m_setAside.insert(key);
                        return;
                    }
                    ids.push_back(upsert(s.records, record));
                    ++m_foreignApplied[key];
                };
                const auto removeDropping = [&](const Json& id) {
                    ids.push_back(idOf(id));
                    cancelWrite(s.name, ids.back());
                    removeFirst(s.records, ids.back());
                };
                if (commit.action == QLatin1String("put")) {
                    upsertUnlessPending(params);
                } else if (commit.action == QLatin1String("putMany")) {
                    if (commit.recordTexts) {
                        // One record parsed at a time: a batch is never held as a whole tree.
                        for (const std::string& text : *commit.recordTexts)
                            upsertUnlessPending(Json::parse(text));
                    } else {
                        if (!params.is_array())
                            throw std::runtime_error("putMany needs a list");
                        for (const Json& record : params)
                            upsertUnlessPending(record);
                    }
                } else if (commit.action == QLatin1String("delete")) {
                    kind = ReplicaChange::Removed;
                    removeDropping(params);
                } else if (commit.action == QLatin1String("deleteMany")) {
                    kind = ReplicaChange::Removed;
                    if (!params.is_array())
                        throw std::runtime_error("deleteMany needs a list");
                    for (const Json& id : params)
                        removeDropping(id);
                } else {
                    return; // other actions are not mirrored in memory
                }
                if (!ids.isEmpty())
                    emitChange(kind, s.name, ids);
            };
            (applyTo(lists), ...);
        },
        m_slots);
    if (!known)
        throw std::runtime_error("unknown collection " + commit.name.toStdString());
}

QFuture<void> Replica::afterCall(QFuture<ApiResponse> call, ReplicaChange::Kind kind, const QString& collection,
                                 const QStringList& ids)
{
    return call.then(this, [this, kind, collection, ids](const ApiResponse&) { emitChange(kind, collection, ids); });
}

QString Replica::writeKey(const QString& collection, const QString& id)
{
    return QStringLiteral("save_") + collection + QLatin1Char('_') + id;
}

bool Replica::hasPendingWrite(const QString& collection, const QString& id) const
{
    return !m_pending.isEmpty() && m_pending.contains(writeKey(collection, id));
}

void Replica::scheduleWrite(const QString& collection, const QString& id, std::function<std::optional<Json>()> snapshot)
{
    const QString key = writeKey(collection, id);
    auto it = m_pending.find(key);
    if (it == m_pending.end()) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, key] { write(key); });
        it = m_pending.insert(key, PendingWrite { timer, collection, {} });
    }
    it->snapshot = std::move(snapshot);
    it->timer->start(m_writeDelayMs);
}

void Replica::cancelWrite(const QString& collection, const QString& id)
{
    if (auto it = m_pending.find(writeKey(collection, id)); it != m_pending.end()) {
        delete it->timer;
        m_pending.erase(it);
    }
}

void Replica::write(const QString& key)
{
    const PendingWrite pending = m_pending.take(key);
    if (!pending.timer)
        return;
    pending.timer->deleteLater();
    std::optional<Json> record = pending.snapshot();
    if (!record)
        return;
    const QString collection = pending.collection;
    const QString id = idOf(record->value("id", Json()));
    QFuture<ApiResponse> call = m_call(collection, DbAction::Put, *record);
    if (call.isFinished()) { // the local database answers at once: nothing can come in between
        reportWrite(call);
        watch(call);
        return;
    }
    const quint64 serial = ++m_writeSerial;
    m_inFlight[key].push_back(serial);
    watch(call.then(this, [this, collection, id, serial](QFuture<ApiResponse> answered) {
        writeAnswered(collection, id, serial);
        reportWrite(answered);
        return answered.result(); // a failure goes on to the owner
    }));
}

void Replica::reportWrite(const QFuture<ApiResponse>& answered)
{
    try {
        answered.result();
    } catch (...) {
        emit writeFailed(std::current_exception());
    }
}

void Replica::writeAnswered(const QString& collection, const QString& id, quint64 serial)
{
    const QString key = writeKey(collection, id);
    auto it = m_inFlight.find(key);
    if (it == m_inFlight.end())
        return;
    it->removeAll(serial);
    if (!it->isEmpty())
        return;
    m_inFlight.erase(it);
    if (m_setAside.remove(key) && !hasPendingWrite(collection, id))
        resync(collection, id);
}

void Replica::resync(const QString& collection, const QString& id)
{
    const QString key = writeKey(collection, id);
    const quint64 appliedBefore = m_foreignApplied.value(key);
    watch(m_call(collection, DbAction::Get, Json(toStdString(id)))
              .then(this, [this, collection, id, key, appliedBefore](const ApiResponse& answer) {
                  // A later Commit of another device, or a write of ours to come, is newer than this answer.
                  if (m_foreignApplied.value(key) != appliedBefore || hasPendingWrite(collection, id)
                      || hasWriteInFlight(key) || !answer.data.is_object())
                      return;
                  std::apply(
                      [&](auto&... lists) {
                          const auto take = [&](auto& s) {
                              if (s.name != collection)
                                  return;
                              upsert(s.records, answer.data);
                              emitChange(ReplicaChange::Upserted, s.name, { id });
                          };
                          (take(lists), ...);
                      },
                      m_slots);
              }));
}

void Replica::flushPendingWrites()
{
    const QStringList keys = m_pending.keys();
    for (const QString& key : keys)
        write(key);
}
