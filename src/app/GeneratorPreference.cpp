/*
 * Stores the generator's options as JSON under one preference key and reads the bundled word list
 * once; generate() combines freshly loaded options with that cached list.
 */
#include "GeneratorPreference.h"

#include "Preferences.h"
#include "data/PasswordGenerator.h"

#include <QFile>
#include <stdexcept>

namespace {
const QString kKey = QStringLiteral("generator");
}

GeneratorOptions GeneratorPreference::load()
{
    try {
        // Any std::exception thrown while reading or parsing gives default-constructed options.
        return GeneratorOptions::fromJson(Preferences::get(kKey));
    } catch (const std::exception&) {
        // A damaged preference must not take the generator with it.
        return {};
    }
}

void GeneratorPreference::save(const GeneratorOptions& options)
{
    Preferences::set(kKey, options.normalized().toJson());
}

const QStringList& GeneratorPreference::words()
{
    // Built on the first call only; if the asset fails to open, the empty list stays for the rest
    // of the run.
    static const QStringList list = [] {
        QStringList words;
        QFile file(QStringLiteral(":/assets/words/passphrase.txt"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                // Trimming removes the trailing \r of CRLF lines, and blank lines are skipped.
                const QString word = QString::fromUtf8(line).trimmed();
                if (!word.isEmpty())
                    words.append(word);
            }
        }
        return words;
    }();
    return list;
}

QString GeneratorPreference::generate()
{
    return PasswordGenerator::generate(load(), words());
}
