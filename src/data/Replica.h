#pragma once

#include "Category.h"
#include "Commit.h"
#include "Setting.h"
#include "StoreCall.h"
#include "Vault.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QTimer;

template<typename T> using RecordList = QList<std::shared_ptr<T>>;

// What changed in the Replica's lists: one collection's records by id, or everything after a reload.
struct ReplicaChange
{
    enum Kind { Reloaded, Upserted, Removed };
    Kind kind = Reloaded;
    QString collection; // empty when every list was reloaded
    QStringList ids;
};
Q_DECLARE_METATYPE(ReplicaChange)

// The in-memory copy of the three collections that every screen reads and writes through. Changes go to the
// data source through the store call; the Replica follows the data source's chain of Commits, applying the
// changes of others and reloading everything when it misses one.
class Replica : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWriteDelayMs = 300;

    explicit Replica(StoreCall call, QObject* parent = nullptr);
    ~Replica() override;

    // The live list of records of type T, in the data source's order plus appended ones.
    template<typename T> const RecordList<T>& list() const { return slot<T>().records; }

    template<typename T> std::shared_ptr<T> find(const QString& id) const
    {
        for (const auto& record : slot<T>().records) {
            if (record->id == id)
                return record;
        }
        return nullptr;
    }

    // Completes when the lists hold the data source's records.
    QFuture<void> start();

    // Stores one record: in memory at once, in the data source 300 ms after its last change. The write sends
    // the record the list holds under this id when it fires, so it never revives an object that was replaced
    // or removed meanwhile.
    template<typename T> void put(const std::shared_ptr<T>& record)
    {
        touch(slot<T>(), record);
        emitChange(ReplicaChange::Upserted, slot<T>().name, { record->id });
        const QString id = record->id;
        scheduleWrite(slot<T>().name, id, [this, id]() -> std::optional<Json> {
            const auto held = find<T>(id);
            return held ? std::optional<Json>(held->toJson()) : std::nullopt;
        });
    }

    // The record with its lazy fields whole: a copy whose long texts were cut by the load is replaced, in
    // memory and in place, by the full record from the data source before anyone edits it. Resolves to the
    // record the list holds afterwards (nullptr when it is gone).
    template<typename T> QFuture<std::shared_ptr<T>> fetchFull(const QString& id)
    {
        const auto held = find<T>(id);
        if (!held || held->loaded)
            return QtFuture::makeReadyFuture(held);
        return m_call(slot<T>().name, DbAction::Get, Json(toStdString(id)))
            .then(this, [this, id](const ApiResponse& answer) -> std::shared_ptr<T> {
                auto& s = slot<T>();
                const qsizetype at = indexOf(s.records, id);
                if (at < 0 || s.records[at]->loaded)
                    return at < 0 ? nullptr : s.records[at]; // gone, or made whole meanwhile
                if (!answer.data.is_object())
                    throw std::runtime_error("the full record of " + id.toStdString() + " is not stored");
                auto full = std::make_shared<T>(T::fromJson(answer.data));
                full->loaded = true;
                s.records[at] = full;
                emitChange(ReplicaChange::Upserted, s.name, { id });
                return full;
            });
    }

    // Stores several records with one call.
    template<typename T> QFuture<void> putMany(const RecordList<T>& records)
    {
        Json list = Json::array();
        QStringList ids;
        for (const auto& record : records) {
            touch(slot<T>(), record);
            ids.push_back(record->id);
            list.push_back(record->toJson());
        }
        emitChange(ReplicaChange::Upserted, slot<T>().name, ids);
        for (const QString& id : std::as_const(ids))
            cancelWrite(slot<T>().name, id); // this write carries the latest state already
        return afterCall(m_call(slot<T>().name, DbAction::PutMany, list), ReplicaChange::Upserted, slot<T>().name, ids);
    }

    // Removes one record, dropping a write of it that is still pending.
    template<typename T> QFuture<void> remove(const std::shared_ptr<T>& record)
    {
        auto& s = slot<T>();
        if (const qsizetype at = indexOf(s.records, record->id); at >= 0)
            s.records.removeAt(at);
        cancelWrite(s.name, record->id);
        return afterCall(m_call(s.name, DbAction::Delete, Json(toStdString(record->id))), ReplicaChange::Removed,
                         s.name, { record->id });
    }

    void apply(const Commit& commit);
    QFuture<void> synchronise();
    QFuture<void> reload();

    // Writes every pending delayed write now: before the program quits and before the screens restart.
    void flushPendingWrites();
    int pendingWriteCount() const { return int(m_pending.size()); }
    // Writes sent and not answered yet.
    int writesInFlight() const { return int(m_inFlight.size()); }
    // How long a put waits for further changes of its record before it is written.
    void setWriteDelay(int ms) { m_writeDelayMs = ms; }
    int writeDelay() const { return m_writeDelayMs; }

    const QString& currentCommitId() const { return m_currentCommitId; }
    const StoreCall& storeCall() const { return m_call; }

