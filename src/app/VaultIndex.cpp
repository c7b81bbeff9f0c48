#include "VaultIndex.h"

#include <algorithm>

bool VaultIndex::matches(const Entry& entry, const QString& q)
{
    if (q.isEmpty() || entry.title.contains(q))
        return true;
    for (const QString& name : entry.usernames) {
        if (name.contains(q))
            return true;
    }
    return false;
}

void VaultIndex::rebuild(const RecordList<Vault>& vaults, const QString& orderType, bool groupView,
                         const QStringList& categoryOrder)
{
    m_entries.clear();
    m_entries.reserve(size_t(vaults.size()));
    for (const auto& vault : vaults) {
        Entry entry {vault, vault->title.toLower(), {}};
        for (const VaultItem& item : vault->items) {
            if (!item.username.isEmpty())
                entry.usernames.push_back(item.username.toLower());
        }
        m_entries.push_back(std::move(entry));
    }

    std::vector<int> order(m_entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);

    // Sort: titles by code unit, timestamps newest first; other keys keep the collection order.
    const auto& e = m_entries;
    if (orderType == QLatin1String("title")) {
        std::stable_sort(order.begin(), order.end(),
                         [&e](int a, int b) { return e[size_t(a)].vault->title < e[size_t(b)].vault->title; });
    } else if (orderType == QLatin1String("createdAt")) {
        std::stable_sort(order.begin(), order.end(),
                         [&e](int a, int b) { return e[size_t(a)].vault->createdAt > e[size_t(b)].vault->createdAt; });
    } else if (orderType == QLatin1String("updatedAt")) {
        std::stable_sort(order.begin(), order.end(),
                         [&e](int a, int b) { return e[size_t(a)].vault->updatedAt > e[size_t(b)].vault->updatedAt; });
    }

    // Group by the category list; entries of unknown categories are left out while grouping.
    if (groupView) {
        QHash<QString, int> rank;
        for (int i = 0; i < categoryOrder.size(); ++i)
            rank.insert(categoryOrder[i], i);
        std::vector<int> grouped;
        grouped.reserve(order.size());
        std::vector<std::pair<int, int>> keyed; // (rank, index)
        keyed.reserve(order.size());
        for (int index : order) {
            auto it = rank.constFind(e[size_t(index)].vault->category);
            if (it != rank.constEnd())
                keyed.emplace_back(*it, index);
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [r, index] : keyed)
            grouped.push_back(index);
        order = std::move(grouped);
    }

    // Pinned first, both parts keeping their order.
    std::stable_partition(order.begin(), order.end(), [&e](int index) { return e[size_t(index)].vault->onTop; });
    m_display = std::move(order);
    m_valid = true;
}
