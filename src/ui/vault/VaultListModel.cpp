#include "VaultListModel.h"

#include "FieldText.h"
#include "SecretClipboard.h"
#include "app/ErrorZone.h"
#include "app/NavigationService.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"
#include "data/AppException.h"

#include <QColor>
#include <algorithm>

VaultListModel::VaultListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void VaultListModel::setAppState(AppState* state)
{
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, &VaultListModel::applyChange);
        connect(s, &AppState::keywordChanged, this, &VaultListModel::refresh);
        connect(s, &AppState::searchNotesChanged, this, [this] {
            if (!m_state->keyword().trimmed().isEmpty())
                refresh();
        });
        connect(s, &AppState::currentCategoryIdChanged, this, &VaultListModel::refresh);
        connect(s, &AppState::selectedIdsChanged, this, [this] {
            if (!m_rows.isEmpty())
                emit dataChanged(index(0), index(count() - 1), { SelectedRole });
        });
    });
    if (!changed)
        return;
    beginResetModel();
    m_rows = m_state ? m_state->visibleVaults(m_state->currentCategoryId(), true) : RecordList<Vault>();
    endResetModel();
    emit appStateChanged();
    emit countChanged();
}

namespace {

qsizetype rowIn(const RecordList<Vault>& rows, const QString& id)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i]->id == id)
            return i;
    }
    return -1;
}

} // namespace

void VaultListModel::applyChange(const ReplicaChange& change)
{
    // Entries changed by id touch their rows only; categories, settings and reloads can change every row.
    if (change.kind == ReplicaChange::Reloaded || change.collection != QLatin1String(Vault::kTypeName)
        || change.ids.isEmpty()) {
        refresh();
        return;
    }
    const RecordList<Vault> next = m_state->visibleVaults(m_state->currentCategoryId(), true);
    const int before = count();

    if (change.ids.size() == 1) {
        // The common case, one entry edited here or elsewhere: it stays, moves, comes or goes as one row.
        const QString& id = change.ids.first();
        const qsizetype from = rowIn(m_rows, id);
        const qsizetype to = rowIn(next, id);
        if (from >= 0 && to >= 0) {
            if (from != to) {
                beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
                m_rows.move(from, to);
                endMoveRows();
            }
            m_rows[to] = next[to]; // another device's change is a new object
            emit dataChanged(index(int(to)), index(int(to)));
        } else if (from >= 0) {
            beginRemoveRows({}, int(from), int(from));
            m_rows.removeAt(from);
            endRemoveRows();
        } else if (to >= 0) {
            beginInsertRows({}, int(to), int(to));
            m_rows.insert(to, next[to]);
            endInsertRows();
        }
    } else {
        // Several at once (a batch move): out with all of them, then in at their new places, in order. The
        // other rows keep their order, so that is all there is to do.
        for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
            if (!change.ids.contains(m_rows[row]->id))
                continue;
            beginRemoveRows({}, int(row), int(row));
            m_rows.removeAt(row);
            endRemoveRows();
        }
        for (qsizetype row = 0; row < next.size() && row <= m_rows.size(); ++row) {
            if (!change.ids.contains(next[row]->id))
                continue;
            beginInsertRows({}, int(row), int(row));
            m_rows.insert(row, next[row]);
            endInsertRows();
        }
    }
    if (m_rows != next)
        refresh(); // the order rests on more than these entries; compare everything
    if (count() != before)
        emit countChanged();
}

void VaultListModel::refresh()
{
    const RecordList<Vault> next = m_state->visibleVaults(m_state->currentCategoryId(), true);
    emit refreshing();
    applyRows(next);
    emit refreshed();
}

