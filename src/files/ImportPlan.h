#pragma once

#include "ImportedItem.h"
#include "data/Category.h"
#include "data/Vault.h"

#include <QList>
#include <string>
#include <vector>

// What an import will change, worked out before anything changes: the entries it adds (one per item, one
// account each, nothing of the item dropped), the items it skips because the vault already holds them, and
// the categories it creates for folders the vault has no category of that name for.
class ImportPlan
{
public:
    // The label of the labelled lines in an entry's notes for an address and for a folder's path; the export
    // reads the address back from them.
    static const QString kUrlLabel;
    static const QString kPathLabel;

    // `categories` and `vaults` are the vault's stored records; `now` is the time of entries whose file has none.
    static ImportPlan make(const ImportReading& reading, const std::vector<const Category*>& categories,
                           const std::vector<const Vault*>& vaults, const Timestamp& now = Timestamp::now());

    QString format;
    QList<Category> categories; // to create, in order
    QList<Vault> entries; // to add, in the file's order
    int duplicates = 0;
    std::vector<UnreadableLine> unreadable;

    bool isEmpty() const { return entries.isEmpty(); }
    QStringList categoryNames() const;
    // The records to write, each as its JSON text: thousands of them as one tree of values would take several
    // times the memory.
    std::vector<std::string> categoryTexts() const;
    std::vector<std::string> entryTexts() const;
    // The summary the command line prints and the sheet shows, in English; never a password.
    QString summary() const;

    // The entry an item becomes, in category `categoryId`.
    static Vault entryOf(const ImportedItem& item, const QString& categoryId, const Timestamp& now);
    // What decides that an entry is already there: title, user name and password; an entry without an account
    // by its title and notes.
    static QString duplicateKey(const QString& title, const QString& username, const QString& password);
};
