#pragma once

#include "app/AppState.h"

#include <QPointer>

// The AppState a view model follows. Setting another one lets go of every connection to the old one and
// makes the owner's connections to the new one; reads like a pointer otherwise.
class AppStateLink
{
public:
    // False when `state` is the one followed already. `connectTo` is called with the new state, if any.
    template<typename Connect> bool set(AppState* state, QObject* owner, Connect&& connectTo)
    {
        if (m_state == state)
            return false;
        if (m_state)
            QObject::disconnect(m_state, nullptr, owner, nullptr);
        m_state = state;
        if (m_state)
            connectTo(m_state.data());
        return true;
    }

    AppState* get() const { return m_state.data(); }
    AppState* operator->() const { return m_state.data(); }
    operator AppState*() const { return m_state.data(); }

private:
    QPointer<AppState> m_state;
};
