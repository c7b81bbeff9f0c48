/*
 * Keeps the vault list ordered for display and answers searches and per-category counts over it.
 * rebuild() sorts the whole collection, groups it by category rank and moves pinned records to the
 * front. update() re-places only the changed ids with binary insertion through before(), so
 * before() must give the order rebuild() produced. Shown entries come first in m_entries
 * (m_displayCount of them), then the entries that grouping left out. m_collection maps each
 * collection index to its position. Search texts are built lazily and cached per record, and
 * counts() keeps the result of the last query.
 */
#include "VaultIndex.h"

#include <algorithm>

bool VaultIndex::matches(const Entry& entry, QStringView q)
{
    if (q.isEmpty())
        return true;
    if (q.contains(QChar(kSeparator)))
        return false; // no title or user name part can hold it
    // A plain search: the texts are short, and Qt's general search costs more in set-up than in searching.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(entry.searchText.utf16()),
                                   size_t(entry.searchText.size()));
    // Matching is by code unit with no case folding; the search text is stored lowercased, so
    // upper-case letters in q do not match it.
    const std::u16string_view needle(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
    return text.find(needle) != std::u16string_view::npos;
}

void VaultIndex::rebuild(const RecordList<Vault>& vaults, const QString& orderType, bool groupView,
                         const QStringList& categoryOrder)
{
    m_orderType = orderType;
    m_groupView = groupView;
    m_rank.clear();
    // m_rank keeps the category positions for rankOf(), which update() uses after the rebuild.
    for (int i = 0; i < categoryOrder.size(); ++i)
        m_rank.insert(categoryOrder[i], i);
    // order starts as 0..n-1, so an unknown orderType keeps the collection order, and the stable
    // sorts fall back to it on ties.
    std::vector<int> order(size_t(vaults.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const auto vault = [&vaults](int i) -> const Vault& { return *vaults[i]; };

    // Sort: titles by code unit, timestamps newest first; other keys keep the collection order. The keys are
    // copied next to the indices first: comparing through the records would miss the cache on every step.
    if (orderType == QLatin1String("title")) {
        // The first four code units as one number decide most comparisons; ties compare the whole titles.
        std::vector<std::pair<quint64, int>> keyed;
        keyed.reserve(order.size());
        for (int i : order) {
            const QString& title = vault(i).title;
            quint64 prefix = 0;
            for (int k = 0; k < 4; ++k)
                prefix = (prefix << 16) | (k < title.size() ? title.at(k).unicode() : 0);
            keyed.emplace_back(prefix, i);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first < b.first;
            return vault(a.second).title < vault(b.second).title;
        });
        for (size_t k = 0; k < keyed.size(); ++k)
            order[k] = keyed[k].second;
    } else if (orderType == QLatin1String("createdAt") || orderType == QLatin1String("updatedAt")) {
        const bool created = orderType == QLatin1String("createdAt");
        std::vector<std::pair<qint64, int>> keyed;
        keyed.reserve(order.size());
        for (int i : order)
            keyed.emplace_back(-(created ? vault(i).createdAt : vault(i).updatedAt).microseconds(), i);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < keyed.size(); ++k)
            order[k] = keyed[k].second;
    }

    // Group by the category list; entries of unknown categories are left out while grouping.
    std::vector<int> left;
    if (groupView) {
        QHash<QString, int> rank;
        for (int i = 0; i < categoryOrder.size(); ++i)
            rank.insert(categoryOrder[i], i);
        std::vector<std::pair<int, int>> keyed; // (rank, index)
        keyed.reserve(order.size());
        for (int index : order) {
            // Example: with categoryOrder [work, home], work vaults get rank 0 and home vaults
            // rank 1, while a vault of any other category goes to left.
            auto it = rank.constFind(vault(index).category);
            if (it != rank.constEnd())
                keyed.emplace_back(*it, index);
            else
                left.push_back(index);
        }
        // The stable sort keeps the key order inside each category.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        order.clear();
        for (const auto& [r, index] : keyed)
            order.push_back(index);
    }

    // Pinned first, both parts keeping their order.
    std::stable_partition(order.begin(), order.end(), [&](int index) { return vault(index).onTop; });
    // The left-out entries appended next sit past m_displayCount. They are still indexed, and
    // counts() still counts them.
    m_displayCount = order.size();
    order.insert(order.end(), left.begin(), left.end());

    // The entries are laid out in display order, so that filtering walks memory front to back.
    m_entries.clear();
    m_entries.reserve(order.size());
    m_collection.assign(order.size(), 0);
    for (size_t position = 0; position < order.size(); ++position) {
        // Each entry holds the record pointer, an empty search text and its collection index;
        // m_collection is the inverse, giving the position for each collection index.
        m_entries.push_back(Entry { vaults[order[position]], {}, order[position] });
        m_collection[size_t(order[position])] = int(position);
    }
    m_valid = true;
    // Entries start without search text, so the next search builds it again; m_sources is kept, so
    // searchText() can reuse the texts of unchanged records at the same address.
    m_searchReady = false;
    m_counts.reset();
}

