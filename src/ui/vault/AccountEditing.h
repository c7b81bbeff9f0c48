#pragma once

#include "data/Vault.h"

#include <QStringList>

// The rules of saving an account from the editor and of showing its password history.
class AccountEditing
{
public:
    // Writes the editor's texts into the account at `index` (or a new one for -1, appended to the entry).
    // The password text joins the history only when it differs from the current password.
    static void save(Vault& vault, int index, const QString& username, const QString& password,
                     const QString& remark);
    // Removes the account at `index`; false when there is none.
    static bool remove(Vault& vault, int index);
    // The passwords the history sheet shows: every non-empty one, oldest first, repeats kept.
    static QStringList history(const VaultItem& item);
};
