/*
 * Turns VaultItems into rows of user name, current password and remark, then reconciles them with
 * the rows already shown. Surplus rows are removed from the end, rows that differ at the same
 * position are updated in place, and extra rows are appended, so the view keeps the delegates it
 * already built.
 */
#include "AccountListModel.h"

void AccountListModel::setItems(const QList<VaultItem>& items)
{
    QList<Row> next;
    next.reserve(items.size());
    for (const VaultItem& item : items)
        next.push_back({ item.username, item.currentPassword(), item.remark });

    const int before = count();
    // For example, with 5 rows shown and 3 new, rows 3–4 are removed and rows 0–2 are compared.
    // With 3 shown and 5 new, rows 0–2 are compared and rows 3–4 are inserted.
    const int common = int(qMin(m_rows.size(), next.size()));
    if (next.size() < m_rows.size()) {
        beginRemoveRows({}, common, before - 1);
        m_rows.resize(common);
        endRemoveRows();
    }
    for (int row = 0; row < common; ++row) {
        if (m_rows[row] == next[row])
            continue;
        m_rows[row] = next[row];
        emit dataChanged(index(row), index(row));
    }
    if (next.size() > common) {
        beginInsertRows({}, common, int(next.size()) - 1);
        m_rows.append(next.mid(common));
        endInsertRows();
    }
    if (count() != before)
        emit countChanged();
}

int AccountListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case UsernameRole:
        return row.username;
    case PasswordRole:
        return row.password;
    case RemarkRole:
        return row.remark;
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return { { UsernameRole, "username" }, { PasswordRole, "password" }, { RemarkRole, "remark" } };
}