signals:
    void connectionChanged(bool online);
    void changed(const ReplicaChange& change);
    // Work nobody waits for failed (a delayed write, a reload after a missed Commit); the owner decides what
    // the user sees of it.
    void failed(const std::exception_ptr& error);
    // A delayed write the data source did not take (also reported through failed()). The change stays in
    // memory, where the screens show it, until something newer replaces it.
    void writeFailed(const std::exception_ptr& error);
    // A load left out records that could not be read; they stay stored, untouched.
    void recordsSkipped(int count, const QString& reason);

private:
    template<typename T> struct Slot
    {
        QString name;
        RecordList<T> records;
    };
    using Slots = std::tuple<Slot<Category>, Slot<Setting>, Slot<Vault>>;

    struct PendingWrite
    {
        QTimer* timer = nullptr;
        QString collection;
        std::function<std::optional<Json>()> snapshot; // nullopt when the record is gone
    };

    template<typename T> Slot<T>& slot() { return std::get<Slot<T>>(m_slots); }
    template<typename T> const Slot<T>& slot() const { return std::get<Slot<T>>(m_slots); }

    template<typename T> static qsizetype indexOf(const RecordList<T>& records, const QString& id)
    {
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records[i]->id == id)
                return i;
        }
        return -1;
    }

    // A record the list holds (this object or an older one with its id) is updated in place; others are added.
    template<typename T> static void touch(Slot<T>& s, const std::shared_ptr<T>& record)
    {
        const qsizetype at = indexOf(s.records, record->id);
        if (at < 0) {
            s.records.append(record);
            return;
        }
        record->setUpdatedAt(Timestamp::now());
        s.records[at] = record;
    }

    void emitChange(ReplicaChange::Kind kind, const QString& collection, const QStringList& ids);
    static QString writeKey(const QString& collection, const QString& id);
    bool hasPendingWrite(const QString& collection, const QString& id) const;
    // Our write of the record has been sent and not yet answered.
    bool hasWriteInFlight(const QString& key) const { return m_inFlight.contains(key); }
    void writeAnswered(const QString& collection, const QString& id, quint64 serial);
    void reportWrite(const QFuture<ApiResponse>& answered);
    // Reads one record from the data source and takes it, unless something newer has come meanwhile.
    void resync(const QString& collection, const QString& id);
    void scheduleWrite(const QString& collection, const QString& id, std::function<std::optional<Json>()> snapshot);
    void cancelWrite(const QString& collection, const QString& id);
    template<typename T> void watch(QFuture<T> future);
    template<typename T> void replaceKeepingPending(Slot<T>& s, RecordList<T> loaded);
    void write(const QString& key);
    QFuture<void> afterCall(QFuture<ApiResponse> call, ReplicaChange::Kind kind, const QString& collection,
                            const QStringList& ids);
    void applyForeign(const Commit& commit);
    void reloadThenMoveTo(const QString& commitId);
    QFuture<void> startRemote();

    StoreCall m_call;
    Slots m_slots;
    QString m_currentCommitId = QStringLiteral("-1");
    QHash<QString, PendingWrite> m_pending;
    // Writes sent and not yet answered, by write key. A Commit of another device for such a record may have
    // reached the data source before our write or after it: it is set aside, and once our write is answered
    // the record is read again, so that this copy ends on what the data source holds.
    QHash<QString, QList<quint64>> m_inFlight;
    QSet<QString> m_setAside;
    QHash<QString, quint64> m_foreignApplied; // per write key, Commits of others applied so far
    quint64 m_writeSerial = 0;
    int m_writeDelayMs = kWriteDelayMs;
    bool m_subscribed = false;
    std::unique_ptr<QObject> m_live; // another device's live channel, closed with this Replica
};