int VaultIndex::rankOf(const Vault& vault) const
{
    return m_rank.value(vault.category, -1);
}

bool VaultIndex::before(const Entry& a, const Entry& b, bool shown) const
{
    const Vault& x = *a.vault;
    const Vault& y = *b.vault;
    if (shown) {
        // Pin state and rank matter only inside the shown range. rebuild() appends the left-out
        // part in key order alone, so only the key decides there.
        if (x.onTop != y.onTop)
            return x.onTop;
        if (m_groupView) {
            const int rx = rankOf(x);
            const int ry = rankOf(y);
            if (rx != ry)
                return rx < ry;
        }
    }
    if (m_orderType == QLatin1String("title")) {
        if (x.title != y.title)
            return x.title < y.title;
    } else if (m_orderType == QLatin1String("createdAt") || m_orderType == QLatin1String("updatedAt")) {
        const bool created = m_orderType == QLatin1String("createdAt");
        const qint64 tx = (created ? x.createdAt : x.updatedAt).microseconds();
        const qint64 ty = (created ? y.createdAt : y.updatedAt).microseconds();
        if (tx != ty)
            return tx > ty; // newest first
    }
    // The collection index breaks every remaining tie, in line with the stable sorts in rebuild().
    return a.collectionIndex < b.collectionIndex;
}

void VaultIndex::update(const RecordList<Vault>& vaults, const QStringList& ids)
{
    const auto placeInCollection = [&vaults](const QString& id) -> qsizetype {
        for (qsizetype i = 0; i < vaults.size(); ++i) {
            // A linear scan for each id gives its place in the current collection, or -1 when the
            // record is gone.
            if (vaults[i]->id == id)
                return i;
        }
        return -1;
    };
    const auto takeOut = [this](const QString& id) -> std::optional<int> {
        for (size_t position = 0; position < m_entries.size(); ++position) {
            if (m_entries[position].vault->id != id)
                continue;
            const int index = m_entries[position].collectionIndex;
            m_sources.remove(m_entries[position].vault.get());
            m_entries.erase(m_entries.begin() + qsizetype(position));
            // Taking an entry from the shown range shrinks it; taking one past it leaves the count
            // as it is.
            if (position < m_displayCount)
                --m_displayCount;
            return index;
        }
        return std::nullopt;
    };

    // Every entry of these ids out first: one changed record still in its old place would mislead the search
    // for the place of another. The records after a removed one move up in the collection; every other
    // record sits at its final place there (changed ones in place, new ones at the end).
    QList<qsizetype> places;
    for (const QString& id : ids) {
        const qsizetype place = placeInCollection(id);
        places.push_back(place);
        const auto removed = takeOut(id);
        // Only a record that was indexed and is now absent from vaults shifts the later collection
        // indices down by one.
        if (place >= 0 || !removed)
            continue;
        for (Entry& entry : m_entries) {
            if (entry.collectionIndex > *removed)
                --entry.collectionIndex;
        }
    }
    for (qsizetype k = 0; k < ids.size(); ++k) {
        const qsizetype place = places[k];
        // If indexOf finds an earlier position, the same id was listed twice, and it is inserted
        // once.
        if (place < 0 || places.indexOf(place) != k)
            continue; // gone, or named twice
        Entry entry { vaults[place], {}, int(place) };
        // When texts are already built, the new entry gets its own now, because prepareSearch()
        // will not run again.
        if (m_searchReady)
            entry.searchText = searchText(*entry.vault, m_sources);
        const bool shown = !m_groupView || rankOf(*entry.vault) >= 0;
        const auto from = m_entries.begin() + (shown ? 0 : qsizetype(m_displayCount));
        const auto to = shown ? m_entries.begin() + qsizetype(m_displayCount) : m_entries.end();
        // upper_bound places the entry after its equals within its own part. Both parts must
        // already be sorted by before() with the same shown flag.
        const auto at = std::upper_bound(from, to, entry,
                                         [this, shown](const Entry& a, const Entry& b) { return before(a, b, shown); });
        m_entries.insert(at, std::move(entry));
        if (shown)
            ++m_displayCount;
    }
    // Insertions and removals shift the positions of many entries, so the inverse map is rebuilt
    // whole.
    m_collection.assign(m_entries.size(), 0);
    for (size_t position = 0; position < m_entries.size(); ++position)
        m_collection[size_t(m_entries[position].collectionIndex)] = int(position);
    m_counts.reset();
}

