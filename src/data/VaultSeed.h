#pragma once

#include "Category.h"
#include "Setting.h"
#include "Vault.h"

#include <QList>

// The records a new, empty vault starts with, in the order they are saved: eight categories, the Setting
// with a fresh six-digit server password, and the pinned welcome entry whose account holds that password.
struct VaultSeed
{
    QList<Category> categories;
    Setting setting;
    Vault welcome;

    static VaultSeed make();
};
