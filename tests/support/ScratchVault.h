#pragma once

#include "app/AppState.h"
#include "app/NavigationService.h"
#include "app/ServiceRegistry.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// A zava.db in a folder of its own with the services the app state reaches for, and, on request, an AppState
// started on it. One per test; everything goes with it.
class ScratchVault
{
public:
    ScratchVault()
    {
        const QString folder = m_dir.path();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/config"));
        ServiceRegistry::reset();
        ServiceRegistry::emplace<NavigationService>();
        ServiceRegistry::add(std::make_shared<AttachmentService>([folder] { return folder; }, [] { return false; }));
        m_db = std::make_unique<LocalDatabase>(QStringLiteral("zava"), [folder] { return folder; });
    }

    ~ScratchVault()
    {
        m_state.reset();
        m_db.reset();
        ServiceRegistry::reset();
    }

    LocalDatabase& database() { return *m_db; }
    QString folder() const { return m_dir.path(); }

    // An AppState of the node "me", started; nullptr when the start failed.
    AppState* startState()
    {
        m_state = std::make_unique<AppState>(StoreCall(*m_db, QStringLiteral("me"), false));
        m_state->ensureInitStarted();
        return QTest::qWaitFor([this] { return m_state->initialized(); }, 5000) ? m_state.get() : nullptr;
    }

    // A change made by another client, straight on the database as the server would.
    bool foreign(DbAction action, const char* collection, const Json& params)
    {
        return m_db->execute(action, QString::fromLatin1(collection), QStringLiteral("other"), params).success;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> m_db;
    std::unique_ptr<AppState> m_state;
};
