#include "VaultListModel.h"

#include "SecretClipboard.h"
#include "app/ErrorZone.h"
#include "app/NavigationService.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"
#include "components/Toasts.h"
#include "data/AppException.h"

#include <QColor>

VaultListModel::VaultListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void VaultListModel::setAppState(AppState* state)
{
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, &VaultListModel::applyChange);
        connect(s, &AppState::keywordChanged, this, &VaultListModel::refresh);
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

qsizetype rowOf(const RecordList<Vault>& rows, const QString& id)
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
        const qsizetype from = rowOf(m_rows, id);
        const qsizetype to = rowOf(next, id);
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

    // What is left must be in the new order; otherwise the list was re-sorted and is rebuilt.
    QHash<const Vault*, qsizetype> position;
    position.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        position.insert(next[i].get(), i);
    for (qsizetype i = 1; i < m_rows.size(); ++i) {
        if (position.value(m_rows[i - 1].get()) > position.value(m_rows[i].get())) {
            beginResetModel();
            m_rows = next;
            endResetModel();
            emit countChanged();
            return;
        }
    }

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
    case TitleRole:
        return v.title;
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
                accounts.push_back(QVariantMap { { QStringLiteral("username"), v.items[i].username },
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

std::shared_ptr<Vault> VaultListModel::vault(const QString& id) const
{
    return m_state ? m_state->replica().find<Vault>(id) : nullptr;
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
    }
}

void VaultListModel::moveTo(const QString& id, const QString& categoryId) const
{
    if (const auto v = vault(id)) {
        v->category = categoryId;
        m_state->replica().put(v);
    }
}

void VaultListModel::remove(const QString& id) const
{
    if (const auto v = vault(id))
        ErrorZone::watch(m_state->deleteVault(v), m_state);
}

void VaultListModel::moveSelected(const QString& categoryId) const
{
    if (m_state && !m_state->selectedIds().isEmpty())
        ErrorZone::watch(m_state->moveSelected(categoryId), m_state);
}

void VaultListModel::deleteSelected() const
{
    if (m_state && !m_state->selectedIds().isEmpty())
        ErrorZone::watch(m_state->deleteSelected(), m_state);
}