void VaultIndex::setSearchNotes(bool notes)
{
    if (m_notes == notes)
        return;
    m_notes = notes;
    // The notes setting changes what a search text holds, so every cached text and source is
    // dropped rather than reused.
    m_searchReady = false;
    m_sources.clear();
    m_counts.reset();
    for (Entry& entry : m_entries)
        entry.searchText.clear();
}

void VaultIndex::prepareSearch()
{
    if (m_searchReady)
        return;
    // Building into a fresh hash and moving it in drops the sources of records no longer in the
    // index.
    QHash<const Vault*, SearchSource> sources;
    sources.reserve(qsizetype(m_entries.size()));
    for (Entry& entry : m_entries)
        entry.searchText = searchText(*entry.vault, sources);
    m_sources = std::move(sources);
    m_searchReady = true;
}

const QHash<QString, int>& VaultIndex::counts(const QString& q, const QString& allId)
{
    // Only the last query is cached; any other q recounts every entry.
    if (m_counts && m_counts->q == q)
        return m_counts->perCategory;
    // An empty query matches everything without search texts, so none are built for it.
    if (!q.isEmpty())
        prepareSearch();
    QHash<QString, int> counts;
    int all = 0;
    for (const Entry& entry : m_entries) {
        if (!matches(entry, q))
            continue;
        ++counts[entry.vault->category];
        ++all;
    }
    // The total is stored under allId after the loop, so it replaces any category count under that
    // key.
    counts[allId] = all;
    m_counts = Counts { q, std::move(counts) };
    return m_counts->perCategory;
}

QString VaultIndex::searchText(const Vault& vault, QHash<const Vault*, SearchSource>& next)
{
    const auto unchanged = [this, &vault](const SearchSource& known) {
        // A cached source is reused only when every field that went into its text is still equal;
        // content and remarks are compared only with notes on.
        if (known.title != vault.title || known.usernames.size() != vault.items.size())
            return false;
        if (m_notes && known.content != vault.content)
            return false;
        for (qsizetype i = 0; i < vault.items.size(); ++i) {
            if (known.usernames[i] != vault.items[i].username)
                return false;
            if (m_notes && known.remarks[i] != vault.items[i].remark)
                return false;
        }
        return true;
    };
    auto known = m_sources.constFind(&vault);
    if (known != m_sources.constEnd() && unchanged(*known)) {
        // A reused source is carried into next, so the caller's new hash keeps it.
        next.insert(&vault, *known);
        return known->text;
    }
    // Text layout: the title, then each user name, then with notes the content and each remark,
    // every part followed by one separator. Example: title "Mail" with users "a" and "b" gives
    // mail, a and b, each with a separator after it.
    SearchSource source { vault.title, {}, {}, {}, vault.title };
    source.text.append(QChar(kSeparator));
    for (const VaultItem& item : vault.items) {
        source.usernames.push_back(item.username);
        source.text.append(item.username);
        source.text.append(QChar(kSeparator));
    }
    if (m_notes) {
        source.content = vault.content;
        source.text.append(vault.content);
        source.text.append(QChar(kSeparator));
        for (const VaultItem& item : vault.items) {
            source.remarks.push_back(item.remark);
            source.text.append(item.remark);
            source.text.append(QChar(kSeparator));
        }
    }
    // Only the text is lowercased; the source fields keep their case for the unchanged check on
    // the next call.
    source.text = std::move(source.text).toLower();
    next.insert(&vault, source);
    return source.text;
}
