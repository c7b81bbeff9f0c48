#include "AppState.h"

#include "ErrorZone.h"
#include "Preferences.h"
#include "data/VaultSeed.h"
#include "net/transport/AppException.h"

AppState::AppState(StoreCall call, QObject* parent)
    : QObject(parent)
    , m_replica(std::make_unique<Replica>(std::move(call)))
{
}

AppState::~AppState() = default;

void AppState::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    emit changed();
}

QFuture<void> AppState::init()
{
    if (!m_subscribed) {
        m_subscribed = true;
        connect(m_replica.get(), &Replica::connectionChanged, this, [this](bool online) {
            m_online = online;
            emit changed();
        });
        connect(m_replica.get(), &Replica::changed, this, &AppState::changed);
    }
    return m_replica->start().then(this, [this] {
        if (m_replica->list<Setting>().isEmpty())
            seed();
        const Json ratio = Preferences::get(QStringLiteral("viewRatio"));
        m_viewRatio = ratio.is_number() ? QVariant(ratio.get<double>()) : QVariant();
        m_initialized = true;
        emit changed();
    });
}

void AppState::ensureInitStarted()
{
    if (m_initStarted)
        return;
    m_initStarted = true;
    init()
        .onFailed(this, [](const AppException& e) { ErrorZone::handle(std::make_exception_ptr(e)); })
        .onFailed(this, [] {});
}

void AppState::seed()
{
    const VaultSeed seed = VaultSeed::make();
    for (const Category& category : seed.categories)
        m_replica->put(std::make_shared<Category>(category));
    m_replica->put(std::make_shared<Setting>(seed.setting));
    m_replica->put(std::make_shared<Vault>(seed.welcome));
}
