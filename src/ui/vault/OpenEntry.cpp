/*
 * Keeps the entry each page shows in m_pages. hidden() clears the id only when no remaining page
 * still shows it.
 */
#include "OpenEntry.h"

void OpenEntry::shown(const QString& id, QObject* page)
{
    m_pages.insert(page, id);
    if (m_id == id)
        return;
    m_id = id;
    emit idChanged();
}

void OpenEntry::hidden(const QString& id, QObject* page)
{
    m_pages.remove(page);
    if (m_id != id || m_id.isEmpty())
        return;
    for (const QString& shownId : std::as_const(m_pages)) {
        if (shownId == id)
            return;
    }
    m_id.clear();
    emit idChanged();
}

void OpenEntry::markNew(const QString& id)
{
    m_newId = id;
    emit newMarked(id);
}

bool OpenEntry::takeNew(const QString& id)
{
    // An empty id never matches, even when nothing was marked.
    if (id.isEmpty() || id != m_newId)
        return false;
    m_newId.clear();
    return true;
}