void VaultListModel::applyRows(const RecordList<Vault>& next)
{
    const int before = count();

    // Most changes of the app state leave the rows as they are, and the first fill has nothing to compare
    // with: both are told apart in one pass, without the lookups below, which cost a big vault dearly.
    if (m_rows.isEmpty() && !next.isEmpty()) {
        beginInsertRows({}, 0, int(next.size()) - 1);
        m_rows = next;
        endInsertRows();
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        emit countChanged();
        return;
    }
    if (m_rows == next) {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }

    // Rows whose record left the list go, from the bottom up in contiguous ranges.
    QSet<const Vault*> wanted;
    wanted.reserve(next.size());
    for (const auto& v : next)
        wanted.insert(v.get());
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (wanted.contains(m_rows[end - 1].get())) {
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > 0 && !wanted.contains(m_rows[start - 1].get()))
            --start;
        beginRemoveRows({}, int(start), int(end - 1));
        m_rows.remove(start, end - start);
        endRemoveRows();
        end = start;
    }

    // What is left is brought into the new order by moves, not by a reset, so the list keeps its place.
    reorder(next);

    // New records come in at their places, in contiguous ranges.
    qsizetype row = 0;
    for (qsizetype i = 0; i < next.size();) {
        if (row < m_rows.size() && m_rows[row] == next[i]) {
            ++row;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < next.size() && (row >= m_rows.size() || m_rows[row] != next[end]))
            ++end;
        beginInsertRows({}, int(row), int(row + (end - i) - 1));
        for (qsizetype k = i; k < end; ++k)
            m_rows.insert(row + (k - i), next[k]);
        endInsertRows();
        row += end - i;
        i = end;
    }

    // Titles, pins, accounts and the selection may have changed in place.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    if (count() != before)
        emit countChanged();
}

void VaultListModel::moveRow(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    // The destination of beginMoveRows counts the rows before the move.
    beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
    m_rows.move(from, to);
    endMoveRows();
}

void VaultListModel::reorder(const RecordList<Vault>& next)
{
    // The rows' places in the new order, counted among the rows that stay.
    QSet<const Vault*> present;
    present.reserve(m_rows.size());
    for (const auto& v : m_rows)
        present.insert(v.get());
    QHash<const Vault*, qsizetype> rank;
    rank.reserve(m_rows.size());
    for (const auto& v : next) {
        if (present.contains(v.get()) && !rank.contains(v.get()))
            rank.insert(v.get(), rank.size());
    }
    QList<qsizetype> ranks;
    ranks.reserve(m_rows.size());
    for (const auto& v : m_rows)
        ranks.push_back(rank.value(v.get(), -1));

    // The longest run already in order stays where it is; only the others move (one entry re-sorted by a
    // keystroke is one move).
    QList<qsizetype> tails; // index into ranks of the smallest tail of a run of each length
    QList<qsizetype> previous(ranks.size(), -1);
    for (qsizetype i = 0; i < ranks.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), ranks[i],
                                         [&](qsizetype k, qsizetype r) { return ranks[k] < r; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    if (tails.size() == m_rows.size())
        return;
    QSet<const Vault*> staying;
    for (qsizetype k = tails.isEmpty() ? -1 : tails.last(); k >= 0; k = previous[k])
        staying.insert(m_rows[k].get());

    // Every other row goes right behind the row that precedes it in the new order.
    QList<std::shared_ptr<Vault>> order(rank.size());
    for (const auto& v : m_rows)
        order[rank.value(v.get())] = v;
    for (qsizetype r = 0; r < order.size(); ++r) {
        if (staying.contains(order[r].get()))
            continue;
        const qsizetype from = m_rows.indexOf(order[r]);
        qsizetype to = 0;
        if (r > 0) {
            const qsizetype behind = m_rows.indexOf(order[r - 1]);
            to = from < behind ? behind : behind + 1;
        }
        moveRow(from, to);
    }

    // Whatever is still out of place is pulled up one by one.
    for (qsizetype r = 0; r < order.size(); ++r) {
        if (m_rows[r] != order[r])
            moveRow(m_rows.indexOf(order[r], r), r);
    }
}

int VaultListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant VaultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_state)
        return {};
    const Vault& v = *m_rows[index.row()];
    switch (role) {
    case IdRole:
        return v.id;
    case TitleRole: {
        // Without a trimmed copy of what may be a megabyte.
        const bool blank = std::all_of(v.title.cbegin(), v.title.cend(), [](QChar c) { return c.isSpace(); });
        return blank ? Texts::tr(QStringLiteral("未命名")) : FieldText::preview(v.title);
    }
    case OnTopRole:
        return v.onTop;
    case CategoryColorRole: {
        const auto category = m_state->findCategory(v.category);
        return category ? QColor::fromRgba(quint32(category->color)) : QColor(Qt::transparent);
    }
    case AccountsRole: {
        QVariantList accounts;
        for (qsizetype i = 0; i < v.items.size(); ++i) {
            if (!v.items[i].username.isEmpty())
                accounts.push_back(
                    QVariantMap { { QStringLiteral("username"), FieldText::preview(v.items[i].username) },
                                  { QStringLiteral("index"), int(i) } });
        }
        return accounts;
    }
    case SelectedRole:
        return m_state->isSelected(v.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> VaultListModel::roleNames() const
{
    return { { IdRole, "vaultId" },        { TitleRole, "title" },
             { OnTopRole, "onTop" },       { CategoryColorRole, "categoryColor" },
             { AccountsRole, "accounts" }, { SelectedRole, "selected" } };
}

QString VaultListModel::movedMessage(int entries)
{
    return entries == 1 ? Texts::tr(QStringLiteral("已移动"))
                        : Texts::format(Texts::tr(QStringLiteral("已移动 %1 个密码")), { QString::number(entries) });
}

QString VaultListModel::deletedMessage(int entries)
{
    return entries == 1 ? Texts::tr(QStringLiteral("已删除"))
                        : Texts::format(Texts::tr(QStringLiteral("已删除 %1 个密码")), { QString::number(entries) });
}

int VaultListModel::existingSelected() const
{
    int existing = 0;
    for (const QString& id : m_state->selectedIds()) {
        if (vault(id))
            ++existing;
    }
    return existing;
}

void VaultListModel::watchThenToast(QFuture<void> done, const QString& message) const
{
    // The toast tells of a change that is made: a failure goes to the error zone and shows nothing here.
    QPointer<AppState> state = m_state.get();
    ErrorZone::watch(done.then(state, [message] { Toasts::show(message); }), state);
}

std::shared_ptr<Vault> VaultListModel::vault(const QString& id) const
{
    return m_state ? m_state->replica().find<Vault>(id) : nullptr;
}

int VaultListModel::rowOf(const QString& id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row]->id == id)
            return int(row);
    }
    return -1;
}

