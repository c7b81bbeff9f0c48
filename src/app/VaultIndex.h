#pragma once

#include "data/Category.h"
#include "data/Replica.h"

#include <QHash>
#include <vector>

// The entries in the order the list shows them, with their lower-cased search texts, kept between changes so
// that typing a keyword only filters. Filtering commutes with every ordering step (each is a stable ordering
// by a key of the entry), so filtering the ordered whole gives the same list as ordering the filtered part.
class VaultIndex
{
public:
    struct Entry
    {
        std::shared_ptr<Vault> vault;
        QString title;            // lower-cased
        QStringList usernames;    // lower-cased
    };

    // Forgets the order: after any change of the records or of the Setting.
    void invalidate() { m_valid = false; }

    // Entries in collection order, and the display order (indices into it) for the given rules.
    void rebuild(const RecordList<Vault>& vaults, const QString& orderType, bool groupView,
                 const QStringList& categoryOrder);
    bool valid() const { return m_valid; }

    const std::vector<Entry>& entries() const { return m_entries; }
    const std::vector<int>& displayOrder() const { return m_display; }

    // Whether the entry passes the keyword `q` (already trimmed and lower-cased; empty passes everything).
    static bool matches(const Entry& entry, const QString& q);

private:
    std::vector<Entry> m_entries;
    std::vector<int> m_display;
    bool m_valid = false;
};
