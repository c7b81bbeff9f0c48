/*
 * Implements the shared view state on top of one owned Replica: init() subscribes once to the
 * Replica's signals, starts it, seeds a store that has no Setting record, then reads two device
 * preferences. The Replica's change signal keeps the VaultIndex current, either by patching vault
 * entries by id or by invalidating it, so that the next index() call rebuilds it from the
 * Setting's order type, its group view and the category order. visibleVaults, visibleCounts and
 * selectAllOrNone all read through that lazily rebuilt index. Deletions chain each record's
 * removal before its attachments' removal, and a category goes only after all its entries have
 * gone.
 */
#include "AppState.h"

#include "ErrorZone.h"
#include "NavigationService.h"
#include "Preferences.h"
#include "ServiceRegistry.h"
#include "Texts.h"
#include "data/AppException.h"
#include "data/VaultSeed.h"
#include "files/AttachmentService.h"

// The Replica is built here, but it is neither subscribed to nor started until init().
AppState::AppState(StoreCall call, QObject* parent)
    : QObject(parent)
    , m_replica(std::make_unique<Replica>(std::move(call)))
{
}

AppState::~AppState() = default;

void AppState::setNarrow(bool narrow)
{
    // Equal values emit nothing, so bindings on narrow are not re-evaluated for no change.
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    emit narrowChanged();
}

QFuture<void> AppState::init()
{
    // m_subscribed keeps a second init() from connecting each handler again, which would emit
    // every signal twice; start() itself still runs on every call.
    if (!m_subscribed) {
        m_subscribed = true;
        // Only a real change of connectivity is passed on as onlineChanged.
        connect(m_replica.get(), &Replica::connectionChanged, this, [this](bool online) {
            if (m_online == online)
                return;
            m_online = online;
            emit onlineChanged();
        });
        // The index is patched or invalidated before recordsChanged goes out, so slots that call
        // visibleVaults already see the new records.
        connect(m_replica.get(), &Replica::changed, this, [this](const ReplicaChange& change) {
            // Entries changed by id are put back in their places; anything else can change every place.
            if (m_index.valid() && change.kind != ReplicaChange::Reloaded
                && change.collection == QLatin1String(Vault::kTypeName))
                m_index.update(m_replica->list<Vault>(), change.ids);
            else
                m_index.invalidate();
            emit recordsChanged(change);
            // A category deleted elsewhere may have been the current one.
            if (change.kind == ReplicaChange::Reloaded || change.collection == QLatin1String(Category::kTypeName))
                emit currentCategoryIdChanged();
        });
        // Replica failures outside init's own future are routed to the error zone, not to a
        // notice.
        connect(m_replica.get(), &Replica::failed, this,
                [](const std::exception_ptr& error) { ErrorZone::handle(error); });
        // A refused code has its own way (the login); any other refused write is said, the edit kept.
        connect(m_replica.get(), &Replica::writeFailed, this, [this](const std::exception_ptr& error) {
            // Rethrowing is the only way to inspect the type inside an exception_ptr; an
            // AppException that is an auth error returns silently, while every other AppException
            // and every other type falls through to the notice.
            try {
                std::rethrow_exception(error);
            } catch (const AppException& e) {
                if (e.isAuthError())
                    return;
            } catch (...) {
            }
            emit notice(Texts::tr(QStringLiteral("保存失败，请稍后重试")));
        });
        // The count fills the %1 placeholder: 3 skipped records put "3" into the message.
        connect(m_replica.get(), &Replica::recordsSkipped, this, [this](int count) {
            emit notice(
                Texts::format(Texts::tr(QStringLiteral("有 %1 条记录无法读取，已跳过")), { QString::number(count) }));
        });
    }
    // The continuation runs on this object's thread once start() succeeds; if start() fails it is
    // skipped and the failure reaches the onFailed handlers in ensureInitStarted.
    return m_replica->start().then(this, [this] {
        // A store without any Setting record is treated as new and seeded.
        if (m_replica->list<Setting>().isEmpty())
            seed();
        // m_viewRatio is assigned before viewRatioChanged and initializedChanged are emitted, so
        // screens reacting to initialized read the stored width.
        m_viewRatio = storedViewRatio();
        // Only a stored true changes the index here; false leaves it as it was and emits nothing.
        if (storedSearchNotes()) {
            m_index.setSearchNotes(true);
            emit searchNotesChanged();
        }
        m_initialized = true;
        emit viewRatioChanged();
        emit initializedChanged();
    });
}

