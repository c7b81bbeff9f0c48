/*
 * Applies the account editor's results to a Vault in place. Each operation first finds the account
 * by id with a linear search, so it acts on the entry as it stands at the moment of the call. A
 * missing id becomes false or nullptr, and nothing is written.
 */
#include "AccountEditing.h"

namespace {

// Returns the first match of a linear scan, or -1 when there is none, which includes an empty
// vault.
qsizetype indexOf(const Vault& vault, const QString& accountId)
{
    for (qsizetype i = 0; i < vault.items.size(); ++i) {
        if (vault.items[i].id == accountId)
            return i;
    }
    return -1;
}

} // namespace

bool AccountEditing::save(Vault& vault, const QString& accountId, const QString& username, const QString& password,
                          const QString& remark)
{
    const bool isNew = accountId.isEmpty();
    const qsizetype at = isNew ? -1 : indexOf(vault, accountId);
    if (!isNew && at < 0)
        return false;
    // Works on a copy and writes it back only at the end, so the early return above leaves the
    // entry untouched.
    VaultItem item = isNew ? VaultItem::create() : vault.items[at];
    item.username = username;
    // Compared with the current password, which an empty list has too: saving "" there adds nothing.
    if (password != item.currentPassword())
        item.password.push_back(password);
    item.remark = remark;
    if (isNew)
        vault.items.push_back(item);
    else
        vault.items[at] = item;
    return true;
}

bool AccountEditing::isEmpty(const QString& username, const QString& password, const QString& remark)
{
    // Blanks count: a password of spaces is still a password.
    return username.isEmpty() && password.isEmpty() && remark.isEmpty();
}

bool AccountEditing::remove(Vault& vault, const QString& accountId)
{
    const qsizetype at = indexOf(vault, accountId);
    if (at < 0)
        return false;
    vault.items.removeAt(at);
    return true;
}

const VaultItem* AccountEditing::find(const Vault& vault, const QString& accountId)
{
    const qsizetype at = indexOf(vault, accountId);
    return at < 0 ? nullptr : &vault.items[at];
}

QStringList AccountEditing::history(const VaultItem& item)
{
    QStringList shown;
    for (const QString& password : item.password) {
        if (!password.isEmpty())
            shown.push_back(password);
    }
    return shown;
}
