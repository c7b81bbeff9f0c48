#pragma once

#include "data/GeneratorOptions.h"

#include <QStringList>

// The generator's options as this device keeps them (preference "generator") and the passphrase word list
// shipped with the program.
class GeneratorPreference
{
public:
    // The stored options; the classic defaults when nothing (or nothing readable) is stored.
    static GeneratorOptions load();
    static void save(const GeneratorOptions& options);
    // The built-in passphrase words, one per line of the asset, read once.
    static const QStringList& words();
    // A password by the stored options: what "生成安全密码" gives.
    static QString generate();
};