QVariant AppState::storedViewRatio()
{
    // A damaged preference must not keep the vault from opening: the pane width falls back to its default.
    try {
        const Json ratio = Preferences::get(QStringLiteral("viewRatio"));
        // A stored number becomes a double QVariant; anything else, such as a string, gives an
        // invalid QVariant, which viewRatio() treats as nothing stored.
        return ratio.is_number() ? QVariant(ratio.get<double>()) : QVariant();
    } catch (const std::exception& e) {
        qWarning("ignoring the stored pane width: %s", e.what());
        return QVariant();
    }
}

bool AppState::storedSearchNotes()
{
    // Like the pane width: a damaged preference leaves the search as it is by default.
    try {
        const Json notes = Preferences::get(QStringLiteral("searchNotes"));
        // Only a JSON true turns it on; a number 1 or the string "true" both give false.
        return notes.is_boolean() && notes.get<bool>();
    } catch (const std::exception& e) {
        qWarning("ignoring the stored notes search choice: %s", e.what());
        return false;
    }
}

void AppState::setSearchNotes(bool notes)
{
    // An unchanged choice writes nothing to the preferences.
    if (m_index.searchNotes() == notes)
        return;
    m_index.setSearchNotes(notes);
    // Written on every real change, so storedSearchNotes restores the choice on the next init().
    Preferences::set(QStringLiteral("searchNotes"), notes);
    emit searchNotesChanged();
}

void AppState::ensureInitStarted()
{
    // Once per AppState: a later call does not retry a failed init.
    if (m_initStarted)
        return;
    m_initStarted = true;
    // The handlers are tried in order: an AppException goes to the first, any other std::exception
    // to the second, and anything else to the last.
    init()
        .onFailed(this,
                  [this](const AppException& e) {
                      ErrorZone::handle(std::make_exception_ptr(e)); // a refused login still opens the login page
                      // An auth error passes an empty reason, which failInit ignores, so initError
                      // stays empty and the login page is the only response.
                      failInit(e.isAuthError() ? QString() : e.message());
                  })
        .onFailed(this, [this](const std::exception& e) { failInit(QString::fromUtf8(e.what())); })
        .onFailed(this, [this] { failInit(Texts::tr(QStringLiteral("未知错误"))); });
}

void AppState::failInit(const QString& reason)
{
    // An empty reason sets no error, and initError stays empty.
    if (reason.isEmpty())
        return;
    // The reason fills %1 of the translated message.
    m_initError = Texts::format(Texts::tr(QStringLiteral("无法打开密码库：%1")), { reason });
    emit initErrorChanged();
}

void AppState::seed()
{
    VaultSeed seed = VaultSeed::make();
    // Each seed record is copied into its own shared object before being put.
    for (const Category& category : seed.categories)
        m_replica->put(std::make_shared<Category>(category));
    m_replica->put(std::make_shared<Setting>(seed.setting));
    // The welcome entry is written in the language of the first start, which the translations know by now;
    // unlike the category names it is the user's own record from then on, so it is stored translated.
    Vault& welcome = seed.welcome;
    welcome.title = Texts::tr(welcome.title);
    welcome.content = Texts::tr(welcome.content);
    for (VaultItem& item : welcome.items) {
        item.username = Texts::tr(item.username);
        item.remark = Texts::tr(item.remark);
    }
    // Put only after its title, content, usernames and remarks have been translated.
    m_replica->put(std::make_shared<Vault>(welcome));
}

namespace {

// The function-local statics create the fixed entries once, on first use, and hand out the same
// shared pointer every time.
const std::shared_ptr<Category>& allEntry()
{
    static const auto entry = std::make_shared<Category>(Category::all());
    return entry;
}

const std::shared_ptr<Category>& uncategorizedEntry()
{
    static const auto entry = std::make_shared<Category>(Category::uncategorized());
    return entry;
}

// Waits for every future; calling waitForFinished on each, in list order, rethrows the first
// failure found, so the combined future fails if any one of them failed.
template<typename T> QFuture<void> allOf(QList<QFuture<T>> futures)
{
    return QtFuture::whenAll(futures.begin(), futures.end()).then([](QList<QFuture<T>> done) {
        for (auto& f : done)
            f.waitForFinished(); // rethrows the first failure
    });
}

} // namespace

std::shared_ptr<Setting> AppState::setting() const
{
    // When several Setting records exist, the first one listed is used.
    const auto& settings = m_replica->list<Setting>();
    return settings.isEmpty() ? nullptr : settings.first();
}

const VaultIndex& AppState::index()
{
    // Rebuilt only after an invalidation. Without a Setting, entries are sorted by createdAt with
    // group view on.
    if (!m_index.valid()) {
        const auto s = setting();
        QStringList categoryOrder;
        // The order starts with the two fixed ids, then the stored top-level categories by their
        // order.
        for (const auto& category : categoryList())
            categoryOrder.push_back(category->id);
        m_index.rebuild(m_replica->list<Vault>(), s ? s->orderType : QStringLiteral("createdAt"),
                        s ? s->groupView : true, categoryOrder);
    }
    return m_index;
}

