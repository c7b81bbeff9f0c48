#pragma once

#include "data/Category.h"
#include "data/Replica.h"

#include <QHash>
#include <optional>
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
        // The lower-cased title and user names (and, while notes are searched, the entry's notes and the
        // accounts' remarks), each followed by a separator that no keyword holds, so one search covers them
        // all. Made by prepareSearch().
        QString searchText;
        int collectionIndex = 0; // place of the record in the Replica's list: the last tie-breaker
    };

    // Forgets the order: after any change of the records or of the Setting.
    void invalidate()
    {
        m_valid = false;
        m_counts.reset();
    }

    // Entries in display order for the given rules (the first displayCount() of them; the others are left out
    // by group view), and the collection order as indices into them.
    void rebuild(const RecordList<Vault>& vaults, const QString& orderType, bool groupView,
                 const QStringList& categoryOrder);
    bool valid() const { return m_valid; }

    // Takes the records with these ids out and puts each one back where the order wants it, after they were
    // changed, added or removed in `vaults` (the Replica's list, whose other records kept their order). The
    // rules must be those of the last rebuild. Costs a search per record instead of a sort of all of them.
    void update(const RecordList<Vault>& vaults, const QStringList& ids);

    // Whether the search texts take in the notes and remarks too. Changing it forgets the search texts.
    void setSearchNotes(bool notes);
    bool searchNotes() const { return m_notes; }

    // Makes the entries' search texts, once per rebuild. Without a keyword nothing needs them, so a big vault
    // is listed without making them first.
    void prepareSearch();

    const std::vector<Entry>& entries() const { return m_entries; }
    size_t displayCount() const { return m_displayCount; }
    const std::vector<int>& collectionOrder() const { return m_collection; }

    // Whether the entry passes the keyword `q` (already trimmed and lower-cased; empty passes everything).
    static bool matches(const Entry& entry, QStringView q);
    static constexpr char16_t kSeparator = u'\u0001';

    // How many entries of each category id pass the keyword `q`, and under the id of all entries how many
    // pass at all. Kept until the next change or another keyword: every category list asks for them after
    // every change of the app state.
    const QHash<QString, int>& counts(const QString& q, const QString& allId);

private:
    // The search text of each record with what it was made from, so that a rebuild after one change
    // lower-cases only what changed.
    struct SearchSource
    {
        QString title;
        QStringList usernames;
        QString content; // with notes only
        QStringList remarks; // with notes only
        QString text;
    };
    QString searchText(const Vault& vault, QHash<const Vault*, SearchSource>& next);
    // Whether a comes before b in the part of the list that group view shows (pinned first, by category,
    // by the sort key, by collection place) or, with `shown` false, in the part it leaves out.
    bool before(const Entry& a, const Entry& b, bool shown) const;
    int rankOf(const Vault& vault) const;

    QString m_orderType;
    bool m_groupView = false;
    QHash<QString, int> m_rank;

    QHash<const Vault*, SearchSource> m_sources;
    std::vector<Entry> m_entries;
    size_t m_displayCount = 0;
    std::vector<int> m_collection;
    bool m_valid = false;
    bool m_searchReady = false;
    bool m_notes = false;
    struct Counts
    {
        QString q;
        QHash<QString, int> perCategory;
    };
    std::optional<Counts> m_counts;
};
