#pragma once

#include "data/Vault.h"

#include <QStringList>

// The rules of saving an account from the editor and of showing its password history. Accounts are found by
// their id at the moment of saving: another device may have changed the entry while the editor was open.
class AccountEditing
{
public:
    // Writes the editor's texts into the account with `accountId` (or a new one for "", appended to the entry).
    // The password text joins the history only when it differs from the current password. False, with the
    // entry unchanged, when the account is gone.
    static bool save(Vault& vault, const QString& accountId, const QString& username, const QString& password,
                     const QString& remark);
    // Nothing at all: no user name, no password and no remark.
    static bool isEmpty(const QString& username, const QString& password, const QString& remark);
    // Removes the account; false when there is none with this id.
    static bool remove(Vault& vault, const QString& accountId);
    // The account with this id, or nullptr.
    static const VaultItem* find(const Vault& vault, const QString& accountId);
    // The passwords the history sheet shows: every non-empty one, oldest first, repeats kept.
    static QStringList history(const VaultItem& item);
};
