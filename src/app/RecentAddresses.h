#pragma once

#include <QStringList>

// The remote addresses connected to lately, most recent first, kept in Preferences under "history" as the
// JSON text of an array. The same address may stand in the list more than once.
class RecentAddresses
{
public:
    static constexpr int kLimit = 5;
    static constexpr const char* kKey = "history";

    // `address` in front, the list cut to its first five.
    static QStringList added(QStringList list, const QString& address);
    // The first entry equal to `address` taken out, the list cut to its first five.
    static QStringList removed(QStringList list, const QString& address);

    // The strings of a JSON array text; an unreadable text, or one that is not an array, gives an empty list.
    static QStringList fromJsonText(const QString& text);
    static QString toJsonText(const QStringList& list);

    // Through Preferences; an empty list when nothing (or something unreadable) is stored.
    static QStringList load();
    static void store(const QStringList& list);
};
