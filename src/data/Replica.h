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
#include <functional>
#include <memory>
#include <tuple>

class QTimer;

template<typename T>
using RecordList = QList<std::shared_ptr<T>>;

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
    template<typename T>
    const RecordList<T>& list() const
    {
        return slot<T>().records;
    }

    template<typename T>
    std::shared_ptr<T> find(const QString& id) const
    {
        for (const auto& record : slot<T>().records) {
            if (record->id == id)
                return record;
        }
        return nullptr;
    }

    // Completes when the lists hold the data source's records.
    QFuture<void> start();

    // Stores one record: in memory at once, in the data source 300 ms after its last change.
    template<typename T>
    void put(const std::shared_ptr<T>& record)
    {
        touch(slot<T>(), record);
        emitChange(ReplicaChange::Upserted, slot<T>().name, {record->id});
        scheduleWrite(slot<T>().name, record->id, [record] { return record->toJson(); });
    }

    // Stores several records with one call.
    template<typename T>
    QFuture<void> putMany(const RecordList<T>& records)
    {
        Json list = Json::array();
        QStringList ids;
        for (const auto& record : records) {
            touch(slot<T>(), record);
            ids.push_back(record->id);
            list.push_back(record->toJson());
        }
        emitChange(ReplicaChange::Upserted, slot<T>().name, ids);
        return afterCall(m_call(slot<T>().name, DbAction::PutMany, list), ReplicaChange::Upserted, slot<T>().name,
                         ids);
    }

    // Removes one record, dropping a write of it that is still pending.
    template<typename T>
    QFuture<void> remove(const std::shared_ptr<T>& record)
    {
        auto& s = slot<T>();
        s.records.removeOne(record);
        cancelWrite(s.name, record->id);
        return afterCall(m_call(s.name, DbAction::Delete, Json(toStdString(record->id))), ReplicaChange::Removed,
                         s.name, {record->id});
    }

    void apply(const Commit& commit);
    QFuture<void> synchronise();
    QFuture<void> reload();

    // Writes every pending delayed write now: before the program quits and before the screens restart.
    void flushPendingWrites();
    int pendingWriteCount() const { return int(m_pending.size()); }

    const QString& currentCommitId() const { return m_currentCommitId; }
    const StoreCall& storeCall() const { return m_call; }

signals:
    void connectionChanged(bool online);
    void changed(const ReplicaChange& change);

private:
    template<typename T>
    struct Slot
    {
        QString name;
        RecordList<T> records;
    };
    using Slots = std::tuple<Slot<Category>, Slot<Setting>, Slot<Vault>>;

    struct PendingWrite
    {
        QTimer* timer = nullptr;
        QString collection;
        std::function<Json()> snapshot;
    };

    template<typename T>
    Slot<T>& slot()
    {
        return std::get<Slot<T>>(m_slots);
    }
    template<typename T>
    const Slot<T>& slot() const
    {
        return std::get<Slot<T>>(m_slots);
    }

    template<typename T>
    static void touch(Slot<T>& s, const std::shared_ptr<T>& record)
    {
        if (s.records.contains(record))
            record->setUpdatedAt(Timestamp::now());
        else
            s.records.append(record);
    }

    void emitChange(ReplicaChange::Kind kind, const QString& collection, const QStringList& ids);
    void scheduleWrite(const QString& collection, const QString& id, std::function<Json()> snapshot);
    void cancelWrite(const QString& collection, const QString& id);
    void write(const QString& key);
    QFuture<void> afterCall(QFuture<ApiResponse> call, ReplicaChange::Kind kind, const QString& collection,
                            const QStringList& ids);
    void applyForeign(const Commit& commit);
    void reloadThenMoveTo(const QString& commitId);

    StoreCall m_call;
    Slots m_slots;
    QString m_currentCommitId = QStringLiteral("-1");
    QHash<QString, PendingWrite> m_pending;
    bool m_subscribed = false;
};