QString VaultListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row]->id : QString();
}

QString VaultListModel::add()
{
    return m_state ? m_state->addVault() : QString();
}

void VaultListModel::open(const QString& id) const
{
    ServiceRegistry::get<NavigationService>().navigateTo(
        QStringLiteral("/vault"), { { QStringLiteral("id"), id }, { QStringLiteral("animate"), false } });
}

void VaultListModel::copyUsername(const QString& id, int accountIndex) const
{
    const auto v = vault(id);
    if (!v || accountIndex < 0 || accountIndex >= v->items.size())
        return;
    SecretClipboard::instance().copyText(v->items[accountIndex].username);
    Toasts::show(Texts::tr(QStringLiteral("用户名已复制到剪贴板")));
}

void VaultListModel::copyPassword(const QString& id, int accountIndex) const
{
    const auto v = vault(id);
    if (!v || accountIndex < 0 || accountIndex >= v->items.size())
        return;
    SecretClipboard::instance().copySecret(v->items[accountIndex].currentPassword());
    Toasts::show(Texts::tr(QStringLiteral("用户密码已复制到剪贴板")));
}

void VaultListModel::togglePinned(const QString& id) const
{
    if (const auto v = vault(id)) {
        v->onTop = !v->onTop;
        m_state->replica().put(v);
        Toasts::show(Texts::tr(v->onTop ? QStringLiteral("已置顶") : QStringLiteral("已取消置顶")));
    }
}

void VaultListModel::moveTo(const QString& id, const QString& categoryId) const
{
    if (const auto v = vault(id)) {
        v->category = categoryId;
        m_state->replica().put(v);
        Toasts::show(movedMessage(1));
    }
}

QString VaultListModel::moveTargetOf(const QString& id) const
{
    const auto v = vault(id);
    const QString uncategorized = QString::fromLatin1(Category::kUncategorizedId);
    if (!v || v->category == QLatin1String(Category::kAllId) || !m_state->findCategory(v->category))
        return uncategorized;
    return v->category;
}

void VaultListModel::remove(const QString& id) const
{
    if (const auto v = vault(id))
        watchThenToast(m_state->deleteVault(v), deletedMessage(1));
}

void VaultListModel::moveSelected(const QString& categoryId) const
{
    if (m_state && !m_state->selectedIds().isEmpty())
        watchThenToast(m_state->moveSelected(categoryId), movedMessage(existingSelected()));
}

void VaultListModel::deleteSelected() const
{
    if (m_state && !m_state->selectedIds().isEmpty())
        watchThenToast(m_state->deleteSelected(), deletedMessage(existingSelected()));
}