void AppState::setKeyword(const QString& text)
{
    // An unchanged keyword emits nothing, so the list is not filtered again.
    if (m_keyword == text)
        return;
    m_keyword = text;
    emit keywordChanged();
}

RecordList<Vault> AppState::visibleVaults(const QString& categoryId, bool sorted)
{
    const VaultIndex& idx = index();
    // searchKey trims and lowercases: " Mail " searches for "mail". An empty key skips
    // prepareSearch and lets matches decide.
    const QString q = searchKey();
    if (!q.isEmpty())
        m_index.prepareSearch();
    // kAllId lets every category through; any other id, the uncategorized one included, must equal
    // the entry's category field exactly.
    const bool allCategories = categoryId == QLatin1String(Category::kAllId);
    const auto passes = [&](const VaultIndex::Entry& entry) {
        return (allCategories || entry.vault->category == categoryId) && VaultIndex::matches(entry, q);
    };
    RecordList<Vault> out;
    // Reserves the most that can pass; filtering usually leaves fewer.
    out.reserve(qsizetype(sorted ? idx.displayCount() : idx.entries().size()));
    if (sorted) {
        // Sorted output walks the first displayCount() entries, which are already in display
        // order.
        for (size_t i = 0; i < idx.displayCount(); ++i) {
            if (passes(idx.entries()[i]))
                out.push_back(idx.entries()[i].vault);
        }
    } else {
        // Unsorted output walks collectionOrder(), whose values are positions in entries().
        for (int i : idx.collectionOrder()) {
            if (passes(idx.entries()[size_t(i)]))
                out.push_back(idx.entries()[size_t(i)].vault);
        }
    }
    return out;
}

QHash<QString, int> AppState::visibleCounts()
{
    // Called for its side effect: it rebuilds m_index if it is invalid, before counts reads it.
    index();
    return m_index.counts(searchKey(), QString::fromLatin1(Category::kAllId));
}

void AppState::setSelection(bool selecting, QStringList ids)
{
    // Both differences are taken before anything is assigned, so each signal fires only for the
    // part that changed, selecting first and the ids second.
    const bool selectingChanged_ = m_selecting != selecting;
    const bool idsChanged = m_selectedIds != ids;
    m_selecting = selecting;
    m_selectedIds = std::move(ids);
    if (selectingChanged_)
        emit selectingChanged();
    if (idsChanged)
        emit selectedIdsChanged();
}

void AppState::startSelecting()
{
    setSelection(true, {});
}

void AppState::stopSelecting()
{
    setSelection(false, {});
}

void AppState::toggleSelected(const QString& id)
{
    QStringList ids = m_selectedIds;
    // removeOne returns false when the id was absent, so the id is appended; a second toggle
    // removes it again.
    if (!ids.removeOne(id))
        ids.push_back(id);
    setSelection(m_selecting, std::move(ids));
}

void AppState::selectAllOrNone()
{
    const RecordList<Vault> visible = visibleVaults(currentCategoryId(), true);
    QStringList ids;
    // Compares sizes, not ids: with 3 entries visible and 3 selected the selection is cleared,
    // with 2 selected it becomes all 3 visible ids. Selected ids that are not visible still count
    // toward the size.
    if (m_selectedIds.size() != visible.size()) {
        for (const auto& vault : visible)
            ids.push_back(vault->id);
    }
    setSelection(m_selecting, std::move(ids));
}

QFuture<void> AppState::moveSelected(const QString& categoryId)
{
    RecordList<Vault> moved;
    // Ids whose entry no longer exists are skipped; the category is set on the shared records
    // themselves before putMany writes them together.
    for (const QString& id : std::as_const(m_selectedIds)) {
        if (auto vault = m_replica->find<Vault>(id)) {
            vault->category = categoryId;
            moved.push_back(vault);
        }
    }
    // stopSelecting runs only when the write succeeds; if it fails, the selection stays.
    return m_replica->putMany(moved).then(this, [this] { stopSelecting(); });
}

QFuture<void> AppState::deleteSelected()
{
    QList<QFuture<void>> deletions;
    for (const QString& id : std::as_const(m_selectedIds)) {
        // All deletions are started in this loop without waiting for one another.
        if (auto vault = m_replica->find<Vault>(id))
            deletions.push_back(deleteVault(vault));
    }
    // If any deletion fails, the continuation is skipped and selection mode stays on.
    return allOf(deletions).then(this, [this] { stopSelecting(); });
}

