#include "AccountEditing.h"

void AccountEditing::save(Vault& vault, int index, const QString& username, const QString& password,
                          const QString& remark)
{
    const bool isNew = index < 0 || index >= vault.items.size();
    VaultItem item = isNew ? VaultItem::create() : vault.items[index];
    item.username = username;
    if (item.password.isEmpty() || password != item.password.last())
        item.password.push_back(password);
    item.remark = remark;
    if (isNew)
        vault.items.push_back(item);
    else
        vault.items[index] = item;
}

bool AccountEditing::remove(Vault& vault, int index)
{
    if (index < 0 || index >= vault.items.size())
        return false;
    vault.items.removeAt(index);
    return true;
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
