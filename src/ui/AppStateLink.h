#pragma once

#include "app/AppState.h"
#include "data/Setting.h"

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

    // Like set; `settingChanged` then runs after every change of the Setting record and every reload.
    template<typename Changed> bool followSetting(AppState* state, QObject* owner, Changed settingChanged)
    {
        return set(state, owner, [owner, settingChanged](AppState* s) {
            QObject::connect(s, &AppState::recordsChanged, owner, [settingChanged](const ReplicaChange& change) {
                if (change.kind == ReplicaChange::Reloaded || change.collection == QLatin1String(Setting::kTypeName))
                    settingChanged();
            });
        });
    }

    AppState* get() const { return m_state.data(); }
    AppState* operator->() const { return m_state.data(); }
    operator AppState*() const { return m_state.data(); }

private:
    QPointer<AppState> m_state;
};
