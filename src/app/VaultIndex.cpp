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
    const std::u16string_view needle(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
    return text.find(needle) != std::u16string_view::npos;
}

void VaultIndex::rebuild(const RecordList<Vault>& vaults, const QString& orderType, bool groupView,
                         const QStringList& categoryOrder)
{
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
            auto it = rank.constFind(vault(index).category);
            if (it != rank.constEnd())
                keyed.emplace_back(*it, index);
            else
                left.push_back(index);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        order.clear();
        for (const auto& [r, index] : keyed)
            order.push_back(index);
    }

    // Pinned first, both parts keeping their order.
    std::stable_partition(order.begin(), order.end(), [&](int index) { return vault(index).onTop; });
    m_displayCount = order.size();
    order.insert(order.end(), left.begin(), left.end());

    // The entries are laid out in display order, so that filtering walks memory front to back.
    m_entries.clear();
    m_entries.reserve(order.size());
    m_collection.assign(order.size(), 0);
    for (size_t position = 0; position < order.size(); ++position) {
        m_entries.push_back(Entry { vaults[order[position]], {} });
        m_collection[size_t(order[position])] = int(position);
    }
    m_valid = true;
    m_searchReady = false;
    m_counts.reset();
}

void VaultIndex::prepareSearch()
{
    if (m_searchReady)
        return;
    QHash<const Vault*, SearchSource> sources;
    sources.reserve(qsizetype(m_entries.size()));
    for (Entry& entry : m_entries)
        entry.searchText = searchText(*entry.vault, sources);
    m_sources = std::move(sources);
    m_searchReady = true;
}

const QHash<QString, int>& VaultIndex::counts(const QString& q, const QString& allId)
{
    if (m_counts && m_counts->q == q)
        return m_counts->perCategory;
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
    counts[allId] = all;
    m_counts = Counts { q, std::move(counts) };
    return m_counts->perCategory;
}

QString VaultIndex::searchText(const Vault& vault, QHash<const Vault*, SearchSource>& next)
{
    const auto unchanged = [&vault](const SearchSource& known) {
        if (known.title != vault.title || known.usernames.size() != vault.items.size())
            return false;
        for (qsizetype i = 0; i < vault.items.size(); ++i) {
            if (known.usernames[i] != vault.items[i].username)
                return false;
        }
        return true;
    };
    auto known = m_sources.constFind(&vault);
    if (known != m_sources.constEnd() && unchanged(*known)) {
        next.insert(&vault, *known);
        return known->text;
    }
    SearchSource source { vault.title, {}, vault.title };
    source.text.append(QChar(kSeparator));
    for (const VaultItem& item : vault.items) {
        source.usernames.push_back(item.username);
        source.text.append(item.username);
        source.text.append(QChar(kSeparator));
    }
    source.text = std::move(source.text).toLower();
    next.insert(&vault, source);
    return source.text;
}
