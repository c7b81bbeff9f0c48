#pragma once

#include "data/Timestamp.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One item of another program's export, as its reader understood it, before it becomes an entry.
struct ImportedItem
{
    int line = 0; // where the item begins in the file, 1-based; 0 when the format has no lines to speak of
    QString title;
    QStringList urls;
    QString username;
    QStringList passwords; // oldest first, the current one last; empty for an item without a password
    QString notes;
    QList<QPair<QString, QString>> fields; // everything else, as label and value, in the file's order
    QStringList groupPath; // folder or group, outermost first; empty for none
    bool favourite = false;
    bool noteOnly = false; // a secure note: an entry without an account
    std::optional<Timestamp> created;
    std::optional<Timestamp> modified;
    // Further accounts of the same entry (user name, passwords), for files that give an entry several lines.
    QList<QPair<QString, QStringList>> moreAccounts;

    void addField(const QString& label, const QString& value)
    {
        if (!value.isEmpty())
            fields.append({ label, value });
    }
};

// A line of the file that could not be made into an item, and why.
struct UnreadableLine
{
    int line = 0;
    QString reason;
    // For a row of a CSV file: how many fields it has and how many the header names; -1 otherwise.
    int fields = -1;
    int expected = -1;
};

// What a reader made of a whole file.
struct ImportReading
{
    QString format; // the format's name as --format takes it
    std::vector<ImportedItem> items;
    std::vector<UnreadableLine> unreadable;
};