QString AppState::addVault()
{
    auto vault = std::make_shared<Vault>(Vault::create(Texts::tr(QStringLiteral("未命名"))));
    const QString current = currentCategoryId();
    vault->category = current == QLatin1String(Category::kAllId) ? QStringLiteral("0") : current;
    // Stored before navigating, then opened by its id without animation.
    m_replica->put(vault);
    ServiceRegistry::get<NavigationService>().navigateTo(
        QStringLiteral("/vault"), { { QStringLiteral("id"), vault->id }, { QStringLiteral("animate"), false } });
    return vault->id;
}

QFuture<void> AppState::deleteVault(const std::shared_ptr<Vault>& vault)
{
    // The id is copied so the continuation does not need the vault.
    const QString id = vault->id;
    // The attachment removal starts only after the record removal succeeds; unwrap flattens the
    // nested future so that the result fails if either step fails.
    return m_replica->remove(vault)
        .then(this, [id] { return ServiceRegistry::get<AttachmentService>().remove(id, QString()); })
        .unwrap();
}

RecordList<Category> AppState::categoryList() const
{
    RecordList<Category> stored;
    for (const auto& category : m_replica->list<Category>()) {
        // Categories whose pid is set are left out; only top-level ones are listed.
        if (!category->pid)
            stored.push_back(category);
    }
    // stable_sort keeps the Replica's order among categories with equal order values.
    std::stable_sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    // Prepending uncategorized and then all puts all at index 0 and uncategorized at 1, which
    // moveCategory's mid(2) relies on.
    stored.prepend(uncategorizedEntry());
    stored.prepend(allEntry());
    return stored;
}

std::shared_ptr<Category> AppState::findCategory(const QString& id) const
{
    // Fixed ids are resolved without consulting the store.
    if (id == QLatin1String(Category::kAllId))
        return allEntry();
    if (id == QLatin1String(Category::kUncategorizedId))
        return uncategorizedEntry();
    return m_replica->find<Category>(id);
}

std::shared_ptr<Category> AppState::currentCategoryRecord() const
{
    // A category deleted elsewhere leaves "全部密码" current.
    auto current = findCategory(m_currentCategoryId);
    // Falls back to the all entry when the id is neither fixed nor stored; m_currentCategoryId
    // itself keeps the old id.
    return current ? current : allEntry();
}

void AppState::selectCategory(const QString& id)
{
    // Reselecting the current category emits nothing.
    if (m_currentCategoryId == id)
        return;
    m_currentCategoryId = id;
    emit currentCategoryIdChanged();
}

void AppState::addCategory(const std::shared_ptr<Category>& category)
{
    // The fixed entries' order values are included too; stored orders 2 and 7 give 8, provided the
    // fixed entries' orders are smaller, and with no stored categories the result is at least 1.
    qint64 largest = 0;
    for (const auto& listed : categoryList())
        largest = std::max(largest, listed->order);
    category->order = largest + 1;
    m_replica->put(category);
}

QFuture<void> AppState::deleteCategory(const std::shared_ptr<Category>& category)
{
    // Switched before any deletion starts, with currentCategoryIdChanged emitted once.
    if (m_currentCategoryId == category->id)
        selectCategory(QString::fromLatin1(Category::kAllId));
    QList<QFuture<void>> deletions;
    // A copy of the list is iterated, so removals started in the loop cannot change what is
    // walked.
    const RecordList<Vault> vaults = m_replica->list<Vault>();
    for (const auto& vault : vaults) {
        if (vault->category == category->id)
            deletions.push_back(deleteVault(vault));
    }
    // The category is removed only after every entry deletion has succeeded; if one fails, the
    // category stays.
    return allOf(deletions).then(this, [this, category] { return m_replica->remove(category); }).unwrap();
}

QFuture<void> AppState::moveCategory(const std::shared_ptr<Category>& dragged, const std::shared_ptr<Category>& target,
                                     bool after)
{
    // mid(2) drops the two fixed entries, so only stored top-level categories are reordered.
    RecordList<Category> list = categoryList().mid(2);
    if (dragged == target || !list.contains(target) || !list.contains(dragged))
        return QtFuture::makeReadyFuture(); // the fixed entries neither move nor take drops
    if (dragged->pid == target->pid)
        list.removeOne(dragged);
    // The target's index is taken after the removal: in A,B,C,D, dragging A after C removes A,
    // finds C at 1 and inserts at 2, which gives B,C,A,D.
    const qsizetype at = list.indexOf(target);
    // The dragged category takes the target's pid.
    dragged->pid = target->pid;
    list.insert(after ? at + 1 : at, dragged);
    // Every listed category is renumbered from 0 to size minus one, and all of them are written by
    // the one putMany.
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i]->order = i;
    return m_replica->putMany(list);
}
